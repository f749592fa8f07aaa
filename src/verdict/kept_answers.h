// The answers the verdict keeps for words met already, in memory the Dictionary record lends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "dictionary/dictionary.h"

namespace lexigard {

// What the lookups answered for one word as written (verdict.cc). The answers depend on the
// word and the loaded files alone, so a word met again is answered from here; the cache, which
// changes as the run goes on, is still probed every time.
inline constexpr int ANSWER_KEY_BYTES = 16;  // longest word whose answers are kept
inline constexpr int ANSWER_SETS = 4096;     // sets of ANSWER_WAYS words, chosen by a hash
inline constexpr int ANSWER_WAYS = 4;

// Bits of KeptAnswers::flags.
inline constexpr std::uint8_t ANSWER_IN_RAM = 1;    // the RAM table holds the word
inline constexpr std::uint8_t ANSWER_RAM_CASE = 2;  // and its case bit is set
inline constexpr std::uint8_t ANSWER_SEARCHED = 4;  // the fields of the search are known
inline constexpr std::uint8_t ANSWER_FOUND = 8;     // the search found the word
inline constexpr std::uint8_t ANSWER_STORES = 16;   // and stored it in the cache
inline constexpr int ANSWER_FOUND_CASE_SHIFT = 5;   // found_case the search left, 2 bits

// The first ANSWER_KEY_BYTES bytes of a word, 0 behind its end: bytes 0 to 7 in `low`, 8 to 15
// in `high`, each the lowest byte first.
struct WordKey {
  std::uint64_t low;
  std::uint64_t high;
  bool operator==(const WordKey&) const = default;
};

// Bits of one byte of KeptAnswers::moves: what verifying the word does, for one found_case
// before it and one answer of the cache probe.
inline constexpr std::uint8_t MOVE_FOUND_CASE = 3;   // found_case after the word
inline constexpr std::uint8_t MOVE_STORES = 4;       // the word is stored in the cache
inline constexpr int MOVE_VERDICT_SHIFT = 3;         // the verdict, 2 bits
inline constexpr std::uint8_t MOVE_UNSEARCHED = 32;  // the block search must run first

struct KeptAnswers {
  WordKey key;  // the word; low 0: the slot is unused
  // Byte 2 * f + p: the move for found_case f before the word and probe answer p (1: a hit).
  std::uint64_t moves;
  std::uint16_t signature;  // hash_word of the folded word
  std::uint16_t position;
  std::uint8_t word_case;   // classify_case of the word
  std::uint8_t flags;       // ANSWER_* bits
  std::uint8_t probe_case;  // bits 2f and 2f + 1: found_case at the probe, for found_case f before
  std::uint8_t unused;
};

// Sets of kept answers, the most recently added word of a set first.
using KeptAnswerTable = std::array<std::array<KeptAnswers, ANSWER_WAYS>, ANSWER_SETS>;
static_assert(sizeof(KeptAnswerTable) == KEPT_ANSWER_BYTES);
static_assert(alignof(KeptAnswerTable) <= alignof(std::uint64_t));

inline KeptAnswerTable* kept_answer_table(Dictionary* dictionary) {
  return std::launder(reinterpret_cast<KeptAnswerTable*>(dictionary->verdict_memory.data()));
}
inline const KeptAnswerTable* kept_answer_table(const Dictionary* dictionary) {
  return std::launder(
      reinterpret_cast<const KeptAnswerTable*>(dictionary->verdict_memory.data()));
}

}  // namespace lexigard
