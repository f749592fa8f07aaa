// Decides whether the dictionary knows a word, and in an allowed case.
#include "verdict/verdict.h"

#include <bit>
#include <cstring>
#include <utility>

#include "dictionary/byte_order.h"
#include "dictionary/hashed_lookups.h"

namespace lexigard {
namespace {

constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

bool allowed(const Dictionary* d) {
  return case_compatible[static_cast<std::size_t>(d->word_case * 4 + d->found_case)] != 0;
}

// A word as the lookups see it: folded, hashed and classed.
struct Examined {
  std::array<char, WORD_CAPACITY> folded;
  WordHash hash;
  int word_case;
};

// One pass over the `length` characters of a word (its strlen): its case class (as
// classify_case gives it), the folded copy and the folded word's hash_word values, which the RAM
// table, the cache and the search share. The word need not end with a NUL.
void examine(const char* word, std::size_t length, Examined* e) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  bool capitals = false;  // a capital after the first character
  bool others = false;    // any other character after the first
  unsigned first = w[0];
  const bool first_lower = is_lower(static_cast<unsigned char>(first));
  if (is_upper(static_cast<unsigned char>(first))) first += 'a' - 'A';
  e->folded[0] = static_cast<char>(first);
  unsigned position = first;
  unsigned signature = first;
  std::size_t i = 1;
  if (length != 0) {
    for (; i < length && i + 1 < e->folded.size(); ++i) {
      unsigned c = w[i];
      if (is_upper(static_cast<unsigned char>(c))) {
        capitals = true;
        c += 'a' - 'A';
      } else {
        others = true;
      }
      e->folded[i] = static_cast<char>(c);
      // hash_word's step: position times 256 modulo 32749, the signature taking raw unreduced.
      const unsigned raw = (position & 0x7F) * 256 + (position >> 7) * 19 + c;
      signature ^= raw;
      position = raw >= HASH_MODULUS ? raw - HASH_MODULUS : raw;
    }
  } else {
    i = 0;
  }
  e->folded[i] = '\0';
  e->word_case = CASE_CAPITAL;
  if (first_lower) {
    e->word_case = capitals ? CASE_MIXED : CASE_LOWER;
  } else if (capitals) {
    e->word_case = others ? CASE_MIXED : CASE_UPPER;
  }
  e->hash = {static_cast<std::uint16_t>(signature), static_cast<std::uint16_t>(position)};
}

// The verdict once the lookups have answered.
int verdict_of(bool in_ram_table, bool found, const Dictionary* d) {
  if (found) return allowed(d) ? VERIFY_OK : VERIFY_BAD_CASE;
  return in_ram_table ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

// The stages one after the other: the RAM table settles a word it holds in an allowed case; a
// word it holds in another case goes on to the cache and the search, and is at worst known in
// the wrong case. Only words too long for kept answers come here: out of the checking loop.
[[gnu::noinline]] int verify_by_stages(const char* word, std::size_t length, Dictionary* d) {
  Examined e;
  examine(word, length, &e);
  d->word_case = static_cast<std::int16_t>(e.word_case);
  const bool in_ram_table = lookup_ram_table_hashed(e.hash, d) != 0;
  if (in_ram_table && allowed(d)) return VERIFY_OK;
  const bool found = search_disk_table_hashed(e.folded.data(), e.hash, d) != 0;
  return verdict_of(in_ram_table, found, d);
}

// The outcomes of verifying a word (kept_answers.h), worked out as the stages would from what
// the lookups answered for it: ANSWER_* flags, the word's case class, and whether its signature
// has bit 15 set, so that both values of the cache slot are the same.
constexpr std::uint64_t moves_for(unsigned flags, unsigned word_case, bool signature_high) {
  const bool in_ram_table = (flags & ANSWER_IN_RAM) != 0;
  const unsigned ram_case = (flags & ANSWER_RAM_CASE) != 0 ? CASE_CAPITAL : CASE_LOWER;
  const auto known = [word_case](unsigned c) {
    return case_compatible[word_case * 4 + c] != 0 ? VERIFY_OK : VERIFY_BAD_CASE;
  };
  std::uint64_t moves = 0;
  for (unsigned probe = 0; probe < 3; ++probe) {
    std::uint64_t outcome = 0;
    for (unsigned before = 0; before < 4; ++before) {
      unsigned c = in_ram_table ? ram_case : before;  // found_case at the probe
      // The probe answers when c is not mixed and the slot holds the word's value for c: its
      // signature with bit 15 set when either it or c's case bit is.
      const bool value_high = signature_high || (c & 1u) != 0;
      const bool hit =
          c != CASE_MIXED &&
          (probe == OUTCOME_SAME ? value_high == signature_high
                                 : probe == OUTCOME_FLIPPED && value_high != signature_high);
      unsigned stores = 0;
      unsigned verdict;
      if (in_ram_table && case_compatible[word_case * 4 + c] != 0) {
        verdict = VERIFY_OK;  // the RAM table settles it
      } else if (hit) {
        verdict = static_cast<unsigned>(known(c));
      } else if ((flags & ANSWER_SEARCHED) == 0) {
        verdict = MOVE_UNSEARCHED;
      } else if ((flags & ANSWER_FOUND) != 0) {
        c = (flags >> ANSWER_FOUND_CASE_SHIFT) & 3u;
        stores = (flags & ANSWER_STORES) != 0 ? 1 : 0;
        verdict = static_cast<unsigned>(known(c));
      } else {
        verdict = in_ram_table ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
      }
      const unsigned move = verdict << MOVE_VERDICT_SHIFT | c << MOVE_FOUND_CASE_SHIFT |
                            stores << MOVE_STORES_SHIFT;
      outcome |= std::uint64_t{move} << (MOVE_BITS * before);
    }
    moves |= outcome << (OUTCOME_BITS * probe);
  }
  return moves;
}

// Every word's moves, by the ANSWER_* flags (seven bits), the word's case class and bit 15 of
// its signature.
constexpr int FLAG_VALUES = 128;
static_assert(ANSWER_FOUND_CASE_SHIFT + 2 == 7);
constexpr std::array<std::uint64_t, FLAG_VALUES* 8> MOVES = [] {
  std::array<std::uint64_t, FLAG_VALUES * 8> moves{};
  for (unsigned flags = 0; flags < FLAG_VALUES; ++flags) {
    for (unsigned word_case = 0; word_case < 4; ++word_case) {
      for (unsigned high = 0; high < 2; ++high) {
        moves[(flags * 4 + word_case) * 2 + high] = moves_for(flags, word_case, high != 0);
      }
    }
  }
  return moves;
}();

void plan_moves(KeptAnswers* a) {
  a->moves =
      MOVES[(static_cast<std::size_t>(a->flags) * 4 + a->word_case) * 2 + (a->signature >> 15)];
  // Only a word the search found is stored, with the case bit of the entry found.
  const unsigned found_case = (a->flags >> ANSWER_FOUND_CASE_SHIFT) & 1u;
  a->stored = static_cast<std::uint16_t>(a->signature | (found_case << 15));
}

using AnswerSet = KeptAnswerSet;

// Moves way `way` of a set to its front, the ways before it one back: a set keeps its words in
// the order they were last used.
// Written out way by way, so that each move is a copy of one slot, not a call.
KeptAnswers* move_to_front(AnswerSet* set, std::size_t way) {
  static_assert(ANSWER_WAYS == 4);
  const KeptAnswers found = (*set)[way];
  switch (way) {
    case 3:
      (*set)[3] = (*set)[2];
      [[fallthrough]];
    case 2:
      (*set)[2] = (*set)[1];
      [[fallthrough]];
    case 1:
      (*set)[1] = (*set)[0];
      break;
    default:
      break;
  }
  (*set)[0] = found;
  return &(*set)[0];
}

// Puts a new word at the front of a set, the word used longest ago making room, and fills its
// answers with what the RAM table says.
KeptAnswers* keep_new_word(const char* word, std::size_t length, WordKey key, AnswerSet* set,
                           Dictionary* d) {
  KeptAnswers* a = move_to_front(set, ANSWER_WAYS - 1);
  a->key = key;
  Examined e;
  examine(word, length, &e);
  a->signature = e.hash.signature;
  a->position = e.hash.position;
  a->word_case = static_cast<std::uint8_t>(e.word_case);
  a->flags = 0;
  // The lookup sets found_case only when it holds the word, to the value the caller then sets.
  if (lookup_ram_table_hashed(e.hash, d) != 0) {
    a->flags = ANSWER_IN_RAM;
    if (d->found_case != 0) a->flags |= ANSWER_RAM_CASE;
  }
  plan_moves(a);
  return a;
}

// The answers of a word that its first set does not hold: from its second set, or a slot taken
// for it. Out of the checking loop: a word met often sits in its first set.
[[gnu::noinline]] KeptAnswers* answers_elsewhere(const char* word, std::size_t length,
                                                 const WordKey& key, AnswerSet* first,
                                                 Dictionary* d) {
  // A slot whose key has low 0 is unused: no word begins with a NUL.
  const auto full = [](const AnswerSet* set) { return (*set)[ANSWER_WAYS - 1].key.low != 0; };
  KeptAnswerMemory* memory = kept_answer_memory(d);
  const std::size_t mark = kept_mark(key);
  std::uint64_t& marks = memory->marks[mark / 64];
  const std::uint64_t bit = std::uint64_t{1} << (mark % 64);
  const bool kept_before = (marks & bit) != 0;
  if (!kept_before && !full(first)) {
    marks |= bit;
    return keep_new_word(word, length, key, first, d);
  }
  AnswerSet* second = &memory->sets[kept_answer_second_set(key)];
  if (kept_before && second != first) {
    for (std::size_t way = 0; way < ANSWER_WAYS; ++way) {
      if ((*second)[way].key == key) return move_to_front(second, way);
    }
  }
  marks |= bit;
  return keep_new_word(word, length, key, full(first) && !full(second) ? second : first, d);
}

// The kept answers of a word: found, or a slot taken for it. The word has `length`
// characters, 1 to ANSWER_KEY_BYTES; `set` is its first set.
inline KeptAnswers* answers_for(const char* word, std::size_t length, const WordKey& key,
                                AnswerSet* set, Dictionary* d) {
  if ((*set)[0].key == key) return &(*set)[0];
  if ((*set)[1].key == key) return move_to_front(set, 1);
  if ((*set)[2].key == key) return move_to_front(set, 2);
  if ((*set)[3].key == key) return move_to_front(set, 3);
  return answers_elsewhere(word, length, key, set, d);
}

// The block search for a word whose answers do not hold it yet; keeps what it did. Out of the
// checking loop, which needs it once for each word it meets.
[[gnu::noinline]] bool search_and_keep(KeptAnswers* a, Dictionary* d) {
  const WordHash hash{a->signature, a->position};
  // The folded word, as examine folds it, from the key: each capital gets bit 5.
  const auto fold = [](std::uint64_t v) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t HIGH = 0x8080808080808080u;
    const std::uint64_t x = v & LOW7;
    const std::uint64_t capital =
        (x + 0x3F3F3F3F3F3F3F3Fu) & ~(x + 0x2525252525252525u) & ~v & HIGH;
    return v | (capital >> 2);
  };
  std::array<char, ANSWER_KEY_BYTES + 1> folded{};
  store_le64(folded.data(), fold(a->key.low));
  store_le64(folded.data() + 8, fold(a->key.high));
  // A value no store writes marks the word's cache slot, so that a store shows even when it
  // writes the value the slot already holds. The probe has missed, so the mark answers nothing.
  std::uint32_t& slot = d->cache[cache_slot(hash.position)];
  const std::uint32_t before = slot;
  constexpr std::uint32_t MARK = 0xFFFFFFFFu;
  slot = MARK;
  const bool found = search_blocks_hashed(folded.data(), hash, d) != 0;
  std::uint8_t flags = ANSWER_SEARCHED;
  if (slot == MARK) {
    slot = before;
  } else {
    flags |= ANSWER_STORES;
  }
  if (found) {
    flags |= static_cast<std::uint8_t>(ANSWER_FOUND | (d->found_case << ANSWER_FOUND_CASE_SHIFT));
  }
  a->flags |= flags;
  plan_moves(a);
  return found;
}

}  // namespace

