// Reads a dictionary back from its four files and checks every rule of the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "builder/builder.h"

namespace lexigard {

// One entry of disk.tab as the search rebuilds it.
struct StoredEntry {
  std::string text;  // the entry's text
  int case_class;    // from its header
  int block;         // the block that holds it
};

struct CheckReport {
  std::vector<std::string> faults;   // one line each, naming the file and the place
  std::vector<StoredEntry> entries;  // every entry that could be decoded, in stored order
  std::vector<int> codes_per_block;  // codes that carry each block's counted bytes
  int ram_slots_filled = 0;          // RAM-table entries that can match a word
};

// Checks the files: sizes, keys (order, length, the 2460 bytes), the code table (halves in
// range, no cycle, nesting within PENDING_LIMIT), each block (its counted bytes ending on an
// entry within its codes, entries ascending, prefixes and texts within bounds, between its
// key and the next, and no entry completed by the code read after the counted bytes).
CheckReport check_format(const DictionaryFiles& files);

// Checks that the checker accepts every word of a word list in the case it is written in,
// apart from the words of `except` (one per line, as written): appends a fault for each word
// it does not accept. The files must have passed check_format.
void check_accepted_words(const DictionaryFiles& files, std::string_view word_list, std::string_view except,
                 CheckReport* report);

// For each word as written, whether the checker accepts it (VERIFY_OK) with these files.
// All false when the files cannot be loaded.
std::vector<bool> accepted_words(const DictionaryFiles& files,
                                 const std::vector<std::string>& words);

// Name of a case class as dump prints it.
const char* case_class_name(int case_class);

}  // namespace lexigard
