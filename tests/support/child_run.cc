// Starts a program in a child process with its folder, streams and user set up.
#include "support/child_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Runs a program in a forked child and collects its output, exit status and peak memory. run_child
// fills in missing output paths, calls start_child, waits, and reads the output files back.
// start_child prepares arguments and environment before the fork; the child then sets up streams,
// user and folder in that order and ends in exec_line. A step that fails there ends the child with
// its own CHILD_ status.
extern char** environ;

namespace lexigard::testing {

namespace {

// Child side: becomes `user` (nobody) when running as root; false when that fails.
bool become(const passwd* user) {
  if (geteuid() != 0) return true;
  if (user == nullptr) return false;
  // Groups go first, because after setuid the process may no longer change them. The last test
  // confirms that root was really given up.
  return setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0 &&
         geteuid() != 0;
}

}  // namespace

ExecLine make_exec_line(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ExecLine line;
  line.args = argv;
  for (char** e = environ; *e != nullptr; ++e) line.environment.emplace_back(*e);
  for (const std::string& change : env) {
    // The name keeps its '=', so changing PATH= leaves PATHEXT= alone. Each change needs an '=':
    // without one the name is empty and matches every variable.
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(line.environment, [&](const std::string& e) { return e.starts_with(name); });
    if (change.size() > name.size()) line.environment.push_back(change);
  }
  // Pointers are taken only once the strings are final, as a growing vector could move them. They
  // survive a move of the ExecLine, but a copy's pointers would still lead to the original's
  // strings.
  for (auto& a : line.args) line.argv.push_back(a.data());
  line.argv.push_back(nullptr);
  for (auto& e : line.environment) line.envp.push_back(e.data());
  line.envp.push_back(nullptr);
  return line;
}

void exec_line(const ExecLine& line) {
  execvpe(line.argv[0], line.argv.data(), line.envp.data());
  // _exit skips the exit handlers and stream buffers inherited from the parent.
  _exit(CHILD_EXEC_FAILED);
}

pid_t start_child(const ChildOptions& options) {
  const ExecLine line = make_exec_line(options.argv, options.env);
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
  // A descriptor of 2 or less is now a standard stream itself and must stay open.
  if (in > 2) close(in);
  if (out > 2) close(out);
  if (err > 2) close(err);
  if (options.close_stdout) close(1);
  if (options.close_stderr) close(2);
  if (options.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
  // The streams are already open, so nobody needs no rights to those files, but does need them to
  // enter the folder.
  if (options.unprivileged && !become(nobody)) _exit(CHILD_USER_FAILED);
  if (chdir(options.dir.c_str()) != 0) _exit(CHILD_DIR_FAILED);
  exec_line(line);
}

ChildResult run_child(ChildOptions options) {
  const TempDir streams;
  if (options.stdout_path.empty()) options.stdout_path = (streams.path / "out").string();
  if (options.stderr_path.empty()) options.stderr_path = (streams.path / "err").string();
  ChildResult r;
  const pid_t pid = start_child(options);
  // After a failed fork the result keeps its status of -1.
  if (pid < 0) return r;
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  r.out = read_file(options.stdout_path);
  r.err = read_file(options.stderr_path);
  // A child killed by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.max_rss_kib = usage.ru_maxrss;
  return r;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lexigard-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern.
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
  if (path.empty()) return;
  // With an error code, remove_all reports a failed removal without throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace lexigard::testing
