// The files a lint run checks: its paths, folders walked, and lists of paths.
#include "lint/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lexigard {
namespace {

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  // The size test comes first so that s.size() - n cannot wrap when the name is shorter than the
  // tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void walk(const std::string& folder, std::vector<LintInput>* inputs) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    // An unreadable folder becomes an entry with its error, and the walk of its siblings goes on.
    inputs->push_back({folder, false, std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  // Closed before the recursion below, so a deep tree does not hold one open handle per level.
  closedir(dir);
  // readdir promises no order; sorting makes that of the inputs repeatable.
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.ends_with("/") ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat st = {};
    // A symbolic link is not followed into a folder, so a loop of links cannot hold the walk.
    if (lstat(path.c_str(), &st) != 0) continue;  // gone since the folder was read
    // Folders are tested before the name filter, so they are entered whatever their names end
    // with.
    if (S_ISDIR(st.st_mode)) {
      walk(path, inputs);
      continue;
    }
    if (!is_document_name(name)) continue;
    // For a link, stat replaces st with the target's data: a dangling link or one to a folder is
    // dropped without a message.
    if (S_ISLNK(st.st_mode) && (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) inputs->push_back({path, false, ""});
  }
}

}  // namespace

bool is_document_name(const std::string& name) {
  return ends_with(name, ".md") || ends_with(name, ".markdown") || ends_with(name, ".txt") ||
         ends_with(name, ".rst");
}

void expand_path(const std::string& path, const std::string& stdin_name,
                 std::vector<LintInput>* inputs) {
  if (path == "-") {
    inputs->push_back({stdin_name, true, ""});
    return;
  }
  struct stat st = {};
  // Unlike the walk, this follows links, so a link to a folder given as a path is walked.
  if (stat(path.c_str(), &st) != 0) {
    inputs->push_back({path, false, std::strerror(errno)});
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    walk(path, inputs);
    return;
  }
  // No name filter here: a path given outright is taken whatever its ending.
  inputs->push_back({path, false, ""});
}

std::vector<std::string> read_path_list(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
    // Steps past the line feed; after an unended last line this is size + 1, which ends the loop.
    // "a\r\n\nb" gives "a" and "b".
    start = end + 1;
  }
  return paths;
}

}  // namespace lexigard
