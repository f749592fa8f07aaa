// The files a lint run checks: its paths, folders walked, and lists of paths.
#pragma once

#include <string>
#include <vector>

namespace lexigard {

// One text to check, or a message for a path that cannot be.
struct LintInput {
  std::string path;  // as shown in findings; "-" or --stdin-name for standard input
  bool standard_input = false;
  std::string error;  // why the path cannot be checked; empty when it can
};

// True for the names a folder walk checks: *.md, *.markdown, *.txt and *.rst.
bool is_document_name(const std::string& name);

// Appends the texts a path stands for: a file; a folder walked for document names in byte
// order of the names, skipping names that begin with a dot, not following symbolic links to
// folders (so a loop of them ends); "-" standard input, shown as `stdin_name`.
void expand_path(const std::string& path, const std::string& stdin_name,
                 std::vector<LintInput>* inputs);

// The paths of a list, one per line (a final carriage return dropped, blank lines skipped).
std::vector<std::string> read_path_list(const std::string& text);

}  // namespace lexigard
