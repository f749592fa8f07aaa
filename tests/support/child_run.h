// Starts a program in a child process with its folder, its three streams, its environment and
// its user set up, as the whole-binary tests run the programs; and the files and folders they use.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lexigard::testing {

struct ChildOptions {
  std::vector<std::string> argv;         // the program (looked up in PATH without a slash), args
  std::filesystem::path dir;             // the child's current folder
  std::string stdin_path = "/dev/null";  // standard input
  std::string stdout_path;               // standard output, created or emptied
  bool append_stdout = false;            // standard output appended to, as by >>
  std::string stderr_path;               // standard error, created or emptied
  bool close_stdout = false;             // start with standard output closed
  bool close_stderr = false;             // start with standard error closed
  bool unprivileged = false;             // become the user nobody when root, after the streams
  bool ignore_sigpipe = false;           // start with SIGPIPE ignored
  std::vector<std::string> env;          // "NAME=VALUE" sets NAME, "NAME=" unsets it
};

// What a program run to its end left: its two output streams and how it ended (the exit status,
// or 128 and the signal), with the most memory it held.
struct ChildResult {
  std::string out;
  std::string err;
  int status = -1;
  long max_rss_kib = 0;
};

// A program's arguments and environment as exec takes them, made before a fork so that the
// child only has to start it.
struct ExecLine {
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// Exit statuses of a child that failed before the program started.
inline constexpr int CHILD_STREAMS_FAILED = 120;  // a stream could not be opened
inline constexpr int CHILD_USER_FAILED = 121;     // nobody could not be become
inline constexpr int CHILD_DIR_FAILED = 122;      // the folder could not be entered
inline constexpr int CHILD_EXEC_FAILED = 123;     // the program could not be started

// Forks and starts the program; the child's id, or -1 when fork fails. The caller waits.
pid_t start_child(const ChildOptions& options);

// Runs the program to its end. Its output streams go to a folder of their own when
// `stdout_path` or `stderr_path` is empty.
ChildResult run_child(ChildOptions options);

// `argv` with this process's environment changed by `env` (as ChildOptions::env).
ExecLine make_exec_line(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Child side: starts the line's program (looked up in this process's PATH without a slash); exits
// with CHILD_EXEC_FAILED when it cannot.
[[noreturn]] void exec_line(const ExecLine& line);

// The whole content of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `text` as the whole content of a file.
void write_file(const std::filesystem::path& path, const std::string& text);

// A folder of its own under the temporary folder, removed with everything in it; `path` is
// empty when it could not be made.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace lexigard::testing
