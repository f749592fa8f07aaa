// Hostile inputs run through lexigard-lint: files that are not text, random and broken bytes,
// paths that vanish, loop or cannot be read, FIFOs, odd names, output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string_view>
#include <thread>

#include "binary_run.h"

namespace lexigard::hostile {
namespace {

// A folder holding the small dictionary in dict/, where the texts of a test are written.
struct LintSpace {
  LintSpace() {
    fs::create_directory(dir.path / "dict");
    chmod((dir.path / "dict").c_str(), 0755);
    write_dictionary(dir.path / "dict");
  }
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.binary = LEXIGARD_LINT_BINARY;
    options.dir = dir.path;
    options.args = {"-d", (dir.path / "dict").string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run_binary(options);
  }
  void write(const std::string& name, const std::string& text) const {
    write_text(dir.path / name, text);
  }
  TempDir dir;
};

void expect_clean(const RunResult& r) {
  EXPECT_FALSE(r.hung) << "the run did not end";
  EXPECT_EQ(r.signal, 0) << "the run was ended by a signal";
  EXPECT_EQ(r.memcheck, "") << "valgrind found errors";
}

std::string note(const std::string& text) { return "lexigard-lint: " + text + "\n"; }

// Bytes of the character at t[i]: a well-formed UTF-8 sequence, else the one byte.
std::size_t character_bytes(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  const std::size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (c < 0xC0 || c >= 0xF8 || i + n > t.size()) return 1;
  unsigned value = c & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(t[i + k]);
    if ((d & 0xC0u) != 0x80u) return 1;
    value = value << 6 | (d & 0x3Fu);
  }
  static constexpr unsigned LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < LEAST[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  return n;
}

// The findings of the line format, each checked to stand where it says in `text` (a text
// without carriage returns or Ctrl-Z), in the order of the text. Returns how many there are.
std::size_t expect_true_places(const std::string& out, const std::string& path,
                               std::string_view text) {
  std::size_t at = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t count = 0;
  for (std::size_t begin = 0; begin < out.size(); ++count) {
    const std::size_t end = out.find('\n', begin);
    const std::string finding = out.substr(begin, end - begin);
    begin = end + 1;
    SCOPED_TRACE(finding);
    unsigned long want_line = 0;
    unsigned long want_column = 0;
    int word_at = 0;
    EXPECT_EQ(finding.rfind(path + ":", 0), 0u);
    EXPECT_EQ(std::sscanf(finding.c_str() + path.size(), ":%lu:%lu: %n", &want_line, &want_column,
                          &word_at),
              2);
    const std::string word = finding.substr(path.size() + static_cast<std::size_t>(word_at));
    while (at < text.size() && (line < want_line || (line == want_line && column < want_column))) {
      if (text[at] == '\n') {
        ++line;
        column = 1;
        ++at;
      } else {
        at += character_bytes(text, at);
        ++column;
      }
    }
    EXPECT_EQ(line, want_line);
    EXPECT_EQ(column, want_column);
    EXPECT_EQ(text.substr(at, word.size()), word);
    if (::testing::Test::HasFailure()) return count;
  }
  return count;
}

TEST(HostileLint, FilesThatAreNotTextAreSkippedWithANote) {
  LintSpace s;
  s.write("ok.txt", "hello wrold\n");
  s.write("nul.txt", "hello\n" + std::string(1, '\0') + "wrold\n");
  s.write("utf16le.txt", std::string("\xFF\xFEh\0i\0", 6));
  s.write("utf16be.txt", std::string("\xFE\xFF\0h\0i", 6));
  s.write("utf32le.txt", std::string("\xFF\xFE\0\0h\0\0\0", 8));
  s.write("utf32be.txt", std::string("\0\0\xFE\xFF\0\0\0h", 8));
  // A NUL past the first 8 KiB: the text is checked, the NUL read as lexigard reads it.
  std::string late;
  while (late.size() < 8192) late += "hello ";
  const std::size_t column = late.size() + 3;
  s.write("late.txt", late + std::string(1, '\0') + " wrold\n");
  const std::string binary = LEXIGARD_LINT_BINARY;
  const RunResult r = s.run({"ok.txt", "nul.txt", "utf16le.txt", "utf16be.txt", "utf32le.txt",
                             "utf32be.txt", binary, "/dev/zero", "late.txt"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "ok.txt:1:7: wrold\nlate.txt:1:" + std::to_string(column) + ": wrold\n");
  const std::string nul = ": skipped, not text: a NUL byte in its first 8 KiB";
  const std::string utf16 = ": skipped, not text: a UTF-16 or UTF-32 byte-order mark";
  EXPECT_EQ(r.err, note("nul.txt" + nul) + note("utf16le.txt" + utf16) +
                       note("utf16be.txt" + utf16) + note("utf32le.txt" + utf16) +
                       note("utf32be.txt: skipped, not text: a UTF-32 byte-order mark") +
                       note(binary + nul) + note("/dev/zero" + nul));
}

// Random bytes without NUL, over several pieces of the read: every finding is where it says,
// in text and in Markdown mode, and the run ends cleanly.
TEST(HostileLint, RandomBytesGiveTruePlaces) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    LintSpace s;
    std::mt19937 random(seed);
    std::string text(200 * 1024, ' ');
    for (char& c : text) {
      // Now and then a run of letters and spaces, so that there are words to report.
      do {
        c = static_cast<char>(random() % 4 == 0 ? 'a' + random() % 26 : 1 + random() % 255);
      } while (c == '\r' || c == 0x1A);
    }
    s.write("random.txt", text);
    s.write("random.md", text);
    for (const char* name : {"random.txt", "random.md"}) {
      const RunResult r = s.run({name});
      expect_clean(r);
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_GT(expect_true_places(r.out, name, text), 1000u) << name;
    }
  }
}

// A byte that begins no well-formed sequence counts one column; a well-formed one counts one
// whatever its length.
TEST(HostileLint, InvalidUtf8CountsSanely) {
  static const struct {
    const char* before;  // what stands before " wrold" on its line
    int column;
  } cases[] = {
      {"the\xC3\xA9", 6},                   // é, two bytes
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 4},  // €, three bytes, and 😀, four
      {"\xFF\xFE", 4},                      // bytes that begin nothing
      {"\x80\xBF", 4},                      // stray continuation bytes
      {"\xE2\x82", 4},                      // a sequence cut short
      {"\xC0\xAF", 4},                      // an overlong /
      {"\xED\xA0\x80", 5},                  // a surrogate
      {"\xF4\x90\x80\x80", 6},              // past U+10FFFF
      {"\xF0\x9F\x98", 5},                  // cut short by the space
  };
  LintSpace s;
  std::string text = "hello world\n";
  std::string expected;
  int line = 2;
  for (const auto& c : cases) {
    text += std::string(c.before) + " wrold\n";
    expected += "u.txt:" + std::to_string(line++) + ":" + std::to_string(c.column) + ": wrold\n";
  }
  s.write("u.txt", text + "\xE2\x82");  // the text ends inside a character
  const RunResult r = s.run({"u.txt"});
  expect_clean(r);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_status, 1);
}

