// Runs the lexigard binary in temporary folders and checks its streams and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/fixture_dictionary.h"
#include "support/title_screen.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TITLE;

// What one finished run left behind; status stays -1, which no exit status equals, until run()
// fills it in.
struct Result {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the binary in `dir` with `args`, standard input from `stdin_path`.
Result run(const fs::path& dir, const std::vector<std::string>& args,
           const std::string& stdin_path = "/dev/null") {
  testing::ChildOptions child;
  child.argv = {LEXIGARD_BINARY};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.dir = dir;
  child.stdin_path = stdin_path;
  // Both streams go to files inside the run's own folder, so a large output cannot block the child
  // the way a full pipe would.
  child.stdout_path = (dir / ".out").string();
  child.stderr_path = (dir / ".err").string();
  const pid_t pid = testing::start_child(child);
  int status = 0;
  // The files are read only after the child has ended, when everything it wrote is in them.
  waitpid(pid, &status, 0);
  Result r;
  r.out = read_file(child.stdout_path);
  r.err = read_file(child.stderr_path);
  fs::remove(child.stdout_path);
  fs::remove(child.stderr_path);
  // A death by signal maps to 128 plus the signal number, so an abort (signal 6) reads 134 and
  // cannot pass for the 0, 1 or 2 the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The dictionary of these runs.
testing::FixtureFiles small_dictionary() {
  // The two lists pair up by position: "" gets the empty first group, and "x" has no words. "e.g."
  // is stored with its final stop, so it is known only once a trimmed word is retried with that
  // stop.
  return testing::make_fixture({"", "e", "h", "n", "p", "w", "x"},
                               {{},
                                {{"e.g.", CASE_LOWER}, {"end", CASE_LOWER}},
                                {{"hello", CASE_LOWER}},
                                {{"nasa", CASE_UPPER}},
                                {{"paris", CASE_CAPITAL}},
                                {{"world", CASE_LOWER}}});
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the name has to be a writable array rather than a
    // pointer to a literal.
    char name[] = "/tmp/lexigard-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    testing::write_fixture(dir, small_dictionary());
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // child reads it.
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  Result check(const std::string& text) {
    write("input.txt", text);
    return run(dir, {"input.txt"});
  }
  // The standard error of a completed run. The seconds are whole seconds of the wall clock,
  // so a short run reads 0, or 1 when it straddles a second.
  static std::string stats(std::uint64_t words, std::uint64_t errors) {
    // The S stands where the program prints its seconds; seconds_as_s() puts the same letter into
    // the real output before the two are compared.
    return TITLE + "Starting spellcheck\n" + std::to_string(words) + " words processed, " +
           std::to_string(errors) + " errors\nS seconds required for processing\n";
  }
  static std::string seconds_as_s(std::string err) {
    const std::string tail = " seconds required for processing\n";
    // Position of the one digit before the tail. On a shorter text the subtraction wraps around,
    // so the size test below must come first; it also guarantees that err[at - 1] exists. A time
    // such as 12 has no newline before its last digit, stays unchanged and fails the comparison.
    const std::size_t at = err.size() - tail.size() - 1;
    if (err.size() > tail.size() + 1 && err.compare(at + 1, tail.size(), tail) == 0 &&
        (err[at] == '0' || err[at] == '1') && err[at - 1] == '\n') {
      err[at] = 'S';
    }
    return err;
  }
  fs::path dir;
};

TEST_F(EndToEnd, CommandLineErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const Result r = run(dir, args);
    EXPECT_EQ(r.out, "USAGE - lexigard <input file>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
  }
  const Result r = run(dir, {"no such file.txt"});
  EXPECT_EQ(r.out, "Error opening input file no such file.txt\n");
  // Not even the title is printed when the input cannot be opened.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

TEST_F(EndToEnd, ChecksWords) {
  // Punctuation around a word is trimmed, but an unknown word that had a full stop is retried and
  // listed with one: "xyzzy..." gives "xyzzy." and "Worlds.)" gives "Worlds.", while "xyzzy,"
  // gives "xyzzy". The bare carriage return is dropped, joining "one" and "two".
  const Result r = check(
      "Hello, world! (Hello), hello. HELLO hELLO xyzzy. xyzzy, xyzzy... e.g. E.g. end.\r\n"
      "Paris paris PARIS pARIS NASA Nasa nasa 123 -- ... \"quoted\" one\rtwo Worlds.)\n");
  // Words known in another case (hELLO, paris, pARIS, Nasa, nasa) are never reported.
  EXPECT_EQ(r.out, "xyzzy.\nxyzzy\nxyzzy.\nquoted\nonetwo\nWorlds.\n");
  // Twelve words on the first line and ten on the second; "123", "--" and "..." hold no letter and
  // are not counted.
  EXPECT_EQ(seconds_as_s(r.err), stats(22, 6));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, AllKnownExitsZero) {
  const Result r = check("hello world\n\nHello. End. e.g.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(seconds_as_s(r.err), stats(5, 0));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, EmptyAndLetterlessInputs) {
  // The last text ends in a two-byte UTF-8 letter, which does not count as a letter here.
  for (const std::string text : {"", " \n\t ", "123 -- ... 4.5 \xc3\xa9"}) {
    const Result r = check(text);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(seconds_as_s(r.err), stats(0, 0));
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(EndToEnd, LongRunsAndCtrlZ) {
  // 45 letters: words of 40 and 5; nothing behind Ctrl-Z is read.
  const Result r = check(std::string(45, 'q') + " hello\x1a zzz\n");
  EXPECT_EQ(r.out, std::string(40, 'q') + "\nqqqqq\n");
  // The third word is "hello", which is known and still counts although Ctrl-Z follows it
  // directly.
  EXPECT_EQ(seconds_as_s(r.err), stats(3, 2));
}

TEST_F(EndToEnd, CountsDoNotWrap) {
  std::string text;
  // 70000 is past the 16-bit limit: a count that wrapped would read 4464.
  for (int i = 0; i < 70000; ++i) text += "zz\n";
  const Result r = check(text);
  EXPECT_EQ(seconds_as_s(r.err), stats(70000, 70000));
  EXPECT_EQ(r.out.size(), 70000u * 3);
}

TEST_F(EndToEnd, UnknownWordsInOrderPastManyOutputPieces) {
  // Unknown words of every length from 1 to 40, some with the full stop they are retried with,
  // far more of them than the output gathers at once.
  std::string text;
  std::string expected;
  for (int i = 0; i < 6000; ++i) {
    std::string word(static_cast<std::size_t>(1 + i % 40), static_cast<char>('q' + i % 7));
    // No dictionary word begins with j, k or l, so every generated word is unknown and expected
    // can simply list them all.
    word[0] = static_cast<char>('j' + i % 3);
    if (i % 5 == 0 && word.size() < 40) word += '.';
    text += word + (i % 9 == 0 ? "\n" : " ");
    expected += word + "\n";
  }
  const Result r = check(text);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(seconds_as_s(r.err), stats(6000, 6000));
}

TEST_F(EndToEnd, ReadsStandardInputByName) {
  write("input.txt", "hello xyzzy\n");
  const Result r = run(dir, {"/dev/stdin"}, (dir / "input.txt").string());
  EXPECT_EQ(r.out, "xyzzy\n");
  EXPECT_EQ(seconds_as_s(r.err), stats(2, 1));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, DirectoryAsInputIsNotChecked) {
  fs::create_directory(dir / "sub");
  const Result r = run(dir, {"sub"});
  EXPECT_EQ(r.out, "");
  std::string expected = stats(0, 0);
  // A directory opens but fails on the first read, so the error appears after the spellcheck has
  // started and just before the counts, and the status is 2 although no word was unknown.
  expected.insert(expected.find("0 words"), "lexigard: sub: Is a directory\n");
  EXPECT_EQ(seconds_as_s(r.err), expected);
  EXPECT_EQ(r.status, 2);
}

TEST_F(EndToEnd, DataFileMessagesInOrder) {
  const testing::FixtureFiles good = small_dictionary();
  write("input.txt", "hello\n");
  // The files are loaded in the order bisrch.dat, comp.dat, ram.tab, disk.tab. Cases with two
  // damaged files show that only the first problem in that order is reported.
  const struct {
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::size_t>> truncated;
    const char* message;
  } cases[] = {
      {{"bisrch.dat"}, {}, "Error opening file bisrch.dat\n"},
      {{"bisrch.dat", "comp.dat"}, {}, "Error opening file bisrch.dat\n"},
      {{"comp.dat", "ram.tab"}, {{"bisrch.dat", 2459}}, "Error reading the binary search data\n"},
      {{"comp.dat", "disk.tab"}, {}, "Error opening compressed data file\n"},
      {{}, {{"comp.dat", 4095}}, "Error reading compressed data file\n"},
      {{"ram.tab"}, {}, "Error opening the RAM file\n"},
      {{}, {{"ram.tab", 8191}}, "Error reading in the RAM file\n"},
      {{"disk.tab"}, {}, "Error opening the dictionary file\n"},
      {{}, {{"disk.tab", DISK_SIZE - 1}}, "Error reading the dictionary file\n"},
  };
  for (const auto& c : cases) {
    // Puts back what the previous case removed or cut short, so the cases stay independent.
    testing::write_fixture(dir, good);
    for (const auto& name : c.missing) fs::remove(dir / name);
    for (const auto& [name, size] : c.truncated) fs::resize_file(dir / name, size);
    const Result r = run(dir, {"input.txt"});
    EXPECT_EQ(r.out, c.message);
    // Only the title is there: loading failed before "Starting spellcheck".
    EXPECT_EQ(r.err, TITLE);
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(EndToEnd, DataFilesAreNotWritten) {
  write("input.txt", "hello xyzzy\n");
  const auto before = fs::last_write_time(dir / "disk.tab");
  const std::string bytes = read_file(dir / "disk.tab");
  for (const char* name : {"bisrch.dat", "comp.dat", "ram.tab", "disk.tab", "input.txt"}) {
    // Without write permission, opening a file for writing fails for an ordinary user. Root is not
    // stopped by that, so the bytes and the modification time of disk.tab are compared as well.
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::group_read);
  }
  const Result r = run(dir, {"input.txt"});
  EXPECT_EQ(r.out, "xyzzy\n");
  EXPECT_EQ(read_file(dir / "disk.tab"), bytes);
  EXPECT_EQ(fs::last_write_time(dir / "disk.tab"), before);
}

}  // namespace
}  // namespace lexigard
