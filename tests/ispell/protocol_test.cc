// lexigard-ispell as its clients drive it: the exchanges of -a, -l, -v, the personal list,
// loading failures, and its words against lexigard's over the same texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "ispell_run.h"
#include "support/fixture_dictionary.h"
#include "support/random_text.h"

namespace lexigard {
namespace {

using ispell_testing::Conversation;
using ispell_testing::read_file;
using ispell_testing::Result;
using ispell_testing::run_ispell;
using ispell_testing::run_program;
using ispell_testing::TempDir;
using ispell_testing::write_file;
namespace fs = std::filesystem;

const std::string BANNER =
    "@(#) International Ispell Version 3.1.20 (but really lexigard " LEXIGARD_VERSION ")\n";

using testing::small_dictionary;

class Ispell : public ::testing::Test {
 protected:
  void SetUp() override {
    dict = (dir.path / "dict").string();
    fs::create_directories(dict);
    testing::write_fixture(dict, small_dictionary());
  }
  Result ispell(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.end(), {"-d", dict});
    return run_ispell(args, input, dir.path);
  }
  TempDir dir;
  std::string dict;
};

struct Exchange {
  const char* name;
  std::string input;    // the lines a client sends
  std::string answers;  // what comes back after the version line
};

// The pieces one after another.
std::string joined(std::initializer_list<std::string> pieces) {
  std::string s;
  for (const std::string& piece : pieces) s += piece;
  return s;
}

// `times` copies of `piece`.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST_F(Ispell, AnswersEachExchangeAsTheProtocolHasIt) {
  const std::string forty(40, 'q');
  std::vector<Exchange> cases = {
      {"known and unknown, offsets from 0", "hello wrold\n", "*\n# wrold 6\n\n"},
      {"a leading ^ is counted", "^hello wrold\n", "*\n# wrold 7\n\n"},
      {"^ lets text begin with a command character", "^*wrold -hello\n", "# wrold 2\n*\n\n"},
      {"punctuation is not part of the word", "(wrold), \"hello\"\n", "# wrold 1\n*\n\n"},
      {"a full stop the verdict tried is not part of the word", "^wrold. e.g. end. tset.\n",
       "# wrold 1\n*\n*\n# tset 18\n\n"},
      {"offsets count characters, not bytes",
       "^caf\xC3\xA9 \xE2\x82\xAC wrold \xF0\x9F\x98\x80 tset\n",
       "# caf 1\n# wrold 8\n# tset 16\n\n"},
      {"a byte that begins no character counts as one", "\xFF\xC3 wrold \xE2\x82 tset\n",
       "# wrold 3\n# tset 12\n\n"},
      {"empty lines get an empty answer", "\n^\n\n", "\n\n\n"},
      {"a line without words gets an empty answer", " ... 1984 --\n", "\n"},
      {"a word of the dictionary in another case is known, as lexigard takes it",
       "Hello hELLO nasa paris\n", "*\n*\n*\n*\n\n"},
      {"terse mode leaves out known words, % brings them back", "!\nhello wrold\nhello\n%\nhello\n",
       "# wrold 6\n\n\n*\n\n"},
      {"~ lines are ignored", "~tex\n~nroff\nhello\n", "*\n\n"},
      {"TeX mode skips \\commands", "+\n\\emph{wrold} \\bfseries hello\\\\world \\%tset\n",
       "# wrold 6\n*\n*\n# tset 38\n\n"},
      {"- ends TeX mode", "+\n-\n\\emph{hello}\n", "# emph{hello 1\n\n"},
      {"* adds a word as written", "*wrold\nwrold Wrold WROLD\n", "*\n*\n*\n\n"},
      {"* keeps the case rules", "*Wrold\nwrold Wrold WROLD\n", "# wrold 0\n*\n*\n\n"},
      {"& adds a word in lower case", "&Wrold\nwrold WROLD\n", "*\n*\n\n"},
      {"@ accepts a word until the end", "@tset\ntset wrold\n", "*\n# wrold 5\n\n"},
      {"# with no personal list saves nothing", "*tset\n#\ntset\n", "*\n\n"},
      {"command lines are not text", "-wrold\n+wrold\n#wrold\n!wrold\n%wrold\nwrold\n",
       "# wrold 0\n\n"},
      {"NUL bytes end what a token shows", std::string("hello\0wrold wrold\0hello\n", 24),
       "*\n# wrold 12\n\n"},
      {"tokens are cut at 40 characters as lexigard cuts them", forty + "qqqqq\n",
       "# " + forty + " 0\n# qqqqq 40\n\n"},
      {"a Ctrl-Z ends the text of its line", "wrold\x1Awrold hello\nhello\n", "# wrold 0\n\n*\n\n"},
      {"carriage returns are whitespace", "hello\rwrold\r\n", "*\n# wrold 6\n\n"},
      {"the input ends in the middle of a line", "hello\nhello wrold", "*\n\n*\n# wrold 6\n\n"},
      {"the input ends in the middle of a command", "hello\n@wrold", "*\n\n"},
  };
  // Lines of a megabyte: the answers and the offsets reach across every read.
  const std::size_t many = (1 << 20) / 6;
  cases.push_back(
      {"a line of 1 MB", joined({"^", repeated("hello ", many), "wrold\n"}),
       joined({repeated("*\n", many), "# wrold ", std::to_string(1 + 6 * many), "\n\n"})});
  cases.push_back({"a line of 1 MB of two-byte characters",
                   joined({repeated("\xC3\xA9 ", many), "wrold tset\n"}),
                   joined({"# wrold ", std::to_string(2 * many), "\n# tset ",
                           std::to_string(2 * many + 6), "\n\n"})});
  cases.push_back({"a token across a read", joined({repeated(" ", 65536 - 3), "wrold\n"}),
                   joined({"# wrold ", std::to_string(65536 - 3), "\n\n"})});
  for (const Exchange& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = ispell({"-a"}, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.substr(0, BANNER.size()), BANNER);
    const std::string answers = r.out.substr(BANNER.size());
    if (answers.size() < 1000) {
      EXPECT_EQ(answers, c.answers);
    } else {
      EXPECT_TRUE(answers == c.answers)
          << "answers of " << answers.size() << " bytes, " << c.answers.size()
          << " expected; they end " << answers.substr(answers.size() - 40);
    }
  }
}

