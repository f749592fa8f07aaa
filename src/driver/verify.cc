// Decides whether the dictionary knows a word, and in an allowed case.
#include "driver/verify.h"

#include "dictionary/hashed_lookups.h"

namespace lexigard {
namespace {

constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

bool allowed(const Dictionary* d) {
  return case_compatible[static_cast<std::size_t>(d->word_case * 4 + d->found_case)] != 0;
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

int verify_word(const char* word, Dictionary* dictionary) {
  Dictionary* d = dictionary;
  // One pass over the word: its case class (as classify_case gives it), the folded copy and
  // the folded word's hash_word values, which the RAM table, the cache and the search share.
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  std::array<char, WORD_CAPACITY> folded;
  bool capitals = false;  // a capital after the first character
  bool others = false;    // any other character after the first
  unsigned first = w[0];
  const bool first_lower = is_lower(static_cast<unsigned char>(first));
  if (is_upper(static_cast<unsigned char>(first))) first += 'a' - 'A';
  folded[0] = static_cast<char>(first);
  unsigned position = first;
  unsigned signature = first;
  std::size_t i = 1;
  if (first != 0) {
    for (; w[i] != '\0' && i + 1 < folded.size(); ++i) {
      unsigned c = w[i];
      if (is_upper(static_cast<unsigned char>(c))) {
        capitals = true;
        c += 'a' - 'A';
      } else {
        others = true;
      }
      folded[i] = static_cast<char>(c);
      // hash_word's step: position times 256 modulo 32749, the signature taking raw unreduced.
      const unsigned raw = (position & 0x7F) * 256 + (position >> 7) * 19 + c;
      signature ^= raw;
      position = raw >= HASH_MODULUS ? raw - HASH_MODULUS : raw;
    }
  } else {
    i = 0;
  }
  folded[i] = '\0';
  int word_case = CASE_CAPITAL;
  if (first_lower) {
    word_case = capitals ? CASE_MIXED : CASE_LOWER;
  } else if (capitals) {
    word_case = others ? CASE_MIXED : CASE_UPPER;
  }
  d->word_case = static_cast<std::int16_t>(word_case);
  const WordHash hash{static_cast<std::uint16_t>(signature), static_cast<std::uint16_t>(position)};

  // The RAM table settles a word it holds in an allowed case; a word it holds in another
  // case goes on to the search, and is at worst known in the wrong case.
  const int in_ram_table = lookup_ram_table_hashed(hash, d);
  if (in_ram_table != 0 && allowed(d)) return VERIFY_OK;
  if (search_disk_table_hashed(folded.data(), hash, d) != 0) {
    return allowed(d) ? VERIFY_OK : VERIFY_BAD_CASE;
  }
  return in_ram_table != 0 ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

}  // namespace lexigard
