// Hostile inputs and data files, run through the binary: directories, FIFOs, missing
// permissions, odd paths. Each ends with its documented message and status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "binary_run.h"

namespace lexigard::hostile {
namespace {

const std::string COMPLETED = "Starting spellcheck\n";

// A folder holding the dictionary and an input "text" of two known words and one unknown.
struct Workspace {
  Workspace() {
    write_dictionary(dir.path);
    write_text(dir.path / "text", "hello xyzzy world\n");
  }
  RunResult run(const std::vector<std::string>& args, bool unprivileged = false) const {
    RunOptions options;
    options.dir = dir.path;
    options.args = args;
    options.unprivileged = unprivileged;
    return run_binary(options);
  }
  TempDir dir;
};

// No crash, no hang, no memory error: the common part of every expectation.
void expect_clean(const RunResult& r) {
  EXPECT_FALSE(r.hung) << "the run did not end";
  EXPECT_EQ(r.signal, 0) << "the run was ended by a signal";
  EXPECT_EQ(r.memcheck, "") << "valgrind found errors";
}

// An input that opens but cannot be read: the statistics as for an empty text, the reason on
// the line before them, and the run fails.
TEST(HostileInput, ReadErrorIsNamedBeforeTheStatistics) {
  static const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"folder", "Is a directory"},
      {"/proc/self/mem", "Input/output error"},  // its first page is never mapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Workspace w;
    fs::create_directory(w.dir.path / "folder");
    const RunResult r = w.run({c.path});
    expect_clean(r);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(TITLE + COMPLETED, 0), 0u) << r.err;
    EXPECT_TRUE(ends_with_statistics(r.err, 0, 0)) << r.err;
    const std::string note = "lexigard: " + std::string(c.path) + ": " + c.reason + "\n";
    EXPECT_EQ(r.err.substr(0, r.err.find(" words processed")),
              TITLE + COMPLETED + note + "0")
        << r.err;
  }
}

// The unknown words appended to the text being checked, under any of its names: refused before
// anything is read, since the run would read its own output back without end. An empty text
// cannot feed the run and is checked as usual.
TEST(HostileInput, OutputAppendedToTheInputIsRefused) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_name;  // standard input from this file of the workspace, when not ""
    const char* text;
  } cases[] = {
      {"the same name", {"text"}, "", "hello xyzzy world\n"},
      {"a hard link", {"link"}, "", "hello xyzzy world\n"},
      {"a symbolic link", {"symlink"}, "", "hello xyzzy world\n"},
      {"standard input", {"/dev/stdin"}, "text", "hello xyzzy world\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    write_text(w.dir.path / "text", c.text);
    fs::create_hard_link(w.dir.path / "text", w.dir.path / "link");
    fs::create_symlink("text", w.dir.path / "symlink");
    RunOptions options;
    options.dir = w.dir.path;
    options.args = c.args;
    if (!c.stdin_name.empty()) options.stdin_path = (w.dir.path / c.stdin_name).string();
    options.stdout_path = (w.dir.path / "text").string();
    options.append_stdout = true;
    options.timeout_seconds = 30;
    const RunResult r = run_binary(options);
    expect_clean(r);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "lexigard: " + c.args[0] + ": input file is output\n");
    EXPECT_EQ(read_file(w.dir.path / "text"), c.text);
  }

  Workspace w;
  write_text(w.dir.path / "text", "");
  RunOptions options;
  options.dir = w.dir.path;
  options.args = {"text"};
  options.stdout_path = (w.dir.path / "text").string();
  options.append_stdout = true;
  const RunResult empty = run_binary(options);
  expect_clean(empty);
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_TRUE(ends_with_statistics(empty.err, 0, 0)) << empty.err;
  EXPECT_EQ(read_file(w.dir.path / "text"), "");
}

