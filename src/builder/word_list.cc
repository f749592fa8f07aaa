// Reads word lists and frequency lists into the entries a dictionary holds.
#include "builder/word_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>

#include "verdict/verdict.h"

namespace lexigard {
namespace {

// Takes an unsigned char so that bytes from 0x80 up stay above the range instead of turning
// negative, and no locale has a say.
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Calls f(line_number, line) for every line of the text; a final line without a newline counts.
template <typename F>
void for_each_line(std::string_view text, F f) {
  // f returns false to stop the walk early. A newline at the very end adds no extra line: "a\n"
  // leaves nothing after the first line, so f is called once.
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    ++number;
    if (!f(number, text.substr(0, end))) return;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

const char* build_status_text(BuildStatus status) {
  static constexpr const char* TEXT[] = {
#define LEXIGARD_BUILD_STATUS_TEXT(name, text) text,
      LEXIGARD_BUILD_STATUSES(LEXIGARD_BUILD_STATUS_TEXT)
#undef LEXIGARD_BUILD_STATUS_TEXT
  };
  static_assert(std::size(TEXT) == BUILD_STATUS_COUNT);
  // A value outside the list gives an empty text instead of reading past the table.
  return status >= 0 && status < BUILD_STATUS_COUNT ? TEXT[status] : "";
}

BuildStatus check_word(std::string_view word) {
  switch (word_fault(word)) {
    case WORD_OK:
      return BUILD_OK;
    case WORD_TOO_LONG:
      return BUILD_WORD_TOO_LONG;
    case WORD_BAD_FIRST_BYTE:
      return BUILD_BAD_FIRST_BYTE;
    case WORD_BAD_LAST_BYTE:
      return BUILD_BAD_LAST_BYTE;
    case WORD_BAD_BYTE:
      break;
  }
  // Reached by WORD_BAD_BYTE and by any fault value the switch does not name.
  return BUILD_BAD_BYTE;
}

WordList read_word_list(std::string_view text) {
  WordList list;
  // Keyed by folded text, then case class: the map both drops duplicates and yields the entries in
  // the order WordList promises.
  std::map<std::pair<std::string, int>, Entry> seen;
  for_each_line(text, [&](int number, std::string_view line) {
    const std::string_view word = trim_line(line);
    if (word.empty()) return true;
    const BuildStatus status = check_word(word);
    if (status != BUILD_OK) {
      list.status = status;
      list.message = "line " + std::to_string(number) + ": \"" + printable(word, UNQUOTED, 60) +
                     "\" " + build_status_text(status);
      return false;
    }
    // Counts repeated words too, so it can exceed the number of entries.
    ++list.words;
    const std::string written(word);
    Entry e{fold_word(word), classify_case(written.c_str()), written, number};
    // The key copies e.text before e is moved, and a key already present leaves the map as it was,
    // so the first spelling and its line number are kept.
    seen.try_emplace({e.text, e.case_class}, std::move(e));
    return true;
  });
  // The walk stopped at the first bad word; entries stays empty.
  if (list.status != BUILD_OK) return list;
  if (seen.empty()) {
    list.status = BUILD_EMPTY_LIST;
    list.message = build_status_text(BUILD_EMPTY_LIST);
    return list;
  }
  // std::string compares as unsigned bytes, the order of the dictionary.
  for (auto& [key, e] : seen) list.entries.push_back(std::move(e));
  return list;
}

std::unordered_map<std::string, double> read_frequency_list(std::string_view text) {
  std::unordered_map<std::string, double> weight;
  int rank = 0;
  for_each_line(text, [&](int, std::string_view line) {
    line = trim_line(line);
    std::size_t cut = 0;
    while (cut < line.size() && !is_space(static_cast<unsigned char>(line[cut]))) ++cut;
    const std::string_view word = line.substr(0, cut);
    if (word.empty() || check_word(word) != BUILD_OK) return true;
    // Only accepted words advance the rank, and it is at least 1 before it divides.
    ++rank;
    const std::string count_text(trim_line(line.substr(cut)));
    char* end = nullptr;
    // With no count text, end stays null. "12" gives 12, while "12x", zero or a negative count
    // falls back to the rank: the fourth word then weighs 250000.
    const double count = count_text.empty() ? 0 : std::strtod(count_text.c_str(), &end);
    // Without a count the weight falls with the rank, as word frequencies roughly do.
    const double w = count > 0 && end != nullptr && *end == '\0' ? count : 1e6 / rank;
    // Spellings that fold to the same text add up: counts of 5 and 7 give 12.
    weight[fold_word(word)] += w;
    return true;
  });
  return weight;
}

}  // namespace lexigard