// Paths that are gone, loop, or cannot be read to the end: each named, the others checked.
// Links to folders are not followed in a walk, so a loop of them ends it.
TEST(HostileLint, PathsThatVanishLoopOrFail) {
  LintSpace s;
  s.write("x.txt", "wrold\n");
  fs::create_symlink("nothing", s.dir.path / "dangling.txt");
  fs::create_symlink("loop2.txt", s.dir.path / "loop1.txt");
  fs::create_symlink("loop1.txt", s.dir.path / "loop2.txt");
  s.write("list", "x.txt\ngone.txt\n");
  const fs::path docs = s.dir.path / "docs";
  fs::create_directories(docs / "sub");
  write_text(docs / "sub" / "a.md", "wrld\n");
  fs::create_directory_symlink("..", docs / "sub" / "up");
  fs::create_directory_symlink(".", docs / "sub" / "self");
  fs::create_directory_symlink(docs, docs / "sub" / "absolute");
  fs::create_symlink("nothing.md", docs / "dangling.md");
  fs::create_symlink("loop.md", docs / "loop.md");
  const RunResult r = s.run({"gone.txt", "dangling.txt", "loop1.txt", "/proc/self/mem", "docs",
                             "--files-from=list", "--files-from=nolist"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "docs/sub/a.md:1:1: wrld\nx.txt:1:1: wrold\n");
  EXPECT_EQ(r.err, note("gone.txt: No such file or directory") +
                       note("dangling.txt: No such file or directory") +
                       note("loop1.txt: Too many levels of symbolic links") +
                       note("/proc/self/mem: Input/output error") +
                       note("gone.txt: No such file or directory") +
                       note("nolist: No such file or directory"));
}

// A FIFO named on the command line is read to its end, as a pipe is; one met in a walk is not
// opened, since nothing may ever write to it.
TEST(HostileLint, FifosAreReadWhenNamedAndPassedByInAWalk) {
  LintSpace s;
  fs::create_directory(s.dir.path / "docs");
  ASSERT_EQ(mkfifo((s.dir.path / "docs" / "waiting.md").c_str(), 0666), 0);
  s.write("docs/real.md", "wrold\n");
  const fs::path fifo = s.dir.path / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int fd = open(fifo.c_str(), O_WRONLY);
    const std::string text = "hello\nqzx wrld";
    if (fd < 0 || write(fd, text.data(), text.size()) < 0) _exit(1);
    _exit(0);
  }
  RunOptions options;
  options.timeout_seconds = under_memcheck() ? 60 : 20;
  const RunResult r = s.run({"fifo", "docs"}, options);
  waitpid(writer, nullptr, 0);
  expect_clean(r);
  EXPECT_EQ(r.out, "fifo:2:1: qzx\nfifo:2:5: wrld\ndocs/real.md:1:1: wrold\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
}

// Run as a user who may not read them: a file, a folder in a walk, a dictionary file.
TEST(HostileLint, UnreadablePathsAreNamed) {
  LintSpace s;
  const std::string obstacle = unprivileged_obstacle(s.dir.path);
  if (!obstacle.empty()) GTEST_SKIP() << obstacle;
  if (unprivileged_binary(LEXIGARD_LINT_BINARY).empty()) GTEST_SKIP() << "no copy for nobody";
  s.write("closed.txt", "wrold\n");
  s.write("open.txt", "wrld\n");
  fs::create_directories(s.dir.path / "docs" / "shut");
  write_text(s.dir.path / "docs" / "shut" / "a.md", "qzx\n");
  chmod((s.dir.path / "closed.txt").c_str(), 0);
  chmod((s.dir.path / "docs" / "shut").c_str(), 0);
  RunOptions options;
  options.unprivileged = true;
  RunResult r = s.run({"closed.txt", "docs", "open.txt"}, options);
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "open.txt:1:1: wrld\n");
  EXPECT_EQ(r.err, note("closed.txt: Permission denied") + note("docs/shut: Permission denied"));

  chmod((s.dir.path / "dict" / "bisrch.dat").c_str(), 0);
  r = s.run({"open.txt"}, options);
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, note((s.dir.path / "dict").string() + ": Error opening file bisrch.dat"));
}