// A FIFO is read like any stream; the run waits for its writer and ends at its end.
TEST(HostileInput, FifoIsReadToItsEnd) {
  static const struct {
    const char* name;
    std::string written;  // what the writer sends before it goes away
    bool killed;          // the writer dies by SIGKILL instead of closing
    std::string out;      // unknown words expected
    int words;            // words counted
    int exit_status;
  } cases[] = {
      {"late writer", "hello xyzzy\nworld", false, "xyzzy\n", 3, 1},
      {"writer writes nothing", "", false, "", 0, 0},
      {"writer killed in a word", "hello wor", true, "wor\n", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    const fs::path fifo = w.dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const pid_t writer = fork();
    if (writer == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) _exit(1);
      if (!c.written.empty() && write(fd, c.written.data(), c.written.size()) < 0) _exit(1);
      if (c.killed) raise(SIGKILL);
      close(fd);
      _exit(0);
    }
    const RunResult r = w.run({"fifo"});
    int status = 0;
    waitpid(writer, &status, 0);
    expect_clean(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_TRUE(ends_with_statistics(r.err, static_cast<unsigned>(c.words), c.out.empty() ? 0 : 1))
        << r.err;
  }
}

TEST(HostileInput, StandardInputAsThePath) {
  Workspace w;
  RunOptions options;
  options.dir = w.dir.path;
  options.args = {"/dev/stdin"};
  options.stdin_path = (w.dir.path / "text").string();
  const RunResult r = run_binary(options);
  expect_clean(r);
  EXPECT_EQ(r.out, "xyzzy\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with_statistics(r.err, 3, 1)) << r.err;
}

TEST(HostileInput, UnreadableInputIsNotOpened) {
  Workspace w;
  const std::string obstacle = unprivileged_obstacle(w.dir.path);
  if (!obstacle.empty()) GTEST_SKIP() << obstacle;
  chmod((w.dir.path / "text").c_str(), 0);
  const RunResult r = w.run({"text"}, /*unprivileged=*/true);
  expect_clean(r);
  EXPECT_EQ(r.out, "Error opening input file text\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 2);
}

// The same words for any path the shell can pass: spaces, leading dashes, bytes outside
// ASCII, terminal control characters. A missing one is named byte for byte.
TEST(HostileInput, OddPathsAreTakenAsTyped) {
  static const char* const NAMES[] = {
      "with space.txt", " leading space",          "-",
      "--help",         "-leading-dash",           "caf\xc3\xa9.txt",
      "\xff\xfe raw",   "esc\x1b[31mred\x1b[0m\a", "new\nline",
      "tab\there",
  };
  for (const char* name : NAMES) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    Workspace w;
    write_text(w.dir.path / name, "hello xyzzy world\n");
    const RunResult found = w.run({name});
    expect_clean(found);
    EXPECT_EQ(found.out, "xyzzy\n");
    EXPECT_EQ(found.exit_status, 1);
    EXPECT_TRUE(ends_with_statistics(found.err, 3, 1)) << found.err;

    const std::string missing = std::string(name) + "-missing";
    const RunResult r = w.run({missing});
    expect_clean(r);
    EXPECT_EQ(r.out, "Error opening input file " + missing + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 2);
  }
}

struct DataFileCase {
  const char* name;
  const char* open_message;  // when the file cannot be opened
  const char* read_message;  // when it opens but delivers nothing
};

const DataFileCase DATA_FILES[] = {
    {"bisrch.dat", "Error opening file bisrch.dat\n", "Error reading the binary search data\n"},
    {"comp.dat", "Error opening compressed data file\n", "Error reading compressed data file\n"},
    {"ram.tab", "Error opening the RAM file\n", "Error reading in the RAM file\n"},
    {"disk.tab", "Error opening the dictionary file\n", "Error reading the dictionary file\n"},
};

// A data file that is not a regular file, or a link to one that is not, is refused at once
// with the file's open message: a FIFO without a writer would block the open, a device could
// deliver without end, a folder holds no data.
TEST(HostileDataFile, NotARegularFileIsAnOpenError) {
  static const struct {
    const char* kind;
    void (*make)(const fs::path& file);
  } kinds[] = {
      {"folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"FIFO without a writer", [](const fs::path& file) { mkfifo(file.c_str(), 0666); }},
      {"link to a FIFO without a writer",
       [](const fs::path& file) {
         mkfifo((file.string() + ".fifo").c_str(), 0666);
         fs::create_symlink(file.filename().string() + ".fifo", file);
       }},
      {"link to a folder", [](const fs::path& file) { fs::create_directory_symlink("/", file); }},
      {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"link to /dev/null", [](const fs::path& file) { fs::create_symlink("/dev/null", file); }},
  };
  for (const auto& kind : kinds) {
    for (const auto& c : DATA_FILES) {
      SCOPED_TRACE(std::string(c.name) + " a " + kind.kind);
      Workspace w;
      fs::remove(w.dir.path / c.name);
      kind.make(w.dir.path / c.name);
      RunOptions options;
      options.dir = w.dir.path;
      options.args = {"text"};
      options.timeout_seconds = under_memcheck() ? 60 : 10;
      const RunResult r = run_binary(options);
      expect_clean(r);
      EXPECT_EQ(r.out, c.open_message);
      EXPECT_EQ(r.err, TITLE);
      EXPECT_EQ(r.exit_status, 2);
    }
  }
}

TEST(HostileDataFile, UnreadableIsAnOpenError) {
  for (const auto& c : DATA_FILES) {
    SCOPED_TRACE(c.name);
    Workspace w;
    const std::string obstacle = unprivileged_obstacle(w.dir.path);
    if (!obstacle.empty()) GTEST_SKIP() << obstacle;
    chmod((w.dir.path / c.name).c_str(), 0);
    const RunResult r = w.run({"text"}, /*unprivileged=*/true);
    expect_clean(r);
    EXPECT_EQ(r.out, c.open_message);
    EXPECT_EQ(r.err, TITLE);
    EXPECT_EQ(r.exit_status, 2);
  }
}

// The data files are read, never written: their bytes and times stay as they were.
TEST(HostileDataFile, RunWritesNoFile) {
  Workspace w;
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& entry : fs::directory_iterator(w.dir.path)) {
    before.emplace_back(entry.path(), read_file(entry.path()));
  }
  struct stat text_before = {};
  stat((w.dir.path / "text").c_str(), &text_before);
  const RunResult r = w.run({"text"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  for (const auto& [path, bytes] : before) EXPECT_EQ(read_file(path), bytes) << path;
  struct stat text_after = {};
  stat((w.dir.path / "text").c_str(), &text_after);
  EXPECT_EQ(text_after.st_mtim.tv_sec, text_before.st_mtim.tv_sec);
  EXPECT_EQ(text_after.st_mtim.tv_nsec, text_before.st_mtim.tv_nsec);
}

// Where the unknown words cannot go, the run says so and fails; it never writes into the input.
TEST(HostileOutput, UnwritableOutput) {
  Workspace w;
  RunOptions options;
  options.dir = w.dir.path;
  options.args = {"text"};
  options.stdout_path = "/dev/full";
  const RunResult full = run_binary(options);
  expect_clean(full);
  EXPECT_EQ(full.exit_status, 2);
  EXPECT_TRUE(
      full.err.size() > 40 &&
      full.err.compare(full.err.size() - 40, 40, "Error writing the list of unknown words\n") == 0)
      << full.err;

  // With standard output closed, the input takes its descriptor: writing there must fail
  // rather than land in the file being checked.
  options.stdout_path.clear();
  options.close_stdout = true;
  const RunResult closed = run_binary(options);
  expect_clean(closed);
  // valgrind opens descriptors of its own at start, which can take the closed one's number.
  if (!under_memcheck()) {
    EXPECT_EQ(closed.exit_status, 2);
  }
  EXPECT_EQ(read_file(w.dir.path / "text"), "hello xyzzy world\n");
}

// With SIGPIPE ignored, as some supervisors start their children, a reader that goes away
// makes the writes fail instead of ending the run: the run stops at the first failed write,
// however much input is still to come (`yes qwrtp | lexigard /dev/stdin | head -1`).
TEST(HostileOutput, ReaderGoneWithSigpipeIgnored) {
  Workspace w;
  RunOptions options;
  options.dir = w.dir.path;
  options.args = {"/dev/stdin"};
  HeadRun head;
  ASSERT_NO_FATAL_FAILURE(run_into_head(w.dir.path, options, &head));
  const std::string& line = head.first_line;
  const RunResult& r = head.result;
  EXPECT_EQ(line, "qwrtp\n");
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 2);
  const std::string message = "Error writing the list of unknown words\n";
  EXPECT_TRUE(r.err.size() > message.size() &&
              r.err.compare(r.err.size() - message.size(), message.size(), message) == 0)
      << r.err;
}

TEST(HostileOutput, ClosedStandardErrorStillChecks) {
  Workspace w;
  RunOptions options;
  options.dir = w.dir.path;
  options.args = {"text"};
  options.close_stderr = true;
  const RunResult r = run_binary(options);
  expect_clean(r);
  EXPECT_EQ(r.out, "xyzzy\n");
  EXPECT_EQ(r.exit_status, 1);
}

// Data files of any bytes, from a seeded generator so that a failure can be replayed: the
// run ends cleanly whatever the code table, the RAM table and the blocks hold.
TEST(HostileDataFile, RandomBytesEndCleanly) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i % 97) + "s hello the World ";
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Workspace w;
    std::mt19937 random(seed);
    auto random_file = [&](const char* name, std::size_t size) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
      write_text(w.dir.path / name, bytes);
    };
    if (seed % 3 == 0) {
      random_file("comp.dat", 4096);
    } else {
      // Halves within the table, a third of the codes literals: cycles and deep nestings.
      std::string comp(4096, '\0');
      for (int x = 0; x < 1024; ++x) {
        const bool literal = random() % 3 == 0;
        const unsigned left = literal ? random() & 0xFFFF : random() % 1024;
        const unsigned right = literal ? 0xFFFF : random() % 1024;
        comp[static_cast<std::size_t>(2 * x)] = static_cast<char>(left & 0xFF);
        comp[static_cast<std::size_t>(2 * x + 1)] = static_cast<char>(left >> 8);
        comp[static_cast<std::size_t>(2048 + 2 * x)] = static_cast<char>(right & 0xFF);
        comp[static_cast<std::size_t>(2048 + 2 * x + 1)] = static_cast<char>(right >> 8);
      }
      write_text(w.dir.path / "comp.dat", comp);
    }
    random_file("disk.tab", 120320);
    if (seed % 2 == 0) random_file("ram.tab", 8192);
    write_text(w.dir.path / "text", text);
    const RunResult r = w.run({"text"});
    expect_clean(r);
    const std::size_t unknown =
        static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    EXPECT_TRUE(ends_with_statistics(r.err, 3000 * 4, unknown)) << r.err;
    EXPECT_EQ(r.exit_status, unknown == 0 ? 0 : 1);
  }
}

// Data files of zeros throughout: a code table of pairs of code 0, a cycle.
TEST(HostileDataFile, AllZeros) {
  Workspace w;
  const std::pair<const char*, std::size_t> files[] = {
      {"bisrch.dat", 2460}, {"comp.dat", 4096}, {"ram.tab", 8192}, {"disk.tab", 120320}};
  for (const auto& [name, size] : files) write_text(w.dir.path / name, std::string(size, '\0'));
  const RunResult r = w.run({"text"});
  expect_clean(r);
  EXPECT_EQ(r.out, "hello\nxyzzy\nworld\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with_statistics(r.err, 3, 3)) << r.err;
}

}  // namespace
}  // namespace lexigard::hostile
