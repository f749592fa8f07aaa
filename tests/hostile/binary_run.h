// Runs the lexigard binary as a child process under conditions a test sets up: its folder,
// its streams, its user, a pseudo-terminal, valgrind around it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/title_screen.h"

namespace lexigard::hostile {

namespace fs = std::filesystem;

using testing::PROMPT;
using testing::read_file;
using testing::TITLE;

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

void write_text(const fs::path& path, const std::string& text);

// True when the tests run the binary under valgrind's memcheck (LEXIGARD_MEMCHECK is set).
bool under_memcheck();

// The command line that runs `binary` (the one built, by default) with `args`: valgrind's first
// under memcheck, with its report going to a file in `log_dir`.
std::vector<std::string> command_line(const std::vector<std::string>& args,
                                      const fs::path& log_dir,
                                      const std::string& binary = LEXIGARD_BINARY);

// The binary that a run as nobody starts: a copy of `binary` in a folder of its own under the
// system's temporary folder, since the build tree may lie where nobody cannot reach (a home
// folder of mode 700). Made at the first call for each binary; "" when it cannot be made.
const fs::path& unprivileged_binary(const std::string& binary = LEXIGARD_BINARY);

// Why a run as a user who lacks permissions cannot be made in `dir`, or "" when it can: not
// root, or root able to become nobody, who can then start the copy of the binary in `dir`.
std::string unprivileged_obstacle(const fs::path& dir);

// Where the child's three streams come from and go to.
struct RunOptions {
  std::string binary = LEXIGARD_BINARY;  // the program run
  fs::path dir;                          // the current folder of the run
  std::vector<std::string> args;         // arguments after the program name
  std::string stdin_path = "/dev/null";  // standard input
  std::string stdout_path;               // standard output; "" for a file the result reads
  bool append_stdout = false;            // standard output appended to, as by >>
  bool ignore_sigpipe = false;           // start with SIGPIPE ignored
  bool close_stdout = false;             // start with standard output closed
  bool close_stderr = false;             // start with standard error closed
  bool unprivileged = false;             // run unprivileged_binary() as nobody when root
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

// What a run gave under `yes qwrtp | program | head -1` with SIGPIPE ignored.
struct HeadRun {
  std::string first_line;  // what the reader read: up to the first newline
  RunResult result;
};

// Runs `options` (its program, folder and arguments) with standard input an endless stream of
// "qwrtp" lines through a FIFO in `dir`, and standard output a FIFO read up to its first line
// and then closed; SIGPIPE ignored. The streams and timeout of `options` are set here. Fails
// the test (fatally) where the FIFOs cannot be made or the output cannot be opened.
void run_into_head(const fs::path& dir, RunOptions options, HeadRun* run);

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