// Control characters in a name are escaped in the line and github formats, so that each
// finding is one line; other bytes are shown as they are.
TEST(HostileLint, PathsWithControlCharactersStayOnOneLine) {
  static const struct {
    const char* name;
    const char* line;
    const char* github;
  } cases[] = {
      {"new\nline.txt", "new\\nline.txt", "new%0Aline.txt"},
      {"cr\rtab\t.txt", "cr\\rtab\\t.txt", "cr%0Dtab\t.txt"},
      {"back\\slash.txt", "back\\\\slash.txt", "back\\slash.txt"},
      {"esc\x1B[31m\x7F.txt", "esc\\x1B[31m\\x7F.txt", "esc\x1B[31m\x7F.txt"},
      {"a:b,c%d.txt", "a:b,c%d.txt", "a%3Ab%2Cc%25d.txt"},
      {"caf\xC3\xA9 \xFF.txt", "caf\xC3\xA9 \xFF.txt", "caf\xC3\xA9 \xFF.txt"},
  };
  LintSpace s;
  std::vector<std::string> names;
  std::string line;
  std::string github;
  for (const auto& c : cases) {
    s.write(c.name, "hello wrold\n");
    names.emplace_back(c.name);
    line += std::string(c.line) + ":1:7: wrold\n";
    github += "::error file=" + std::string(c.github) + ",line=1,col=7::unknown word wrold\n";
  }
  RunResult r = s.run(names);
  expect_clean(r);
  EXPECT_EQ(r.out, line);
  names.insert(names.begin(), "--format=github");
  r = s.run(names);
  expect_clean(r);
  EXPECT_EQ(r.out, github);
  // Met in a walk, too.
  fs::create_directory(s.dir.path / "docs");
  s.write("docs/new\nline.md", "wrold\n");
  r = s.run({"docs"});
  EXPECT_EQ(r.out, "docs/new\\nline.md:1:1: wrold\n");
}

// Findings that cannot be written end the run with a message and status 2, even with SIGPIPE
// ignored and an input without end (`yes qwrtp | lexigard-lint - | head -1`).
TEST(HostileLint, OutputThatCannotBeWritten) {
  LintSpace s;
  s.write("t.txt", "hello wrold\n");
  RunOptions full;
  full.stdout_path = "/dev/full";
  const RunResult r = s.run({"t.txt"}, full);
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, note("error writing the findings"));

  RunOptions options;
  options.binary = LEXIGARD_LINT_BINARY;
  options.dir = s.dir.path;
  options.args = {"-d", (s.dir.path / "dict").string(), "-"};
  HeadRun head;
  ASSERT_NO_FATAL_FAILURE(run_into_head(s.dir.path, options, &head));
  const std::string& first = head.first_line;
  const RunResult& gone = head.result;
  EXPECT_EQ(first, "-:1:1: qwrtp\n");
  expect_clean(gone);
  EXPECT_EQ(gone.exit_status, 2);
  EXPECT_EQ(gone.err, note("error writing the findings"));
}

}  // namespace
}  // namespace lexigard::hostile
