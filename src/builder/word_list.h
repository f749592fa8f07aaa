// Reads word lists and frequency lists into the entries a dictionary holds.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/builder.h"
#include "verdict/word_rule.h"

namespace lexigard {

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

// Checks one word as written (word_fault); BUILD_OK or the reason it can never be looked up.
BuildStatus check_word(std::string_view word);

// Reads a word list: one word per line, surrounding whitespace and blank lines ignored.
WordList read_word_list(std::string_view text);

// Weight of each lower-case text from a frequency list: the count when the lines carry one,
// otherwise falling with the rank. Lines that are not words are skipped.
std::unordered_map<std::string, double> read_frequency_list(std::string_view text);

}  // namespace lexigard
