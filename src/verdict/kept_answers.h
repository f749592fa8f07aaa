// The answers the verdict keeps for words met already, in memory the Dictionary record lends it.
#pragma once

#include <array>
#include <bit>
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

// What verifying a word does, for each found_case before it, once the cache probe has answered:
// KeptAnswers::moves holds one outcome for each thing the word's cache slot can hold,
// OUTCOME_MISS (neither of these), OUTCOME_SAME (the word's signature) and OUTCOME_FLIPPED (the
// signature with bit 15 flipped), and in it one move for each found_case f before the word, so
// that one shift by OUTCOME_BITS * probe + MOVE_BITS * f brings the whole move to the low bits:
inline constexpr int OUTCOME_BITS = 20;
inline constexpr int MOVE_BITS = 5;
inline constexpr unsigned OUTCOME_MISS = 0;
inline constexpr unsigned OUTCOME_SAME = 1;
inline constexpr unsigned OUTCOME_FLIPPED = 2;
inline constexpr int MOVE_VERDICT_SHIFT = 0;     // bits 0 and 1: the verdict, or
inline constexpr unsigned MOVE_UNSEARCHED = 3;   // this: the block search must run first
inline constexpr int MOVE_FOUND_CASE_SHIFT = 2;  // bits 2 and 3: found_case after the word
inline constexpr int MOVE_STORES_SHIFT = 4;      // bit 4: the word is stored in the cache
static_assert(4 * MOVE_BITS == OUTCOME_BITS && 3 * OUTCOME_BITS <= 64);

struct KeptAnswers {
  WordKey key;  // the word; low 0: the slot is unused
  // The outcome for probe answer p in bits OUTCOME_BITS * p on.
  std::uint64_t moves;
  std::uint16_t signature;  // hash_word of the folded word
  std::uint16_t position;
  std::uint8_t word_case;  // classify_case of the word
  std::uint8_t flags;      // ANSWER_* bits
  std::uint16_t stored;    // what a store of the word writes into its cache slot
};

// Sets of kept answers, the most recently used word of a set first.
using KeptAnswerSet = std::array<KeptAnswers, ANSWER_WAYS>;
using KeptAnswerTable = std::array<KeptAnswerSet, ANSWER_SETS>;

// One bit for each value of a hash of a word's key, set when the word is kept: a word whose bit
// is clear was never kept, so its second set need not be looked in. A word met for the first
// time mostly finds room in its first set, and is then kept without the second set's memory
// being read at all.
inline constexpr int KEPT_MARK_BITS = 65536;
using KeptMarks = std::array<std::uint64_t, KEPT_MARK_BITS / 64>;

struct KeptAnswerMemory {
  KeptAnswerTable sets;
  KeptMarks marks;
};
static_assert(sizeof(KeptAnswerMemory) == KEPT_ANSWER_BYTES);
static_assert(alignof(KeptAnswerMemory) <= alignof(std::uint64_t));

// A word's answers are kept in one of two sets chosen by a hash of its key: the first set
// while it has room, else the second, else the first, in place of its word used longest ago.
// A word met often is met early, and stays in its first set, where a lookup looks first; the
// second keeps most of the words that a set of four alone would push out.
inline std::uint64_t mix_key(WordKey key) {
  return (key.low ^ std::rotl(key.high, 31)) * 0x9E3779B97F4A7C15u;
}
inline constexpr int ANSWER_SET_BITS = std::countr_zero(unsigned{ANSWER_SETS});
inline std::size_t kept_answer_set(WordKey key) {
  return static_cast<std::size_t>(mix_key(key) >> (64 - ANSWER_SET_BITS));
}
inline std::size_t kept_answer_second_set(WordKey key) {
  return static_cast<std::size_t>(mix_key(key) >> (64 - 2 * ANSWER_SET_BITS)) & (ANSWER_SETS - 1);
}

inline constexpr int KEPT_MARK_SHIFT = 64 - 2 * ANSWER_SET_BITS - 16;  // bits below both sets'
inline std::size_t kept_mark(WordKey key) {
  return static_cast<std::size_t>(mix_key(key) >> KEPT_MARK_SHIFT) & (KEPT_MARK_BITS - 1);
}

inline KeptAnswerMemory* kept_answer_memory(Dictionary* dictionary) {
  return std::launder(reinterpret_cast<KeptAnswerMemory*>(dictionary->verdict_memory.data()));
}
inline const KeptAnswerMemory* kept_answer_memory(const Dictionary* dictionary) {
  return std::launder(reinterpret_cast<const KeptAnswerMemory*>(dictionary->verdict_memory.data()));
}
inline KeptAnswerTable* kept_answer_table(Dictionary* dictionary) {
  return &kept_answer_memory(dictionary)->sets;
}
inline const KeptAnswerTable* kept_answer_table(const Dictionary* dictionary) {
  return &kept_answer_memory(dictionary)->sets;
}

// The set a word's answers are looked for in first, for a caller that finds it ahead of the
// word's turn.
inline KeptAnswerSet* first_answer_set(WordKey key, Dictionary* dictionary) {
  return &(*kept_answer_table(dictionary))[kept_answer_set(key)];
}

}  // namespace lexigard
