// The key wait of the title screen on a real pseudo-terminal: it blocks without using the
// processor, goes on at a key, and leaves the terminal as it found it, also when a signal
// ends the wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "binary_run.h"

namespace lexigard::hostile {
namespace {

using std::chrono::milliseconds;

enum TerminalMode : int {
  CONTROLLING,      // the terminal is the run's controlling terminal and its standard error
  NOT_CONTROLLING,  // standard error is the terminal, but the run has no controlling terminal
  ERR_TO_FILE,      // the run has the controlling terminal, standard error goes to a file
  JOB_CONTROL,      // as CONTROLLING, but the run is a job in the foreground of a session
                    // whose leader waits for it as a shell does, so that it can be stopped
};

// A run of the binary with a pseudo-terminal, whose both ends the test keeps.
struct TerminalRun {
  // `ignored`: signals the run is started with ignored, as by nohup or a supervisor.
  TerminalRun(TerminalMode mode, const std::vector<std::string>& args,
              const std::vector<int>& ignored = {}) {
    write_dictionary(dir.path);
    write_text(dir.path / "text", "hello xyzzy world\n");
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    tcgetattr(slave, &before);
    const std::vector<std::string> strings = command_line(args, dir.path);
    std::vector<char*> argv;
    for (const auto& a : strings) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out_path = (dir.path / ".stdout").string();
    const std::string err_path = (dir.path / ".stderr").string();
    if (mode == JOB_CONTROL && pipe(job_pipe) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      setsid();
      if (mode != NOT_CONTROLLING && ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err =
          mode == ERR_TO_FILE ? open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666) : slave;
      if (in < 0 || out < 0 || err < 0) _exit(121);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      close(master);
      if (slave > 2) close(slave);
      for (const int signal_number : ignored) signal(signal_number, SIG_IGN);
      const struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (chdir(dir.path.c_str()) != 0) _exit(122);
      if (mode == JOB_CONTROL) run_as_job(argv.data(), job_pipe[1]);
      execvp(argv[0], argv.data());
      _exit(123);
    }
    if (mode == JOB_CONTROL) {
      close(job_pipe[1]);
      if (read(job_pipe[0], &job, sizeof job) != sizeof job) job = -1;
      close(job_pipe[0]);
    } else {
      job = pid;
    }
  }

  // In the session leader: starts the run in a process group of its own in the foreground,
  // tells the test its id, and ends as the run ends.
  [[noreturn]] static void run_as_job(char** argv, int tell) {
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDERR_FILENO, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      execvp(argv[0], argv);
      _exit(123);
    }
    setpgid(child, child);
    if (write(tell, &child, sizeof child) != sizeof child) _exit(124);
    close(tell);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }

  ~TerminalRun() {
    if (pid > 0 && !waited) {
      if (job > 0) kill(job, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
  }

  // Reads what the run shows until `text` has appeared; false after the timeout.
  bool read_until(const std::string& text, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (screen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }

  // Reads what is there within `ms` milliseconds.
  void drain(int ms) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) return;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) screen.append(buffer, static_cast<std::size_t>(n));
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the end of the run, reading the screen meanwhile; the wait status.
  int finish(double seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        hung = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      drain(10);
    }
    waited = true;
    // The terminal hands on what the run wrote in pieces, some of them after the run ended:
    // read until nothing more comes.
    for (std::size_t seen = std::string::npos; seen != screen.size();) {
      seen = screen.size();
      drain(100);
    }
    return status;
  }

  termios now() const {
    termios t = {};
    tcgetattr(slave, &t);
    return t;
  }

  std::string out() const { return read_file(dir.path / ".stdout"); }

