// Reads word lists and frequency lists into the entries a dictionary holds.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/builder.h"

namespace lexigard {

// Longest word the checker can look up: a token of 40 characters, 41 when a retry has put
// back a final full stop.
inline constexpr int MAX_WORD = 40;

// One entry of the word list: its text folded to lower case and its case class.
struct Entry {
  std::string text;     // lower-case text, compared byte by byte as unsigned values
  int case_class;       // CASE_LOWER .. CASE_MIXED of the word as written
  std::string written;  // the word as the list writes it (the first form of this class)
  int line;             // line of the list on which it first stands
};

// The words of a list, checked and folded.
struct WordList {
  BuildStatus status = BUILD_OK;
  std::string message;         // names the line and the word when status is not BUILD_OK
  int words = 0;               // lines that held a word
  std::vector<Entry> entries;  // distinct entries, ascending by text and then by class
};

// Checks one word as written; BUILD_OK or the reason it can never be looked up.
BuildStatus check_word(std::string_view word);

// Reads a word list: one word per line, surrounding whitespace and blank lines ignored.
WordList read_word_list(std::string_view text);

// Weight of each lower-case text from a frequency list: the count when the lines carry one,
// otherwise falling with the rank. Lines that are not words are skipped.
std::unordered_map<std::string, double> read_frequency_list(std::string_view text);

// How printable() shows a text.
enum Quoting : int {
  UNQUOTED,  // as it is, but for the bytes written \xNN
  QUOTED,    // between double quotes, with its own " and \ written \xNN as well
};

// A text as a message shows it: printable ASCII kept and every other byte written \xNN; only
// its first `limit` bytes, and then "...", when it is longer.
std::string printable(std::string_view text, Quoting quoting,
                      std::size_t limit = std::string_view::npos);

// Lower-case copy of a word: A to Z become a to z, every other byte is kept.
std::string fold_word(std::string_view word);

}  // namespace lexigard
