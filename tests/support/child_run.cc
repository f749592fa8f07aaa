// Starts a program in a child process with its folder, streams and user set up.
#include "support/child_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lexigard::testing {

namespace {

// Child side: becomes `user` (nobody) when running as root; false when that fails.
bool become(const passwd* user) {
  if (geteuid() != 0) return true;
  if (user == nullptr) return false;
  return setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0 &&
         geteuid() != 0;
}

}  // namespace

pid_t start_child(const ChildOptions& options) {
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Looked up before the fork: the child makes only calls that are safe between fork and exec.
  const passwd* nobody = options.unprivileged ? getpwnam("nobody") : nullptr;
  const pid_t pid = fork();
  if (pid != 0) return pid;

  const int in = open(options.stdin_path.c_str(), O_RDONLY);
  const int out = open(options.stdout_path.c_str(),
                       O_WRONLY | O_CREAT | (options.append_stdout ? O_APPEND : O_TRUNC), 0666);
  const int err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0) _exit(CHILD_STREAMS_FAILED);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (in > 2) close(in);
  if (out > 2) close(out);
  if (err > 2) close(err);
  if (options.close_stdout) close(1);
  if (options.close_stderr) close(2);
  if (options.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
  if (options.unprivileged && !become(nobody)) _exit(CHILD_USER_FAILED);
  if (chdir(options.dir.c_str()) != 0) _exit(CHILD_DIR_FAILED);
  execvp(argv[0], argv.data());
  _exit(CHILD_EXEC_FAILED);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lexigard::testing
