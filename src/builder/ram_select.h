// Chooses the words of the RAM table and the slot of each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace lexigard {

// A word that may go into the RAM table.
struct RamCandidate {
  std::string text;  // lower-case text
  int case_bit;      // 0 when the word has a lower-case entry, 1 when only a capitalised one
  double weight;     // how often the word is met; the table covers as much weight as it can
};

struct RamTable {
  std::array<std::uint16_t, RAM_SLOTS> slots{};  // case bit over the signature; 0 is empty
  std::vector<int> placed;                       // indices of the candidates in the table
};

// Places as much candidate weight as the table can hold, each word in one of its two probe
// slots. Each word joins two slots, and a set of words fits exactly when no group of slots
// linked by words holds more words than slots; such sets form a matroid, so taking the words
// by falling weight and keeping each that still fits covers the most weight. Words whose
// signature the lookup can never match (0, or bit 15 set) are left out.
RamTable select_ram_table(const std::vector<RamCandidate>& candidates);

// The two slots the lookup reads for a word, or false when it can never be found there.
bool ram_probe_slots(const char* word, int* first, int* second, std::uint16_t* signature);

}  // namespace lexigard