int classify_case(const char* word) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  if (is_lower(w[0])) {
    for (const unsigned char* p = w + 1; *p != 0; ++p) {
      if (is_upper(*p)) return CASE_MIXED;
    }
    return CASE_LOWER;
  }
  bool capitals = false;
  bool others = false;
  for (const unsigned char* p = w + 1; *p != 0; ++p) {
    if (is_upper(*p)) {
      capitals = true;
    } else {
      others = true;
    }
  }
  if (capitals && others) return CASE_MIXED;
  return capitals ? CASE_UPPER : CASE_CAPITAL;
}

WordKey word_key(const char* word, std::size_t length) {
  std::array<unsigned char, ANSWER_KEY_BYTES> bytes{};
  for (std::size_t i = 0; i < length && i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(word[i]);
  }
  return {load_le64(bytes.data()), load_le64(bytes.data() + 8)};
}

int verify_keyed_word(const char* word, std::size_t length, WordKey key, Dictionary* dictionary) {
  return verify_in_set(word, length, key, kept_answer_set(key), dictionary);
}

int verify_in_set(const char* word, std::size_t length, WordKey key, std::size_t set,
                  Dictionary* dictionary) {
  unsigned found_case = static_cast<unsigned>(dictionary->found_case) & 3u;
  return verify_next_word(word, length, key, set, dictionary, &found_case);
}

