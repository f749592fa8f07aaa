// The lint run: options, the dictionaries and word lists, the files, the findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lexigard {

// Exit statuses of a lint run.
enum LintStatus : int {
  LINT_CLEAN = 0,     // every word known
  LINT_FINDINGS = 1,  // unknown words found
  LINT_TROUBLE = 2,   // a bad command line, an unreadable path, a bad dictionary or word list
};

// How a text is read.
enum LintMode : int { MODE_AUTO = 0, MODE_TEXT, MODE_MARKDOWN };

// How findings are written.
enum LintFormat : int { FORMAT_LINE = 0, FORMAT_GITHUB, FORMAT_WORDS };

// Runs lexigard-lint with its command line; findings go to standard output, every message to
// standard error. Returns the exit status.
int run_lint(int argc, char** argv);

// Writes a path as the line format shows it: backslashes and control characters escaped
// (\\, \n, \t, \r, \xNN), so that one finding stays on one line.
void append_line_path(std::string* out, const std::string& path);

// Appends a value of a GitHub workflow command: % CR LF escaped, and in a property also : and ,.
void append_github_value(std::string* out, const std::string& value, bool property);

}  // namespace lexigard