  TempDir dir;
  int master = -1;
  int slave = -1;
  pid_t pid = -1;  // the process the test started
  pid_t job = -1;  // the binary's process: pid itself, or its child under JOB_CONTROL
  int job_pipe[2] = {-1, -1};
  bool waited = false;
  bool hung = false;
  termios before = {};
  std::string screen;  // everything the run wrote to the terminal
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Processor time the process has used, in clock ticks, and its state letter.
bool cpu_ticks(pid_t pid, long* ticks, char* state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return false;
  std::istringstream fields(line.substr(close_paren + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  if (values.size() < 13) return false;
  *state = values[0][0];                                   // field 3
  *ticks = std::stol(values[11]) + std::stol(values[12]);  // fields 14 and 15
  return true;
}

// Checks the run is in the key wait: the prompt is shown, the terminal has echo and line
// buffering off (signals still on), and the process sleeps.
void expect_waiting(TerminalRun* run) {
  ASSERT_TRUE(run->read_until(PROMPT)) << run->screen;
  // Settle: under valgrind the settings are made a little after the prompt.
  for (int i = 0; i < 200 && (run->now().c_lflag & ECHO) != 0; ++i) run->drain(10);
  const termios waiting = run->now();
  EXPECT_EQ(waiting.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(waiting.c_lflag & ISIG, 0u);
  EXPECT_EQ(run->screen.find("Initializing"), std::string::npos);
}

TEST(HostileTerminal, WaitsAsleepAndGoesOnAtAKey) {
  TerminalRun run(CONTROLLING, {"text"});
  expect_waiting(&run);
  long ticks_before = 0;
  long ticks_after = 0;
  char state = '?';
  ASSERT_TRUE(cpu_ticks(run.job, &ticks_before, &state));
  run.drain(1000);
  ASSERT_TRUE(cpu_ticks(run.job, &ticks_after, &state));
  EXPECT_LE(ticks_after - ticks_before, 2) << "the wait used the processor";
  EXPECT_EQ(state, 'S');
  EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "the run did not wait for a key";
  EXPECT_EQ(run.screen.find("Initializing"), std::string::npos);

  run.type("#");
  const int status = run.finish();
  EXPECT_FALSE(run.hung);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), MEMCHECK_ERROR_STATUS) << memcheck_report(run.dir.path);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(run.out(), "xyzzy\n");
  EXPECT_NE(run.screen.find("Initializing dictionary.\r\nStarting spellcheck\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("3 words processed, 1 errors\r\n"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find('#'), std::string::npos) << "the key was echoed";
  EXPECT_NE(run.screen.find(PROMPT + "\r\n\r\n"), std::string::npos) << run.screen;
  EXPECT_TRUE(same_settings(run.now(), run.before));
}

TEST(HostileTerminal, SignalDuringTheWaitRestoresTheTerminal) {
  static const struct {
    const char* name;
    const char* typed;  // keys typed at the terminal, or nullptr
    int sent;           // signal sent with kill, or 0
    int ends_by;        // the signal that ends the run
  } cases[] = {
      {"Ctrl-C", "\x03", 0, SIGINT},
      {"Ctrl-backslash", "\x1c", 0, SIGQUIT},
      {"SIGTERM", nullptr, SIGTERM, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(CONTROLLING, {"text"});
    expect_waiting(&run);
    if (c.typed != nullptr) run.type(c.typed);
    if (c.sent != 0) kill(run.job, c.sent);
    const int status = run.finish();
    EXPECT_FALSE(run.hung);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.ends_by);
    EXPECT_TRUE(same_settings(run.now(), run.before)) << "the terminal was left changed";
    EXPECT_EQ(run.out(), "");
  }
}

// A signal ignored when the run starts stays ignored through the wait: the run goes on at a
// key as if nothing had come.
TEST(HostileTerminal, SignalIgnoredAtStartStaysIgnored) {
  static const struct {
    const char* name;
    int ignored;
    const char* typed;  // keys typed at the terminal, or nullptr
    int sent;           // signal sent with kill, or 0
  } cases[] = {
      {"Ctrl-C", SIGINT, "\x03", 0},
      {"Ctrl-backslash", SIGQUIT, "\x1c", 0},
      {"SIGTERM", SIGTERM, nullptr, SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(CONTROLLING, {"text"}, {c.ignored});
    expect_waiting(&run);
    if (c.typed != nullptr) run.type(c.typed);
    if (c.sent != 0) kill(run.job, c.sent);
    run.drain(500);
    int status = 0;
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.waited = true;
      ADD_FAILURE() << "the signal ended the wait, status " << status;
      continue;
    }
    run.type("#");
    status = run.finish();
    EXPECT_FALSE(run.hung);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.out(), "xyzzy\n");
    EXPECT_TRUE(same_settings(run.now(), run.before));
  }
}

// A key that sends several bytes goes on as one key: the bytes behind the first are dropped
// with the terminal's settings, rather than reaching the shell as typed text.
TEST(HostileTerminal, RestOfAKeyIsDropped) {
  static const struct {
    const char* name;
    const char* bytes;
  } keys[] = {
      {"Up arrow", "\x1b[A"},
      {"F5", "\x1b[15~"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    TerminalRun run(CONTROLLING, {"text"});
    expect_waiting(&run);
    run.type(key.bytes);
    const int status = run.finish();
    EXPECT_FALSE(run.hung);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.out(), "xyzzy\n");
    EXPECT_TRUE(same_settings(run.now(), run.before));
    // What the shell would read next: the line ended here, and nothing of the key before it.
    run.type("\n");
    std::string pending;
    pollfd p = {run.slave, POLLIN, 0};
    while (pending.find('\n') == std::string::npos && poll(&p, 1, 2000) > 0) {
      char buffer[64];
      const ssize_t n = read(run.slave, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(pending, "\n");
  }
}

// Stopped with Ctrl-Z while it waits, the run hands the terminal back as it found it; continued,
// it takes up the wait again, with echo off, and goes on at a key.
TEST(HostileTerminal, StoppedAndContinuedDuringTheWait) {
  if (under_memcheck()) {
    GTEST_SKIP() << "valgrind does not stop the program it runs on SIGTSTP";
  }
  TerminalRun run(JOB_CONTROL, {"text"});
  ASSERT_GT(run.job, 0);
  expect_waiting(&run);
  run.type("\x1a");
  long ticks = 0;
  char state = '?';
  for (int i = 0; i < 500 && cpu_ticks(run.job, &ticks, &state) && state != 'T'; ++i) run.drain(10);
  ASSERT_EQ(state, 'T') << "Ctrl-Z did not stop the run";
  EXPECT_TRUE(same_settings(run.now(), run.before))
      << "the terminal was left changed while stopped";

  kill(run.job, SIGCONT);
  for (int i = 0; i < 500 && (run.now().c_lflag & ECHO) != 0; ++i) run.drain(10);
  EXPECT_EQ(run.now().c_lflag & (ECHO | ICANON), 0u) << "the wait was not taken up again";
  EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "the run did not wait again";

  run.type("#");
  const int status = run.finish();
  EXPECT_FALSE(run.hung);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(run.out(), "xyzzy\n");
  EXPECT_TRUE(same_settings(run.now(), run.before));
}

// Nobody can answer: the run goes on without a key.
TEST(HostileTerminal, NoWaitWhenNoOneCanAnswer) {
  for (const TerminalMode mode : {NOT_CONTROLLING, ERR_TO_FILE}) {
    SCOPED_TRACE(mode == NOT_CONTROLLING ? "no controlling terminal" : "standard error a file");
    TerminalRun run(mode, {"text"});
    const int status = run.finish(60);
    EXPECT_FALSE(run.hung) << "the run waited for a key";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.out(), "xyzzy\n");
    EXPECT_TRUE(same_settings(run.now(), run.before));
  }
}

// The input is open before the title screen: what happens to its name while the run waits
// does not matter, what happens to its bytes does.
TEST(HostileTerminal, InputChangedDuringTheWait) {
  static const struct {
    const char* name;
    void (*change)(const fs::path& text);
    std::string out;
    int words;
    int exit_status;
  } cases[] = {
      {"removed", [](const fs::path& text) { fs::remove(text); }, "xyzzy\n", 3, 1},
      {"replaced",
       [](const fs::path& text) {
         write_text(text.string() + ".new", "other words entirely\n");
         fs::rename(text.string() + ".new", text);
       },
       "xyzzy\n", 3, 1},
      {"emptied", [](const fs::path& text) { fs::resize_file(text, 0); }, "", 0, 0},
      {"cut short", [](const fs::path& text) { fs::resize_file(text, 8); }, "xy\n", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(CONTROLLING, {"text"});
    expect_waiting(&run);
    c.change(run.dir.path / "text");
    run.type(" ");
    const int status = run.finish();
    EXPECT_FALSE(run.hung);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), MEMCHECK_ERROR_STATUS) << memcheck_report(run.dir.path);
    EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    EXPECT_EQ(run.out(), c.out);
    EXPECT_NE(run.screen.find(std::to_string(c.words) + " words processed"), std::string::npos)
        << run.screen;
  }
}

}  // namespace
}  // namespace lexigard::hostile