// A client that sends a line and waits for its answer before the next gets it: answers are
// not held back for more input.
TEST_F(Ispell, AnswersAClientThatWaitsForEachLine) {
  Conversation talk({"-a", "-d", dict});
  EXPECT_EQ(talk.read_until("\n"), BANNER);
  talk.send("^hello wrold\n");
  EXPECT_EQ(talk.read_until("\n\n"), "*\n# wrold 7\n\n");
  talk.send("@wrold\n^wrold\n");
  EXPECT_EQ(talk.read_until("\n\n"), "*\n\n");
  talk.send("!\n^wrold tset\n");
  EXPECT_EQ(talk.read_until("\n\n"), "# tset 7\n\n");
  const Result end = talk.finish();
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.status, 0);
}

// -l ends with status 0 whether or not it lists words, as flyspell needs (clients_test.cc).
TEST_F(Ispell, ListsTheUnknownWordsOfItsInput) {
  static const struct {
    const char* input;
    const char* out;
  } cases[] = {
      {"hello wrold. (tset),\n^zzz *qqq\n", "wrold\ntset\nzzz\nqqq\n"},
      {"Hello world.\nNASA and Paris\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Result r = ispell({"-l"}, c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.out, c.out) << c.input;
  }
  // -t: the \commands of TeX are skipped.
  EXPECT_EQ(ispell({"-l", "-t"}, "\\section{Hello} \\wrold\n").out, "");
}

TEST_F(Ispell, GivesTheVersionAndIgnoresOtherIspellOptions) {
  for (const char* option : {"-v", "-vv"}) {
    const Result r = run_ispell({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER) << option;
  }
  // What Emacs and other clients pass besides -a, -d and -p.
  const Result r = ispell({"-a", "-m", "-B", "-C", "-S", "-W", "3", "-T", "utf8", "-wé",
                           "--encoding=utf-8", "file.txt"},
                          "hello wrold\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "*\n# wrold 6\n\n");
}

TEST_F(Ispell, RefusesABadCommandLine) {
  static const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "give -a, -l or -v"},
      {{"-m"}, "give -a, -l or -v"},
      {{"-a", "-d"}, "option -d needs a value"},
      {{"-a", "-d", "british"}, "-d british: no such dictionary folder"},
  };
  for (const auto& c : cases) {
    const Result r = run_ispell(c.args, "hello\n", dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A dictionary or a personal list that does not load: a message, status 2, and no version line,
// so that a client does not wait for answers that never come.
TEST_F(Ispell, WritesNoVersionLineWhenLoadingFails) {
  const fs::path empty = dir.path / "empty";
  fs::create_directories(empty);
  write_file(dir.path / "bad.words", "# mine\nfine\n9lives\n");
  fs::create_directories(dir.path / "folder.words");
  static const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-a", "-d", empty.string()}, empty.string() + ": Error opening file bisrch.dat"},
      {{"-a", "-d", dict, "-p", (dir.path / "bad.words").string()},
       (dir.path / "bad.words").string() + ":3: \"9lives\" does not begin with an ASCII letter"},
      {{"-a", "-d", dict, "-p", (dir.path / "folder.words").string()}, "Is a directory"},
      {{"-l", "-d", empty.string()}, "Error opening file bisrch.dat"},
  };
  for (const auto& c : cases) {
    const Result r = run_ispell(c.args, "hello\n", dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Ispell, SavesThePersonalListWholeOnHash) {
  const fs::path list = dir.path / "mine.words";
  write_file(list, "# my words\nzorblax\n\nQux\n");
  chmod(list.c_str(), 0640);
  Result r = ispell({"-a", "-p", list.string()},
                    "zorblax qux wrold tset\n*wrold\n&Tset\n@blorf\n#\nwrold tset blorf\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "*\n# qux 8\n# wrold 12\n# tset 18\n\n*\n*\n*\n\n");
  // The file's lines kept, the words added behind them; the accepted word is not saved.
  EXPECT_EQ(read_file(list), "# my words\nzorblax\n\nQux\nwrold\ntset\n");
  struct stat st = {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640U);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2U) << "a temporary file is left: " << ::testing::PrintToString(left);
  // A new process reads the saved list.
  r = ispell({"-a", "-p", list.string()}, "wrold Tset blorf\n");
  EXPECT_EQ(r.out, BANNER + "*\n*\n# blorf 11\n\n");
}

TEST_F(Ispell, MakesAPersonalListThatDoesNotExistYet) {
  const fs::path list = dir.path / "new.words";
  const Result r = ispell({"-a", "-p", list.string()}, "tset\n*tset\ntset\n");
  EXPECT_EQ(r.out, BANNER + "# tset 0\n\n*\n\n");
  EXPECT_FALSE(fs::exists(list)) << "written before #";
  EXPECT_EQ(ispell({"-a", "-p", list.string()}, "*wrold\n#\n").status, 0);
  EXPECT_EQ(read_file(list), "wrold\n");
}

// What a session cannot do gets a message on standard error, and the session goes on.
TEST_F(Ispell, ReportsWhatItCannotDoAndGoesOn) {
  const fs::path list = dir.path / "no-such-folder" / "mine.words";
  const Result r = ispell({"-a", "-p", list.string()}, "*wrold\n#\n*e1\n*two words\nwrold\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "*\n\n");
  EXPECT_NE(r.err.find(list.string() + ": cannot create a temporary file beside it"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cannot accept \"e1\" does not end with an ASCII letter"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cannot accept \"two words\" holds whitespace"), std::string::npos) << r.err;
}

TEST_F(Ispell, NamesOfTheBundledDictionary) {
#ifndef LEXIGARD_HAS_BUNDLED_DICT
  GTEST_SKIP() << "no bundled dictionary in this build";
#endif
  for (const char* name : {"default", "en_US", "american", "en", "english"}) {
    const Result r = run_ispell({"-a", "-d", name}, "^hello wrold\n", dir.path);
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.out, BANNER + "*\n# wrold 7\n\n") << name;
  }
}

// --- The same words as lexigard --------------------------------------------------------------

// Pieces texts are made of: known words in several cases, misspellings, full stops, long runs,
// NUL and other control bytes, high bytes, whitespace and words met again and again.
const std::vector<std::string> PIECES = {
    "the",
    "The",
    "THE",
    "tHe",
    "hello",
    "world",
    "recieve",
    "Teh",
    "e.g.",
    "etc.",
    "U.S.",
    "Mr.",
    "end.",
    "xyzzy.",
    "x...",
    "(Hello),",
    "don't",
    "DON'T",
    "and/or",
    "caf\xC3\xA9",
    "\xE2\x82\xAC",
    "\xFF",
    "\x80",
    "\n",
    "\n\n",
    "\t",
    " ",
    "  ",
    "\x01",
    std::string("a\0b", 3),
    "--",
    "1984",
    "McDonald",
    "I",
    "Paris.",
    "NASA",
    "'quoted'",
    "http://example.com/path",
    "antidisestablishmentarianismantidisestablishmentarianism",
};

// Each line with a ^ in front, as clients send text.
std::string as_client_lines(const std::string& text) {
  std::string lines = "^";
  for (const char c : text) {
    lines += c;
    if (c == '\n') lines += '^';
  }
  return lines;
}

// The words of the `#` answers.
std::string unknown_words(const std::string& answers) {
  std::string words;
  std::size_t at = 0;
  while ((at = answers.find("\n# ", at)) != std::string::npos) {
    const std::size_t start = at + 3;
    const std::size_t end = answers.find(' ', start);
    words += answers.substr(start, end - start) + "\n";
    at = end;
  }
  return words;
}

// The unknown words of -l and of -a are lexigard's, in its order, but for the full stop
// lexigard writes behind a word it retried: the cache and the kept answers carry on from line
// to line as in one run.
TEST(SameWordsAsLexigard, OverRandomAndLongTexts) {
  const fs::path dict = testing::bundled_dictionary();
  if (!fs::exists(dict / "disk.tab")) GTEST_SKIP() << "no bundled dictionary in " << dict;
  const TempDir work;
  std::mt19937 rng(20);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(testing::random_text(&rng, PIECES, 100 + 400 * i));
  texts.push_back(testing::random_text(&rng, PIECES, 30000));  // enough to fill the word cache
  texts.push_back(std::string(70000, 'a') + " " + testing::random_text(&rng, PIECES, 200));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    const fs::path file = work.path / "text.txt";
    write_file(file, texts[i]);
    const Result classic = run_program(LEXIGARD_BINARY, dict, {file.string()});
    std::string expected;
    std::size_t start = 0;
    for (std::size_t nl; (nl = classic.out.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      std::string word = classic.out.substr(start, nl - start);
      if (word.ends_with('.')) word.pop_back();
      expected += word + "\n";
    }
    const Result listed = run_ispell({"-l", "-d", dict.string()}, texts[i]);
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.out == expected) << listed.out.size() << " bytes, " << expected.size();
    const Result answered = run_ispell({"-a", "-d", dict.string()}, as_client_lines(texts[i]));
    EXPECT_TRUE(unknown_words("\n" + answered.out) == expected);
  }
}

}  // namespace
}  // namespace lexigard