namespace {

// The verdict on a word of 1 to ANSWER_KEY_BYTES characters, found_case running on in
// *found_case; the record's word_case and found_case are set where a lookup runs, and after the
// word as well when `keep_record` holds.
template <bool keep_record>
[[gnu::always_inline]] inline int verify_kept(const char* word, std::size_t length,
                                              const WordKey& key, AnswerSet* set, Dictionary* d,
                                              unsigned* found_case) {
  KeptAnswers* a = answers_for(word, length, key, set, d);
  // The stages in their order, each answered from what the word's first verification found,
  // apart from the cache probe, whose answer changes as the run goes on: the slot is compared
  // with both values the word can have there, and the move for that answer and the found_case
  // before the word is taken, without a branch. Only found_case runs on from word to word.
  const unsigned signature = a->signature;
  std::uint32_t& slot = d->cache[cache_slot(a->position)];
  const std::uint32_t held = slot;
  // Arithmetic, not branches: what the slot holds is unpredictable. The slot differs from the
  // signature in no bit (OUTCOME_SAME), in bit 15 alone (OUTCOME_FLIPPED) or otherwise.
  const std::uint32_t differs = held ^ signature;
  const unsigned probe = ((differs | 0x8000u) == 0x8000u ? 1u : 0u) << (differs >> 15 & 1u);
  static_assert(OUTCOME_MISS == 0 && OUTCOME_SAME == 1 && OUTCOME_FLIPPED == 2);
  const unsigned before = *found_case;
  const auto move =
      static_cast<unsigned>(a->moves >> (OUTCOME_BITS * probe + MOVE_BITS * before));
  const unsigned verdict = (move >> MOVE_VERDICT_SHIFT) & 3u;
  const unsigned after = (move >> MOVE_FOUND_CASE_SHIFT) & 3u;
  // A move that waits for the search stores nothing, so the slot is written before the verdict
  // is looked at.
  const unsigned stores = (move >> MOVE_STORES_SHIFT) & 1u;
  slot = held ^ ((held ^ a->stored) & (0u - stores));
  if (verdict == MOVE_UNSEARCHED) [[unlikely]] {
    const bool in_ram_table = (a->flags & ANSWER_IN_RAM) != 0;
    const unsigned ram_case = (a->flags & ANSWER_RAM_CASE) != 0 ? CASE_CAPITAL : CASE_LOWER;
    d->word_case = static_cast<std::int16_t>(a->word_case);
    d->found_case = static_cast<std::int16_t>(in_ram_table ? ram_case : before);
    const int searched = verdict_of(in_ram_table, search_and_keep(a, d), d);
    *found_case = static_cast<unsigned>(d->found_case) & 3u;
    return searched;
  }
  if constexpr (keep_record) {
    d->word_case = static_cast<std::int16_t>(a->word_case);
    d->found_case = static_cast<std::int16_t>(after);
  }
  *found_case = after;
  return static_cast<int>(verdict);
}

}  // namespace

int verify_next_word(const char* word, std::size_t length, WordKey key, std::size_t set,
                     Dictionary* dictionary, unsigned* found_case) {
  Dictionary* d = dictionary;
  if (length == 0 || length > ANSWER_KEY_BYTES) [[unlikely]] {
    d->found_case = static_cast<std::int16_t>(*found_case);
    const int verdict = verify_by_stages(word, length, d);
    *found_case = static_cast<unsigned>(d->found_case) & 3u;
    return verdict;
  }
  return verify_kept<true>(word, length, key, &(*kept_answer_table(d))[set], d, found_case);
}

int verify_short_word(const char* word, std::size_t length, const WordKey& key,
                      KeptAnswerSet* set, Dictionary* dictionary, unsigned* found_case) {
  return verify_kept<false>(word, length, key, set, dictionary, found_case);
}

int verify_word(const char* word, Dictionary* dictionary) {
  const std::size_t length = std::strlen(word);
  return verify_keyed_word(word, length, word_key(word, length), dictionary);
}

void forget_kept_answers(Dictionary* dictionary) {
  std::memset(dictionary->verdict_memory.data(), 0, sizeof dictionary->verdict_memory);
}

}  // namespace lexigard
