// Runs lexigard-ispell and its clients as child processes: whole inputs, or a conversation.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lexigard::ispell_testing {

namespace fs = std::filesystem;

const std::string BINARY = LEXIGARD_ISPELL_BINARY;

struct Result {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A folder of its own, removed with everything in it.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lexigard-ispell-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path path;
};

// In the child: the environment changed by `env` ("NAME=VALUE"; "NAME=" unsets NAME), then
// `program` run with `args`.
[[noreturn]] inline void exec_program(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    const std::size_t eq = e.find('=');
    if (eq + 1 == e.size()) {
      unsetenv(e.substr(0, eq).c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  _exit(122);
}

// Runs `program` in `dir` with `input` on its standard input; LEXIGARD_DICT is unset unless
// `env` sets it.
inline Result run_program(const std::string& program, const fs::path& dir,
                          const std::vector<std::string>& args, const std::string& input = "",
                          std::vector<std::string> env = {}) {
  const TempDir streams;
  const fs::path in = streams.path / "in";
  const fs::path out = streams.path / "out";
  const fs::path err = streams.path / "err";
  write_text(in, input);
  env.insert(env.begin(), "LEXIGARD_DICT=");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) _exit(121);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    exec_program(program, args, env);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.out = slurp(out);
  r.err = slurp(err);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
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
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      exec_program(BINARY, args, {"LEXIGARD_DICT="});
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
