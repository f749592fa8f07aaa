// Runs the lexigard binary in a child process and collects its streams, status and memory.
#include "binary_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "support/fixture_dictionary.h"

namespace lexigard::hostile {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in place, so it needs a buffer it may change;
  // path is taken from it afterwards.
  std::string pattern = (fs::temp_directory_path() / "lexigard-hostile-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
  // mkdtemp makes the folder with mode 0700, which would keep a run as nobody out.
  chmod(path.c_str(), 0777);
}

TempDir::~TempDir() {
  // Failures are put into ec rather than thrown, since an exception leaving a destructor would end
  // the whole test program.
  std::error_code ec;
  // A test may have taken permissions away; give them back so that everything can go.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

void write_dictionary(const fs::path& dir) {
  const auto files = testing::make_fixture(
      {""}, {{{"hello", CASE_LOWER}, {"the", CASE_LOWER}, {"world", CASE_LOWER}}});
  testing::write_fixture(dir, files);
  // The modes are set outright, whatever the umask was, so that a run as nobody can read the
  // files.
  for (const char* name : {"bisrch.dat", "comp.dat", "ram.tab", "disk.tab"}) {
    chmod((dir / name).c_str(), 0644);
  }
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  chmod(path.c_str(), 0644);
}

bool under_memcheck() {
  const char* value = std::getenv("LEXIGARD_MEMCHECK");
  // Unset, empty and "0" mean off; other values, even "no", turn memcheck on.
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::vector<std::string> command_line(const std::vector<std::string>& args,
                                      const fs::path& log_dir, const std::string& binary) {
  std::vector<std::string> argv;
  if (under_memcheck()) {
    // valgrind replaces %p with the process id. The "memcheck." prefix must stay the one
    // memcheck_report looks for. Only definite and indirect leaks count as errors.
    argv = {"valgrind",
            "--tool=memcheck",
            "--error-exitcode=" + std::to_string(MEMCHECK_ERROR_STATUS),
            "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect",
            "--track-fds=no",
            "--log-file=" + (log_dir / "memcheck.%p.log").string()};
  }
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const fs::path& unprivileged_binary(const std::string& binary) {
  // Both statics last until the test program exits, so the copies stay usable across tests. Map
  // entries do not move, so a returned reference stays valid when further binaries are added.
  static const TempDir folder;
  static std::map<std::string, fs::path> copies;
  // A new entry starts as an empty path and is filled only when copy and chmod succeed. A failure
  // is therefore remembered too: later calls return "" without another try.
  auto [at, made] = copies.try_emplace(binary);
  if (made) {
    const fs::path path = folder.path / fs::path(binary).filename();
    std::error_code ec;
    fs::copy_file(binary, path, ec);
    if (!ec && chmod(path.c_str(), 0755) == 0) at->second = path;
  }
  return at->second;
}

std::string unprivileged_obstacle(const fs::path& dir) {
  // Without root, permission bits already apply to the run, so no change of user is needed.
  if (geteuid() != 0) return "";
  if (getpwnam("nobody") == nullptr) return "running as root with no user nobody to become";
  if (unprivileged_binary().empty()) return "the binary could not be copied for the user nobody";
  // The copy started as nobody in `dir` without arguments: the usage line, if nobody can
  // reach both.
  RunOptions probe;
  probe.dir = dir;
  probe.unprivileged = true;
  const RunResult r = run_binary(probe);
  // Status 2 alone would not do, as the binary also ends with it on other errors; the usage line
  // shows that it really started.
  if (r.exit_status == 2 && r.out == "USAGE - lexigard <input file>\n") return "";
  if (r.exit_status == testing::CHILD_DIR_FAILED) return "nobody cannot enter " + dir.string();
  if (r.exit_status == testing::CHILD_EXEC_FAILED) {
    return "nobody cannot start " + unprivileged_binary().string();
  }
  return "a run as nobody ended with status " + std::to_string(r.exit_status) + " and output '" +
         r.out + "'";
}

int wait_with_deadline(pid_t pid, double seconds, bool* hung, struct rusage* usage) {
  // The steady clock keeps a change of the system time from shortening or stretching the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  *hung = false;
  int status = 0;
  for (;;) {
    // With WNOHANG the call returns 0 while the child still runs, which falls through to the
    // deadline check. Asking first means that a child already finished is never reported as hung.
    const pid_t done = wait4(pid, &status, WNOHANG, usage);
    if (done == pid) return status;
    // Waiting cannot succeed any more, for example because pid is no child of this process.
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      *hung = true;
      // SIGKILL cannot be caught, so the blocking wait that follows reaps the child and fills in
      // usage. The status then normally names SIGKILL, so a hung run has its signal set as well.
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, usage);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string memcheck_report(const fs::path& log_dir) {
  if (!under_memcheck()) return "";
  std::string report;
  int logs = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(log_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("memcheck.", 0) != 0) continue;
    ++logs;
    const std::string text = read_file(entry.path());
    // A log without this summary counts as a failure too, such as one cut short when the run was
    // killed. The space before the 0 keeps "10 errors" from matching.
    if (text.find("ERROR SUMMARY: 0 errors") == std::string::npos) report += text;
    fs::remove(entry.path(), ec);  // each run is judged by its own report
  }
  // No log at all must not pass for a run without errors.
  return logs == 0 ? "valgrind wrote no report" : report;
}

pid_t start_binary(const RunOptions& options) {
  testing::ChildOptions child;
  child.argv = command_line(options.args, options.dir,
                            options.unprivileged && geteuid() == 0
                                ? unprivileged_binary(options.binary).string()
                                : options.binary);
  child.dir = options.dir;
  child.stdin_path = options.stdin_path;
  // The default has to be the file finish_binary reads. With a stdout_path of its own, the run's
  // output does not reach RunResult::out.
  child.stdout_path =
      options.stdout_path.empty() ? (options.dir / ".stdout").string() : options.stdout_path;
  child.stderr_path = (options.dir / ".stderr").string();
  child.append_stdout = options.append_stdout;
  child.ignore_sigpipe = options.ignore_sigpipe;
  child.close_stdout = options.close_stdout;
  child.close_stderr = options.close_stderr;
  child.unprivileged = options.unprivileged;
  return testing::start_child(child);
}

void run_into_head(const fs::path& dir, RunOptions options, HeadRun* run) {
  const fs::path in = dir / "in";
  const fs::path out = dir / "out";
  ASSERT_EQ(mkfifo(in.c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    // Unknown words without end, until the run has gone.
    signal(SIGPIPE, SIG_DFL);
    // Opening a FIFO for writing blocks until a reader opens it, here the run with its standard
    // input.
    const int fd = open(in.c_str(), O_WRONLY);
    // Filled with whole lines, 10923 of them or 65538 bytes, so that one write never joins its
    // last word to the first of the next.
    std::string words;
    while (words.size() < 65536) words += "qwrtp\n";
    while (fd >= 0 && write(fd, words.data(), words.size()) > 0) {
    }
    // _exit skips the destructors of static objects, which in this forked copy would remove
    // folders the parent still uses.
    _exit(0);
  }
  options.stdin_path = in.string();
  options.stdout_path = out.string();
  options.ignore_sigpipe = true;
  options.timeout_seconds = under_memcheck() ? 120 : 30;
  const pid_t child = start_binary(options);
  // One line read, as head -1 does, and the reader is gone.
  const int reader = open(out.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string line;
  // Single-byte reads take nothing beyond the newline; end of file or an error also ends the loop,
  // leaving a partial or empty line.
  for (char c = 0; line.find('\n') == std::string::npos && read(reader, &c, 1) == 1;) line += c;
  close(reader);
  run->first_line = line;
  run->result = finish_binary(child, options);
  // The writer may still be blocked in open if the run never opened its input. If it has already
  // ended, its id stays reserved until the waitpid below, so the signal cannot hit another
  // process.
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

RunResult finish_binary(pid_t pid, const RunOptions& options) {
  const fs::path out_path = options.dir / ".stdout";
  const fs::path err_path = options.dir / ".stderr";
  RunResult result;
  struct rusage usage = {};
  const int status = wait_with_deadline(pid, options.timeout_seconds, &result.hung, &usage);
  // At most one of these two applies; the other field keeps its default, -1 for the status or 0
  // for the signal.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  // The files are read only after the wait, when the child can no longer add to them.
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  result.memcheck = memcheck_report(options.dir);
  return result;
}

RunResult run_binary(const RunOptions& options) {
  return finish_binary(start_binary(options), options);
}

bool ends_with_statistics(const std::string& err, unsigned long long words,
                          unsigned long long errors) {
  const std::string counts =
      std::to_string(words) + " words processed, " + std::to_string(errors) + " errors\n";
  // The last occurrence is taken, as other messages may precede the statistics.
  const std::size_t at = err.rfind(counts);
  if (at == std::string::npos) return false;
  const std::string rest = err.substr(at + counts.size());
  const std::string tail = " seconds required for processing\n";
  // The <= demands at least one character before the tail, so a line without a number is refused.
  // For "0 seconds required for processing\n" the part left over is "0".
  if (rest.size() <= tail.size() || rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string seconds = rest.substr(0, rest.size() - tail.size());
  return seconds.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace lexigard::hostile
