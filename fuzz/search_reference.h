// A second, deliberately plain reading of the block search, against which the real one is
// compared byte for byte of its answer.
#pragma once

#include <cstdint>

#include "dictionary/dictionary.h"

namespace lexigard::fuzz {

// What a search answers, and the code reader's position where it stopped.
struct SearchAnswer {
  int result;               // 1 or 0
  std::int16_t found_case;  // found_case after the search
  int block;                // the block searched
  int codes_read;           // codes taken from the block's stream
};

// Searches `word` (1 to 40 characters) as the word list's block search does, reading the
// dictionary and changing nothing in it; `found_case` is its value before the search. On
// broken data it ends with the answer of the block's end as soon as a text would exceed 41
// characters, a half is 1024 or more, a hundredth right half would wait, or 32767 bytes have
// been decoded; a block whose key is longer than 41 characters answers 0 unread.
SearchAnswer reference_search(const char* word, const Dictionary& d, std::int16_t found_case);

}  // namespace lexigard::fuzz
