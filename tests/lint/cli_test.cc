// lexigard-lint as a user runs it: options, paths, formats, word lists and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lint_run.h"
#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using lint_testing::Result;
using lint_testing::run_lint;
using lint_testing::TempDir;
using lint_testing::write_text;
namespace fs = std::filesystem;

using testing::small_dictionary;

// Gives each test a fresh temporary folder with two parts: a small fixture dictionary in dict, and
// work, where the test writes its texts and where the program runs. Findings therefore show paths
// relative to work. The leading :: on the base class matters, because a plain testing here means
// lexigard::testing.
class Lint : public ::testing::Test {
 protected:
  void SetUp() override {
    dict = (dir.path / "dict").string();
    fs::create_directories(dict);
    testing::write_fixture(dict, small_dictionary());
    work = dir.path / "work";
    fs::create_directories(work);
  }
  // Puts -d and the fixture dictionary in front of the caller's arguments, so a test can still end
  // its list with an option that lacks its value, or pass no path at all.
  Result lint(std::vector<std::string> args, const std::string& stdin_path = "/dev/null") {
    args.insert(args.begin(), {"-d", dict});
    return run_lint(work, args, stdin_path);
  }
  TempDir dir;
  std::string dict;
  fs::path work;
};

TEST_F(Lint, FormatsPlacesAndStatuses) {
  write_text(work / "a.txt", "hello wrold\n\tcaf\xC3\xA9 \xE2\x82\xAC zz. e.g. end.\nworld\n");
  write_text(work / "clean.txt", "Hello, world. NASA and Paris.\n");
  static const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
  } cases[] = {
      {{"a.txt"}, 1, "a.txt:1:7: wrold\na.txt:2:2: caf\na.txt:2:9: zz.\n"},
      {{"--format=github", "a.txt"},
       1,
       "::error file=a.txt,line=1,col=7::unknown word wrold\n"
       "::error file=a.txt,line=2,col=2::unknown word caf\n"
       "::error file=a.txt,line=2,col=9::unknown word zz.\n"},
      {{"--format", "words", "a.txt"}, 1, "wrold\ncaf\nzz.\n"},
      {{"clean.txt"}, 0, ""},
      {{"clean.txt", "a.txt"}, 1, "a.txt:1:7: wrold\na.txt:2:2: caf\na.txt:2:9: zz.\n"},
  };
  for (const auto& c : cases) {
    const Result r = lint(c.args);
    // back() needs a non-empty list, so a row without arguments cannot go in this table.
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Lint, CompoundsArePartsUnlessWholeTokensAreAsked) {
  // Columns point at the part, not at its compound: well-knwon starts at 19 and its knwon at 24,
  // hello/wrld at 30 and its wrld at 36.
  write_text(work / "c.txt", "well-known and/or well-knwon hello/wrld\n");
  Result r = lint({"c.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "c.txt:1:24: knwon\nc.txt:1:36: wrld\n");
  // Taken whole, even well-known and and/or are findings, since the fixture dictionary knows only
  // their parts.
  r = lint({"--whole-tokens", "c.txt"});
  EXPECT_EQ(r.out,
            "c.txt:1:1: well-known\nc.txt:1:12: and/or\nc.txt:1:19: well-knwon\n"
            "c.txt:1:30: hello/wrld\n");
}

TEST_F(Lint, AddressesAreSkippedAndMarkdownCodeToo) {
  // The last wrold is at column 31 in both modes, so what is masked before it still takes up its
  // columns. Text mode also reports "not", a word the fixture dictionary lacks.
  write_text(work / "r.md",
             "hello <https://exmple.com> me@exmple.org\n\n```\nnot chcked\n```\n"
             "`cde` [world](http://x.y/pth) wrold\n");
  Result r = lint({"r.md"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "r.md:6:31: wrold\n");
  // In text mode the same file is prose throughout, addresses apart.
  r = lint({"--mode=text", "r.md"});
  EXPECT_EQ(r.out, "r.md:4:1: not\nr.md:4:5: chcked\nr.md:6:2: cde\nr.md:6:31: wrold\n");
}

// A file is read 64 KiB at a time: a character reference cut by the end of a piece is masked
// all the same, at every place of the cut.
TEST_F(Lint, ACharacterReferenceAcrossPiecesIsMasked) {
  // The reference is six bytes long. At 65530 it ends exactly with the first piece, at 65531 to
  // 65535 it is cut after five bytes down to one, and at 65536 it lies wholly in the second.
  for (std::size_t before = 65530; before <= 65536; ++before) {
    std::string text;
    while (text.size() + 5 <= before) text += "well ";
    // Spaces make up what five-byte words cannot: none for 65530, four for 65534. The misspelling
    // then starts six bytes after the reference does, hence column before + 7.
    text.append(before - text.size(), ' ');
    write_text(work / "e.md", text + "&nbsp;wrold\n");
    const Result r = lint({"e.md"});
    EXPECT_EQ(r.out, "e.md:1:" + std::to_string(before + 7) + ": wrold\n") << before;
  }
}

TEST_F(Lint, FoldersAreWalkedInOrderSkippingDotNamesAndLinkLoops) {
  fs::create_directories(work / "docs/sub");
  fs::create_directories(work / "docs/.hidden");
  write_text(work / "docs/b.md", "bb\n");
  write_text(work / "docs/a.txt", "aa\n");
  write_text(work / "docs/sub/c.rst", "cc\n");
  write_text(work / "docs/sub/d.markdown", "dd\n");
  write_text(work / "docs/e.c", "ee\n");    // not a document name
  write_text(work / "docs/.f.md", "ff\n");  // a dot name
  write_text(work / "docs/.hidden/g.md", "gg\n");
  // The target is relative to the link's own folder, so loop leads back to docs. Following it
  // would list the same files again under longer paths.
  fs::create_directory_symlink("..", work / "docs/sub/loop");
  const Result r = lint({"docs"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "docs/a.txt:1:1: aa\ndocs/b.md:1:1: bb\ndocs/sub/c.rst:1:1: cc\n"
            "docs/sub/d.markdown:1:1: dd\n");
  // A file named on the command line is checked whatever its name.
  EXPECT_EQ(lint({"docs/e.c"}).out, "docs/e.c:1:1: ee\n");
}

TEST_F(Lint, StandardInputAndListsOfPaths) {
  write_text(work / "x.txt", "xx\n");
  write_text(work / "y.txt", "yy\n");
  // The empty line and the carriage return before the last newline must both be dropped; otherwise
  // the run would look for paths that do not exist.
  write_text(work / "list", "x.txt\n\ny.txt\r\n");
  write_text(work / "in.txt", "zz\n");
  EXPECT_EQ(lint({"-"}, (work / "in.txt").string()).out, "-:1:1: zz\n");
  EXPECT_EQ(lint({"--stdin-name=doc/in.md", "-"}, (work / "in.txt").string()).out,
            "doc/in.md:1:1: zz\n");
  EXPECT_EQ(lint({"--files-from=list"}).out, "x.txt:1:1: xx\ny.txt:1:1: yy\n");
  EXPECT_EQ(lint({"--files-from", "-"}, (work / "list").string()).out,
            "x.txt:1:1: xx\ny.txt:1:1: yy\n");
}

TEST_F(Lint, AnErrorInOnePathLeavesTheOthersCheckedWithStatusTwo) {
  write_text(work / "x.txt", "xx\n");
  // The explicit length of 9 keeps the NUL and what follows it; a plain literal would end at
  // "text" and pass as an ordinary file.
  write_text(work / "bin.txt", std::string("text\0more", 9));
  write_text(work / "utf16.txt", "\xFF\xFEh\0i\0");
  const Result r = lint({"missing.txt", "x.txt", "bin.txt", "utf16.txt"});
  // The missing file's status 2 outranks the 1 that the finding in x.txt would give.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "x.txt:1:1: xx\n");
  EXPECT_EQ(r.err,
            "lexigard-lint: missing.txt: No such file or directory\n"
            "lexigard-lint: bin.txt: skipped, not text: a NUL byte in its first 8 KiB\n"
            "lexigard-lint: utf16.txt: skipped, not text: a UTF-16 or UTF-32 byte-order mark\n");
  // Skipped files alone are no error.
  EXPECT_EQ(lint({"bin.txt"}).status, 0);
}

TEST_F(Lint, PathsWithNewlinesStayOnOneLine) {
  // A raw newline in the name would split a finding in two, so each format escapes it in its own
  // way: a backslash and n for lines, %0A for GitHub.
  write_text(work / "new\nline.txt", "qq\n");
  EXPECT_EQ(lint({"new\nline.txt"}).out, "new\\nline.txt:1:1: qq\n");
  EXPECT_EQ(lint({"--format=github", "new\nline.txt"}).out,
            "::error file=new%0Aline.txt,line=1,col=1::unknown word qq\n");
}

TEST_F(Lint, WordListsFromOptionsAndTheProjectFile) {
  write_text(work / "t.txt", "zork NASA nasa frotz\n");
  write_text(work / "mine", "# my words\nzork\n\nNASA\n");
  EXPECT_EQ(lint({"-p", "mine", "t.txt"}).out, "t.txt:1:16: frotz\n");
  // The project file is picked up from the working folder without an option and adds to the -p
  // list: zork comes from one, frotz from the other.
  write_text(work / ".lexigard-words", "frotz\n");
  EXPECT_EQ(lint({"-p", "mine", "t.txt"}).status, 0);
  // One bad entry stops the run before any text is checked, so there are no findings although
  // t.txt has unknown words.
  write_text(work / ".lexigard-words", "ok\n9lives\n");
  const Result r = lint({"t.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "lexigard-lint: .lexigard-words:2: \"9lives\" does not begin with an ASCII letter\n");
}

TEST_F(Lint, StatisticsAndThreadsKeepTheOrderOfThePaths) {
  std::vector<std::string> args = {"--stats"};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // The assignments group from the right: for 3, "3" becomes "3.txt" and is then appended to
    // "f", giving f3.txt.
    const std::string name = std::string("f") += std::to_string(i) += ".txt";
    std::string text = "hello wrold";
    // Sizes grow from no padding to 38883 spaces, so with four threads texts may finish out of
    // order while the output must still follow the arguments.
    text.append(static_cast<std::size_t>(i) * 997, ' ');  // texts of many sizes
    text += "\nxq" + std::to_string(i) + "x\n";
    write_text(work / name, text);
    args.push_back(name);
    expected += name + ":1:7: wrold\n" + name + ":2:1: xq" + std::to_string(i) + "x\n";
  }
  for (const char* jobs : {"-j1", "-j4"}) {
    std::vector<std::string> a = args;
    a.insert(a.begin(), jobs);
    const Result r = lint(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected) << jobs;
    EXPECT_NE(r.err.find("f3.txt: 3 words processed, 2 errors\n"), std::string::npos) << r.err;
    // Each text has three words, two of them unknown, so 40 texts make 120 and 80.
    EXPECT_TRUE(r.err.ends_with("\n120 words processed, 80 errors\n")) << r.err;
  }
}

TEST_F(Lint, CommandLineAndDictionaryErrors) {
  write_text(work / "t.txt", "hello\n");
  static const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{}, "lexigard-lint: no path to check\n"},
      {{"--mode=html", "t.txt"}, "lexigard-lint: --mode is auto, text or markdown, not 'html'\n"},
      {{"--format=json", "t.txt"},
       "lexigard-lint: --format is line, github or words, not 'json'\n"},
      {{"-j", "0", "t.txt"},
       "lexigard-lint: -j needs a number of threads from 1 to 1024, not '0'\n"},
      {{"--frobnicate", "t.txt"}, "lexigard-lint: unknown option '--frobnicate'\n"},
      {{"t.txt", "-p"}, "lexigard-lint: option -p needs a value\n"},
  };
  for (const auto& c : cases) {
    const Result r = lint(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, so more may follow it. With no newline at all, npos + 1
    // wraps to 0 and the empty result fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.first_line);
  }
  // A dictionary that does not load is named with the loader's line.
  fs::remove(fs::path(dict) / "comp.dat");
  const Result r = lint({"t.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lexigard-lint: " + dict + ": Error opening compressed data file\n");
}

TEST_F(Lint, DictionariesFromTheVariableAndBesideTheProgram) {
  write_text(work / "t.txt", "hello qzx\n");
  // LEXIGARD_DICT names folders separated by colons; -d goes before it.
  Result r = run_lint(work, {"t.txt"}, "/dev/null", {"LEXIGARD_DICT=" + dict});
  EXPECT_EQ(r.out, "t.txt:1:7: qzx\n");
  // A folder that fails to load ends the run, even though the one after it is good.
  r = run_lint(work, {"t.txt"}, "/dev/null", {"LEXIGARD_DICT=/nonexistent:" + dict});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lexigard-lint: /nonexistent: Error opening file bisrch.dat\n");
#ifdef LEXIGARD_HAS_BUNDLED_DICT
  // The build tree's dictionary, from anywhere: it knows "hello".
  r = run_lint(work, {"t.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "t.txt:1:7: qzx\n");
#endif
}

TEST_F(Lint, ALongLineWithoutNewlineNeedsNoMoreMemory) {
  // 64 MiB on one line: the peak memory stays that of a short text, and the place is right.
  std::string line;
  line.reserve(64u << 20);
  while (line.size() < (64u << 20)) line += "hello world ";
  // The loop overshoots 64 MiB: 5592406 repeats of 12 bytes make 67108872, so qzx lands at column
  // 67108873. The text is ASCII, so bytes and columns agree.
  const std::size_t column = line.size() + 1;
  line += "qzx";
  write_text(work / "long.txt", line);
  line.clear();
  line.shrink_to_fit();
  write_text(work / "short.txt", "hello world qzx");
  const Result small = lint({"-"}, (work / "short.txt").string());
  const Result r = lint({"-"}, (work / "long.txt").string());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "-:1:" + std::to_string(column) + ": qzx\n");
  // Compared with a short text's, so that a sanitizer's own memory does not count.
  EXPECT_LT(r.max_rss_kib - small.max_rss_kib, 4 * 1024)
      << r.max_rss_kib << " KiB against " << small.max_rss_kib << " KiB";
}

TEST_F(Lint, TextsCheckedSideBySideWriteTheirFindingsInTurn) {
  // 1.5 million findings, 25 MB of them, in the first of two texts checked on two threads: the
  // first writes them as they come, and the peak memory stays that of a short text.
  std::string text;
  // The three letters start at column 24 on every line, after 23 characters of known words and
  // spaces.
  for (int i = 0; i < 1500000; ++i) text += "hello world well known qzx\n";
  write_text(work / "big.txt", text);
  text.clear();
  text.shrink_to_fit();
  write_text(work / "short.txt", "hello qzx\n");
  // The baseline also checks two texts with -j2, so the cost of the second thread is in both
  // figures and cancels out.
  const Result small = lint({"-j2", "short.txt", "short.txt"});
  const Result r = lint({"-j2", "big.txt", "short.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1500001);
  EXPECT_TRUE(r.out.starts_with("big.txt:1:24: qzx\nbig.txt:2:24: qzx\n"));
  // The short text may well be done long before the big one, yet its single finding has to wait
  // and come last.
  EXPECT_TRUE(r.out.ends_with("big.txt:1500000:24: qzx\nshort.txt:1:7: qzx\n"));
  EXPECT_LT(r.max_rss_kib - small.max_rss_kib, 4 * 1024)
      << r.max_rss_kib << " KiB against " << small.max_rss_kib << " KiB";
}

}  // namespace
}  // namespace lexigard
