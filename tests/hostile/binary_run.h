// Runs the lexigard binary as a child process under conditions a test sets up: its folder,
// its streams, its user, a pseudo-terminal, valgrind around it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lexigard::hostile {

namespace fs = std::filesystem;

// What the title screen and the loading write to standard error before the words.
extern const std::string TITLE;
extern const std::string PROMPT;  // the last line of the title screen, without a newline

// A folder of its own under the system's temporary folder, removed with everything in it.
// Open to every user, so that a run as an unprivileged user can work in it.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path path;
};

// Writes the small dictionary of the hostile tests into `dir`: it knows "hello", "the" and
// "world", in lower case.
void write_dictionary(const fs::path& dir);

std::string read_file(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);

// True when the tests run the binary under valgrind's memcheck (LEXIGARD_MEMCHECK is set).
bool under_memcheck();

// The command line that runs the binary with `args`: valgrind's first under memcheck, with its
// report going to a file in `log_dir`.
std::vector<std::string> command_line(const std::vector<std::string>& args,
                                      const fs::path& log_dir);

// Child side: drops to the unprivileged user "nobody" when running as root. False when that
// user does not exist or the change fails.
bool drop_privileges();
// True when a run can be made under a user who lacks permissions (not root, or root able to
// become nobody).
bool can_run_unprivileged();

// Where the child's three streams come from and go to.
struct RunOptions {
  fs::path dir;                          // the current folder of the run
  std::vector<std::string> args;         // arguments after the program name
  std::string stdin_path = "/dev/null";  // standard input
  std::string stdout_path;               // standard output; "" for a file the result reads
  bool close_stdout = false;             // start with standard output closed
  bool close_stderr = false;             // start with standard error closed
  bool unprivileged = false;             // run as nobody when root
  double timeout_seconds = 120;          // killed and reported as hung after this
};

struct RunResult {
  std::string out;       // standard output
  std::string err;       // standard error
  int exit_status = -1;  // the status, when the run exited
  int signal = 0;        // the signal that ended it, when one did
  bool hung = false;     // killed after the timeout
  long max_rss_kib = 0;  // peak resident memory
  std::string memcheck;  // valgrind's report when it found errors
};

// Runs the binary to its end and collects what it wrote.
RunResult run_binary(const RunOptions& options);
// The same in two halves, for a test that works beside the run: start_binary returns the
// child's id, finish_binary waits for it (with the options' timeout) and collects.
pid_t start_binary(const RunOptions& options);
RunResult finish_binary(pid_t pid, const RunOptions& options);

// Waits for a child with a deadline; kills it when the deadline passes. Returns the wait
// status, with *hung set when it had to be killed; *usage gets its resource use.
int wait_with_deadline(pid_t pid, double seconds, bool* hung, struct rusage* usage);

// The report of valgrind runs in `log_dir` that found errors, or "" when there are none.
std::string memcheck_report(const fs::path& log_dir);

// Exit code valgrind gives a run in which it found errors.
inline constexpr int MEMCHECK_ERROR_STATUS = 99;

// The statistics lines of a completed run: "<words> words processed, <errors> errors\n" and a
// seconds line. True when `err` ends with them (any number of seconds).
bool ends_with_statistics(const std::string& err, unsigned long long words,
                          unsigned long long errors);

}  // namespace lexigard::hostile
