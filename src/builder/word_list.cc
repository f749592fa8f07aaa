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

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Calls f(line_number, line) for every line of the text; a final line without a newline counts.
template <typename F>
void for_each_line(std::string_view text, F f) {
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

std::string printable(std::string_view text, Quoting quoting, std::size_t limit) {
  std::string out = quoting == QUOTED ? "\"" : "";
  for (unsigned char c : text.substr(0, limit)) {
    const bool quote = c == '"' || c == '\\';
    if (c >= 0x20 && c < 0x7F && !(quoting == QUOTED && quote)) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (text.size() > limit) out += "...";
  if (quoting == QUOTED) out += '"';
  return out;
}

const char* build_status_text(BuildStatus status) {
  static constexpr const char* TEXT[] = {
#define LEXIGARD_BUILD_STATUS_TEXT(name, text) text,
      LEXIGARD_BUILD_STATUSES(LEXIGARD_BUILD_STATUS_TEXT)
#undef LEXIGARD_BUILD_STATUS_TEXT
  };
  static_assert(std::size(TEXT) == BUILD_STATUS_COUNT);
  return status >= 0 && status < BUILD_STATUS_COUNT ? TEXT[status] : "";
}

std::string fold_word(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

BuildStatus check_word(std::string_view word) {
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  const std::size_t n = word.size();
  if (n == 0 || !is_letter(w[0])) return BUILD_BAD_FIRST_BYTE;
  for (std::size_t i = 0; i < n; ++i) {
    if (w[i] == 0 || w[i] == END_OF_TEXT || is_space(w[i])) return BUILD_BAD_BYTE;
  }
  const bool full_stop = w[n - 1] == '.';
  if (full_stop ? (n < 2 || !is_letter(w[n - 2])) : !is_letter(w[n - 1])) {
    return BUILD_BAD_LAST_BYTE;
  }
  if (n > static_cast<std::size_t>(MAX_WORD) + (full_stop ? 1 : 0)) return BUILD_WORD_TOO_LONG;
  return BUILD_OK;
}

WordList read_word_list(std::string_view text) {
  WordList list;
  std::map<std::pair<std::string, int>, Entry> seen;
  for_each_line(text, [&](int number, std::string_view line) {
    const std::string_view word = trim(line);
    if (word.empty()) return true;
    const BuildStatus status = check_word(word);
    if (status != BUILD_OK) {
      list.status = status;
      list.message = "line " + std::to_string(number) + ": \"" + printable(word, UNQUOTED, 60) +
                     "\" " + build_status_text(status);
      return false;
    }
    ++list.words;
    const std::string written(word);
    Entry e{fold_word(word), classify_case(written.c_str()), written, number};
    seen.try_emplace({e.text, e.case_class}, std::move(e));
    return true;
  });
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
    line = trim(line);
    std::size_t cut = 0;
    while (cut < line.size() && !is_space(static_cast<unsigned char>(line[cut]))) ++cut;
    const std::string_view word = line.substr(0, cut);
    if (word.empty() || check_word(word) != BUILD_OK) return true;
    ++rank;
    const std::string count_text(trim(line.substr(cut)));
    char* end = nullptr;
    const double count = count_text.empty() ? 0 : std::strtod(count_text.c_str(), &end);
    // Without a count the weight falls with the rank, as word frequencies roughly do.
    const double w = count > 0 && end != nullptr && *end == '\0' ? count : 1e6 / rank;
    weight[fold_word(word)] += w;
    return true;
  });
  return weight;
}

}  // namespace lexigard
