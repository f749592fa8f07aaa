// The dictionaries of a front end: where they are found, loading them, and asking them all.
#include "frontend/dictionary_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "verdict/verdict.h"

namespace lexigard {
namespace {

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// counts as no folder.
bool is_folder(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of a path: everything before its last slash.
std::string folder_of(const std::string& path) {
  // "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a bare "x" gives ".", so the result is
  // never empty for these and a further "/.." can be appended.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string running_program() {
  std::array<char, 4096> path;
  // readlink writes no terminating NUL, so the string is built from the count it returns.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  return std::string(path.data(), static_cast<std::size_t>(n));
}

std::vector<std::string> bundled_dictionary_folders(const std::string& executable) {
  if (executable.empty()) return {};
  const std::string bin = folder_of(executable);
  // The first base that holds the main dictionary decides: the extra one is then looked for only
  // beside it, so the two are never taken from different places.
  for (const std::string& base : {bin + "/../share/lexigard/", bin + "/../"}) {
    if (!is_folder(base + BUNDLED_MAIN)) continue;
    std::vector<std::string> folders = {base + BUNDLED_MAIN};
    if (is_folder(base + BUNDLED_EXTRA)) folders.push_back(base + BUNDLED_EXTRA);
    return folders;
  }
  return {};
}

std::vector<std::string> dictionary_folders(const std::vector<std::string>& options,
                                            const char* variable, std::string* message) {
  if (!options.empty()) return options;
  std::vector<std::string> folders;
  if (variable != nullptr) {
    const std::string value(variable);
    std::size_t start = 0;
    // "a::b" has size 4: the passes start at 0, 2 and 3, the empty piece at 2 is dropped, and
    // start becomes 5, which ends the loop. A value of only colons names no folder and falls
    // through to the bundled ones.
    while (start <= value.size()) {
      std::size_t end = value.find(':', start);
      if (end == std::string::npos) end = value.size();
      if (end > start) folders.push_back(value.substr(start, end - start));
      start = end + 1;
    }
    if (!folders.empty()) return folders;
  }
  const std::string program = running_program();
  folders = bundled_dictionary_folders(program);
  if (folders.empty()) {
    // When the program's path could not be read, folder_of turns the empty string into ".", so the
    // message names places relative to the current folder.
    const std::string bin = folder_of(program);
    *message = "no dictionary found: none given with -d or " + std::string(DICTIONARY_VARIABLE) +
               ", and no bundled one in " + bin + "/../share/lexigard/" + BUNDLED_MAIN + " or " +
               bin + "/../" + BUNDLED_MAIN;
  }
  return folders;
}

bool load_dictionary_set(const std::vector<std::string>& folders, DictionarySet* set,
                         std::string* message) {
  for (const std::string& folder : folders) {
    Dictionary* loaded = nullptr;
    const LoadStatus status =
        load_dictionary(&loaded, open_in_folder, const_cast<char*>(folder.c_str()));
    // Ownership is taken before the status is looked at, so a record handed back by a failed load
    // is released on the early return too.
    LoadedDictionary record(loaded);
    if (status != LOAD_OK) {
      std::string line = load_message(status);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      *message = folder + ": " + line;
      // Folders loaded before the failing one stay in the set.
      return false;
    }
    // Both vectors grow together, only after a successful load, so folders[i] belongs to
    // records[i].
    set->folders.push_back(folder);
    set->records.push_back(std::move(record));
  }
  return true;
}

void start_new_text(DictionarySet* set) {
  for (const LoadedDictionary& record : set->records) {
    // As load_dictionary leaves them: every cache slot empty, the two case fields zero.
    record->cache.fill(CACHE_EMPTY);
    record->word_case = 0;
    record->found_case = 0;
  }
}

bool set_knows_word(DictionarySet* set, const char* word, std::size_t length, WordKey key) {
  return set_knows_word_from(set, 0, word, length, key);
}

bool set_knows_word_from(DictionarySet* set, std::size_t first, const char* word,
                         std::size_t length, WordKey key) {
  // With first at or past the number of records, only the word lists are asked.
  for (std::size_t i = first; i < set->records.size(); ++i) {
    const int verdict = verify_keyed_word(word, length, key, set->records[i].get());
    if (verdict == VERIFY_OK || verdict == VERIFY_BAD_CASE) return true;
  }
  for (const PersonalWords* list : set->word_lists) {
    if (knows_personal_word(*list, word, length)) return true;
  }
  return false;
}

}  // namespace lexigard
