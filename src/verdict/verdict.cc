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

// One pass over the word: its case class (as classify_case gives it), the folded copy and the
// folded word's hash_word values, which the RAM table, the cache and the search share.
void examine(const char* word, Examined* e) {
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
  if (first != 0) {
    for (; w[i] != '\0' && i + 1 < e->folded.size(); ++i) {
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
int verdict(bool in_ram_table, bool found, const Dictionary* d) {
  if (found) return allowed(d) ? VERIFY_OK : VERIFY_BAD_CASE;
  return in_ram_table ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

// The stages one after the other: the RAM table settles a word it holds in an allowed case; a
// word it holds in another case goes on to the cache and the search, and is at worst known in
// the wrong case. Only words too long for kept answers come here: out of the checking loop.
[[gnu::noinline]] int verify_by_stages(const char* word, Dictionary* d) {
  Examined e;
  examine(word, &e);
  d->word_case = static_cast<std::int16_t>(e.word_case);
  const bool in_ram_table = lookup_ram_table_hashed(e.hash, d) != 0;
  if (in_ram_table && allowed(d)) return VERIFY_OK;
  const bool found = search_disk_table_hashed(e.folded.data(), e.hash, d) != 0;
  return verdict(in_ram_table, found, d);
}

// The set of kept answers where a word's key belongs.
inline std::size_t set_of(WordKey key) {
  const std::uint64_t mixed = (key.low * 0x9E3779B97F4A7C15u) ^ (key.high * 0xC2B2AE3D27D4EB4Fu);
  return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(unsigned{ANSWER_SETS})));
}

// What verifying a word does, worked out ahead from its kept answers. Beyond them, the outcome
// depends only on the found_case left by the word before and on whether the cache probe hits:
// the plan holds the verdict, the found_case left behind and whether the word is stored in the
// cache for each of those eight cases, as the stages in their order would give them.
struct Plan {
  std::uint64_t moves;      // a move for each found_case before and probe answer (KeptAnswers)
  std::uint8_t probe_case;  // the found_case the probe sees, for each found_case before
};

// The plan of a word with these ANSWER_* flags and this case class.
constexpr Plan plan_for(unsigned flags, unsigned word_case) {
  const bool in_ram_table = (flags & ANSWER_IN_RAM) != 0;
  const unsigned ram_case = (flags & ANSWER_RAM_CASE) != 0 ? CASE_CAPITAL : CASE_LOWER;
  const auto known = [word_case](unsigned c) {
    return case_compatible[word_case * 4 + c] != 0 ? VERIFY_OK : VERIFY_BAD_CASE;
  };
  std::uint64_t moves = 0;
  unsigned probe_case = 0;
  for (unsigned before = 0; before < 4; ++before) {
    // A word the RAM table holds leaves its case bit in found_case before the probe.
    const unsigned at_probe = in_ram_table ? ram_case : before;
    probe_case |= at_probe << (2 * before);
    for (unsigned hit = 0; hit < 2; ++hit) {
      unsigned c = at_probe;
      unsigned stores = 0;
      unsigned verdict;
      if (in_ram_table && case_compatible[word_case * 4 + c] != 0) {
        verdict = VERIFY_OK;  // the RAM table settles it
      } else if (hit != 0) {
        verdict = static_cast<unsigned>(known(c));
      } else if ((flags & ANSWER_SEARCHED) == 0) {
        moves |= std::uint64_t{MOVE_UNSEARCHED} << (8 * (2 * before + hit));
        continue;
      } else if ((flags & ANSWER_FOUND) != 0) {
        c = (flags >> ANSWER_FOUND_CASE_SHIFT) & 3u;
        stores = (flags & ANSWER_STORES) != 0 ? MOVE_STORES : 0;
        verdict = static_cast<unsigned>(known(c));
      } else {
        verdict = in_ram_table ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
      }
      const unsigned move = c | stores | (verdict << MOVE_VERDICT_SHIFT);
      moves |= std::uint64_t{move} << (8 * (2 * before + hit));
    }
  }
  return {moves, static_cast<std::uint8_t>(probe_case)};
}

// Every plan, by the ANSWER_* flags (seven bits) and the word's case class.
constexpr int FLAG_VALUES = 128;
static_assert(ANSWER_FOUND_CASE_SHIFT + 2 == 7);
constexpr std::array<Plan, FLAG_VALUES* 4> PLANS = [] {
  std::array<Plan, FLAG_VALUES * 4> plans{};
  for (unsigned flags = 0; flags < FLAG_VALUES; ++flags) {
    for (unsigned word_case = 0; word_case < 4; ++word_case) {
      plans[flags * 4 + word_case] = plan_for(flags, word_case);
    }
  }
  return plans;
}();

void plan_moves(KeptAnswers* a) {
  const Plan& plan = PLANS[static_cast<std::size_t>(a->flags) * 4 + a->word_case];
  a->moves = plan.moves;
  a->probe_case = plan.probe_case;
}

// Puts a new word in front of its set, the word used longest ago making room, with what the
// RAM table says of it.
[[gnu::noinline]] KeptAnswers* keep_new_word(const char* word, WordKey key,
                                             std::array<KeptAnswers, ANSWER_WAYS>* set,
                                             Dictionary* d) {
  for (std::size_t way = ANSWER_WAYS - 1; way > 0; --way) (*set)[way] = (*set)[way - 1];
  KeptAnswers* a = &(*set)[0];
  a->key = key;
  Examined e;
  examine(word, &e);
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

// The kept answers of a word of 1 to ANSWER_KEY_BYTES characters: found, or a slot taken for
// it.
inline KeptAnswers* answers_for(const char* word, WordKey key, Dictionary* d) {
  auto& set = (*kept_answer_table(d))[set_of(key)];
  if (set[0].key == key) return &set[0];
  // A set keeps its words in the order they were last used: frequent words stay in front, and
  // the word used longest ago makes room for a new one.
  for (std::size_t way = 1; way < ANSWER_WAYS; ++way) {
    if (set[way].key == key) {
      const KeptAnswers found = set[way];
      for (std::size_t w = way; w > 0; --w) set[w] = set[w - 1];
      set[0] = found;
      return &set[0];
    }
  }
  return keep_new_word(word, key, &set, d);
}

// The block search for a word whose kept answers do not hold its result yet; keeps what it
// did. Out of line: the checking loop needs it once for each word it meets.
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

void prefetch_kept_answers(WordKey key, const Dictionary* dictionary) {
  __builtin_prefetch(&(*kept_answer_table(dictionary))[set_of(key)]);
}

int verify_keyed_word(const char* word, std::size_t length, WordKey key, Dictionary* dictionary) {
  Dictionary* d = dictionary;
  if (length == 0 || length > ANSWER_KEY_BYTES) return verify_by_stages(word, d);
  KeptAnswers* a = answers_for(word, key, d);
  // The stages in their order, each answered from what the word's first verification found,
  // apart from the cache probe, whose answer changes as the run goes on: the probe is made,
  // and the move planned for its answer is taken, without a branch.
  d->word_case = static_cast<std::int16_t>(a->word_case);
  const unsigned before = static_cast<unsigned>(d->found_case) & 3u;
  const unsigned at_probe = (a->probe_case >> (2 * before)) & 3u;
  std::uint32_t& slot = d->cache[cache_slot(a->position)];
  const std::uint32_t held = slot;
  const auto value = [a](unsigned c) {
    return static_cast<std::uint16_t>(a->signature | ((c & 1u) << 15));
  };
  // Bitwise &, not &&: both sides are cheap, and a branch would be mispredicted.
  const unsigned hit = (at_probe != CASE_MIXED) & (held == value(at_probe));
  const unsigned move = static_cast<std::uint8_t>(a->moves >> (8 * (2 * before + hit)));
  if ((move & MOVE_UNSEARCHED) != 0) [[unlikely]] {
    d->found_case = static_cast<std::int16_t>(at_probe);
    return verdict((a->flags & ANSWER_IN_RAM) != 0, search_and_keep(a, d), d);
  }
  const unsigned after = move & MOVE_FOUND_CASE;
  slot = (move & MOVE_STORES) != 0 ? value(after) : held;
  d->found_case = static_cast<std::int16_t>(after);
  return static_cast<int>(move >> MOVE_VERDICT_SHIFT);
}

int verify_word(const char* word, Dictionary* dictionary) {
  const std::size_t length = std::strlen(word);
  return verify_keyed_word(word, length, word_key(word, length), dictionary);
}

void forget_kept_answers(Dictionary* dictionary) {
  std::memset(dictionary->verdict_memory.data(), 0, sizeof dictionary->verdict_memory);
}

}  // namespace lexigard
