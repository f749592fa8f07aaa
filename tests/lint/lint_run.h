// Runs lexigard-lint (and lexigard, to compare) as child processes in folders the tests make.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lexigard::lint_testing {

namespace fs = std::filesystem;

struct Result {
  std::string out;
  std::string err;
  int status = -1;
  long max_rss_kib = 0;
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
    std::string pattern = (fs::temp_directory_path() / "lexigard-lint-XXXXXX").string();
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

// Runs `program` with `args` in `dir`, standard input from `stdin_path`, with the environment
// variables `env` ("NAME=VALUE"; "NAME=" with nothing after unsets NAME) changed.
inline Result run_program(const std::string& program, const fs::path& dir,
                          const std::vector<std::string>& args,
                          const std::string& stdin_path = "/dev/null",
                          const std::vector<std::string>& env = {}) {
  char name[] = "/tmp/lexigard-lint-run-XXXXXX";
  if (mkdtemp(name) == nullptr) return {};
  const fs::path streams = name;
  const fs::path out = streams / "out";
  const fs::path err = streams / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const std::string& e : env) {
      const std::size_t eq = e.find('=');
      if (eq + 1 == e.size()) {
        unsetenv(e.substr(0, eq).c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    const int in = open(stdin_path.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(121);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  Result r;
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove_all(streams);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.max_rss_kib = usage.ru_maxrss;
  return r;
}

inline Result run_lint(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& stdin_path = "/dev/null",
                       const std::vector<std::string>& env = {"LEXIGARD_DICT="}) {
  return run_program(LEXIGARD_LINT_BINARY, dir, args, stdin_path, env);
}

}  // namespace lexigard::lint_testing
