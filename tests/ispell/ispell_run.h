// Runs lexigard-ispell and its clients as child processes: whole inputs, or a conversation.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_run.h"

namespace lexigard::ispell_testing {

namespace fs = std::filesystem;

using Result = testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string BINARY = LEXIGARD_ISPELL_BINARY;

// Runs `program` in `dir` with `input` on its standard input; LEXIGARD_DICT is unset unless
// `env` sets it (as ChildOptions::env).
inline Result run_program(const std::string& program, const fs::path& dir,
                          const std::vector<std::string>& args, const std::string& input = "",
                          std::vector<std::string> env = {}) {
  const TempDir streams;
  const fs::path in = streams.path / "in";
  write_file(in, input);
  testing::ChildOptions child;
  child.argv = args;
  child.argv.insert(child.argv.begin(), program);
  child.dir = dir;
  child.stdin_path = in.string();
  child.env = std::move(env);
  child.env.insert(child.env.begin(), "LEXIGARD_DICT=");
  return testing::run_child(child);
}

inline Result run_ispell(const std::vector<std::string>& args, const std::string& input = "",
                         const fs::path& dir = "/") {
  return run_program(BINARY, dir, args, input);
}

// lexigard-ispell -a on pipes, spoken to as a client speaks: a line sent, its answers read
// before the next is sent.
class Conversation {
 public:
  explicit Conversation(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), BINARY);
    const testing::ExecLine line = testing::make_exec_line(argv, {"LEXIGARD_DICT="});
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      testing::exec_line(line);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
  }
  ~Conversation() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // The output up to and with the first `marker` after what was read before; what came by then
  // when it does not come within five seconds.
  std::string read_until(const std::string& marker) {
    for (;;) {
      const std::size_t at = pending_.find(marker);
      if (at != std::string::npos) {
        std::string got = pending_.substr(0, at + marker.size());
        pending_.erase(0, at + marker.size());
        return got;
      }
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::string got = pending_;
    pending_.clear();
    return got;
  }

  // Closes the input and gives back what was still written and the exit status.
  Result finish() {
    close(to_);
    to_ = -1;
    Result r;
    r.out = read_until(std::string(1, '\0') + "never");
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool finished_ = false;
  std::string pending_;
};

}  // namespace lexigard::ispell_testing
