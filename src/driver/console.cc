// The only terminal code: the key wait of the title screen.
#include "driver/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace lexigard {
namespace {

// The terminal being waited on, for the signal handlers.
int tty_fd = -1;
termios saved_settings;
termios wait_settings;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[4];
struct sigaction previous_stop_action;

// Puts the terminal back as it was, then lets the signal do what it would have done.
void on_ending_signal(int signal_number) {
  tcsetattr(tty_fd, TCSANOW, &saved_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Ctrl-Z while waiting: the shell gets its terminal back as it was, and the wait resumes with
// echo off again when the job is continued.
void on_stop_signal(int) {
  const int saved_errno = errno;
  tcsetattr(tty_fd, TCSANOW, &saved_settings);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(SIGTSTP);
  // Continued.
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigaction(SIGTSTP, &action, nullptr);
  tcsetattr(tty_fd, TCSANOW, &wait_settings);
  errno = saved_errno;
}

void wait_on(int fd) {
  if (tcgetattr(fd, &saved_settings) != 0) return;
  wait_settings = saved_settings;
  wait_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  wait_settings.c_cc[VMIN] = 1;
  wait_settings.c_cc[VTIME] = 0;
  tty_fd = fd;

  // A signal that the run was started with ignored (by nohup, or a supervisor) stays ignored.
  bool handled[4] = {};
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_ending_signal;
  for (int i = 0; i < 4; ++i) {
    sigaction(ENDING_SIGNALS[i], nullptr, &previous_actions[i]);
    handled[i] = previous_actions[i].sa_handler != SIG_IGN;
    if (handled[i]) sigaction(ENDING_SIGNALS[i], &action, nullptr);
  }
  sigaction(SIGTSTP, nullptr, &previous_stop_action);
  const bool stop_handled = previous_stop_action.sa_handler != SIG_IGN;
  action.sa_handler = on_stop_signal;
  if (stop_handled) sigaction(SIGTSTP, &action, nullptr);

  if (tcsetattr(fd, TCSANOW, &wait_settings) == 0) {
    char key = 0;
    while (read(fd, &key, 1) < 0 && errno == EINTR) {
    }
    // A key such as an arrow or F5 sends several bytes, of which one has been read: the rest
    // is dropped with the settings put back, rather than reaching the shell as typed text.
    tcsetattr(fd, TCSAFLUSH, &saved_settings);
  }

  if (stop_handled) sigaction(SIGTSTP, &previous_stop_action, nullptr);
  for (int i = 0; i < 4; ++i) {
    if (handled[i]) sigaction(ENDING_SIGNALS[i], &previous_actions[i], nullptr);
  }
  tty_fd = -1;
}

}  // namespace

void wait_for_terminal_key(void*) {
  if (isatty(STDERR_FILENO) == 0) return;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  wait_on(fd);
  close(fd);
}

Console system_console() {
  return Console{stdout,
                 stderr,
                 wait_for_terminal_key,
                 nullptr,
                 open_in_current_directory,
                 nullptr,
                 isatty(STDOUT_FILENO) != 0};
}

}  // namespace lexigard
