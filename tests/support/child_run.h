// Starts a program in a child process with its folder, its three streams and its user set up,
// as the whole-binary tests run lexigard.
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
};

// Exit statuses of a child that failed before the program started.
inline constexpr int CHILD_STREAMS_FAILED = 120;  // a stream could not be opened
inline constexpr int CHILD_USER_FAILED = 121;     // nobody could not be become
inline constexpr int CHILD_DIR_FAILED = 122;      // the folder could not be entered
inline constexpr int CHILD_EXEC_FAILED = 123;     // the program could not be started

// Forks and starts the program; the child's id, or -1 when fork fails. The caller waits.
pid_t start_child(const ChildOptions& options);

// The whole content of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace lexigard::testing
