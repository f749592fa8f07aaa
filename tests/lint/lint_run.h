// Runs lexigard-lint (and lexigard, to compare) as child processes in folders the tests make.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_run.h"

namespace lexigard::lint_testing {

namespace fs = std::filesystem;

using Result = testing::ChildResult;
using testing::TempDir;
inline constexpr auto& slurp = testing::read_file;
inline constexpr auto& write_text = testing::write_file;

// Runs `program` with `args` in `dir`, standard input from `stdin_path`, with the environment
// changed by `env` (as ChildOptions::env).
inline Result run_program(const std::string& program, const fs::path& dir,
                          const std::vector<std::string>& args,
                          const std::string& stdin_path = "/dev/null",
                          const std::vector<std::string>& env = {}) {
  testing::ChildOptions child;
  child.argv = args;
  child.argv.insert(child.argv.begin(), program);
  child.dir = dir;
  child.stdin_path = stdin_path;
  child.env = env;
  return testing::run_child(child);
}

inline Result run_lint(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& stdin_path = "/dev/null",
                       const std::vector<std::string>& env = {"LEXIGARD_DICT="}) {
  return run_program(LEXIGARD_LINT_BINARY, dir, args, stdin_path, env);
}

}  // namespace lexigard::lint_testing
