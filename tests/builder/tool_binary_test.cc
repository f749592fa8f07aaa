// The lexigard-dict binary under faults of its files and streams: unreadable inputs, an output
// that cannot be written, data files without end.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "builder/dict_tool.h"
#include "builder_helpers.h"
#include "support/child_run.h"

namespace lexigard {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

struct BinaryRun {
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string out;
  std::string err;
};

using testing::read_file;

// Where the run's standard output goes.
enum Output { TO_FILE, TO_DEV_FULL, CLOSED };

// Runs lexigard-dict in `dir`. Its address space is bounded, so that a run reading without
// end fails in a moment instead of taking the machine's memory (AddressSanitizer, which
// reserves terabytes of address space, bounds its own heap instead).
BinaryRun run_binary(const fs::path& dir, const std::vector<std::string>& args,
                     Output output = TO_FILE) {
  const fs::path out_path = dir / ".stdout";
  const fs::path err_path = dir / ".stderr";
  std::vector<std::string> strings{LEXIGARD_DICT_BINARY};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = output == TO_FILE ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                    : output == TO_DEV_FULL ? open("/dev/full", O_WRONLY)
                                            : -1;
    if (err < 0 || chdir(dir.c_str()) != 0 || dup2(err, 2) < 0) _exit(120);
    if (out >= 0 ? dup2(out, 1) < 0 : close(1) != 0) _exit(121);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(122);
    if (ADDRESS_SANITIZER) {
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(options != nullptr ? options : "") + ":hard_rss_limit_mb=1024").c_str(),
             1);
    } else {
      const rlimit limit{1u << 30, 1u << 30};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    _exit(123);
  }
  BinaryRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "lexigard-dict did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = output == TO_FILE ? read_file(out_path) : "";
  run.err = read_file(err_path);
  return run;
}

class ToolBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lexigard-dict-binary-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "words.txt") << "apple\nbanana\ncherry\n";
    const BinaryRun b = run_binary(dir_, {"build", "--words", "words.txt", "--out", "dict"});
    ASSERT_EQ(b.exit_status, DICT_OK) << b.err;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A folder, or a file whose reading fails (EIO), as any input: one line naming the path and
// the system's reason, exit status 2, nothing written.
TEST_F(ToolBinary, UnreadableInputsAreNamedWithTheReason) {
  fs::create_directory(dir_ / "folder");
  // Data files that are not regular files: a folder, a FIFO without a writer (whose open must not
  // wait for one) and a device without end.
  fs::copy(dir_ / "dict", dir_ / "broken");
  fs::remove(dir_ / "broken/disk.tab");
  fs::create_directory(dir_ / "broken/disk.tab");
  fs::copy(dir_ / "dict", dir_ / "fifo");
  fs::remove(dir_ / "fifo/comp.dat");
  ASSERT_EQ(mkfifo((dir_ / "fifo/comp.dat").c_str(), 0600), 0);
  fs::copy(dir_ / "dict", dir_ / "zero");
  fs::remove(dir_ / "zero/ram.tab");
  fs::create_symlink("/dev/zero", dir_ / "zero/ram.tab");
  static const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"build", "--words", "folder", "--out", "new"}, "cannot read folder: Is a directory"},
      {{"build", "--words", "words.txt", "--freq", "folder", "--out", "new"},
       "cannot read folder: Is a directory"},
      {{"build", "--words", "/proc/self/mem", "--out", "new"},
       "cannot read /proc/self/mem: Input/output error"},
      {{"verify", "dict", "--words", "folder"}, "cannot read folder: Is a directory"},
      {{"verify", "dict", "--words", "/proc/self/mem"},
       "cannot read /proc/self/mem: Input/output error"},
      {{"verify", "dict", "--words", "words.txt", "--except", "folder"},
       "cannot read folder: Is a directory"},
      {{"verify", "broken"}, "cannot open broken/disk.tab: not a regular file"},
      {{"dump", "broken"}, "cannot open broken/disk.tab: not a regular file"},
      {{"verify", "fifo"}, "cannot open fifo/comp.dat: not a regular file"},
      {{"dump", "fifo"}, "cannot open fifo/comp.dat: not a regular file"},
      {{"verify", "zero"}, "cannot open zero/ram.tab: not a regular file"},
  };
  for (const auto& c : cases) {
    const BinaryRun r = run_binary(dir_, c.args);
    EXPECT_EQ(r.signal, 0) << c.message;
    EXPECT_EQ(r.exit_status, DICT_TROUBLE) << c.message;
    EXPECT_EQ(r.err, std::string("lexigard-dict: ") + c.message + "\n");
    EXPECT_EQ(r.out, "") << c.message;
  }
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

// Output that cannot be written (a full device, a closed standard output) fails the run with
// the reason; a build, which writes nothing there, does not mind a closed standard output.
TEST_F(ToolBinary, OutputThatCannotBeWrittenFailsTheRun) {
  static const std::vector<std::string> commands[] = {
      {"dump", "dict"},
      {"verify", "dict"},
      {"verify", "dict", "--words", "words.txt"},
      {"--help"},
  };
  static const struct {
    Output output;
    const char* reason;
  } outputs[] = {{TO_DEV_FULL, "No space left on device"}, {CLOSED, "Bad file descriptor"}};
  for (const auto& args : commands) {
    for (const auto& o : outputs) {
      const BinaryRun r = run_binary(dir_, args, o.output);
      EXPECT_EQ(r.exit_status, DICT_TROUBLE) << args[0] << " " << o.reason;
      EXPECT_EQ(r.err, std::string("lexigard-dict: cannot write the output: ") + o.reason + "\n")
          << args[0];
    }
  }
  const BinaryRun b = run_binary(dir_, {"build", "--words", "words.txt", "--out", "dict"}, CLOSED);
  EXPECT_EQ(b.exit_status, DICT_OK) << b.err;
}

// A data file longer than the format holds, even a huge one (a sparse gigabyte), is read no
// further than one byte past its size and reported.
TEST_F(ToolBinary, LongerDataFilesAreReportedNotReadToTheEnd) {
  static const struct {
    const char* name;
    bool huge;  // a sparse file of a gigabyte; otherwise the file with one byte more
    const char* fault;
  } cases[] = {
      {"disk.tab", true, "disk.tab: more than the 120320 bytes it must hold"},
      {"comp.dat", true, "comp.dat: more than the 4096 bytes it must hold"},
      {"bisrch.dat", false, "bisrch.dat: more than the 2460 bytes it must hold"},
      {"ram.tab", false, "ram.tab: more than the 8192 bytes it must hold"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "long");
    fs::copy(dir_ / "dict", dir_ / "long");
    if (c.huge) {
      fs::resize_file(dir_ / "long" / c.name, std::uintmax_t{1} << 30);
    } else {
      std::ofstream(dir_ / "long" / c.name, std::ios::binary | std::ios::app) << 'x';
    }
    const BinaryRun v = run_binary(dir_, {"verify", "long"});
    EXPECT_EQ(v.signal, 0) << c.name;
    EXPECT_EQ(v.exit_status, DICT_FAULTS) << c.name << v.err;
    EXPECT_EQ(v.out.substr(0, v.out.find('\n') + 1), std::string(c.fault) + "\n") << v.out;
    const BinaryRun d = run_binary(dir_, {"dump", "long"});
    EXPECT_EQ(d.signal, 0) << c.name;
    EXPECT_EQ(d.exit_status, DICT_TROUBLE) << c.name;
    EXPECT_NE(d.err.find("long breaks the format"), std::string::npos) << d.err;
  }
}

}  // namespace
}  // namespace lexigard
