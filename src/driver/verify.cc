// Decides whether the dictionary knows a word, and in an allowed case.
#include "driver/verify.h"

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
  d->word_case = static_cast<std::int16_t>(classify_case(word));
  std::array<char, WORD_CAPACITY> folded;
  std::size_t i = 0;
  for (; word[i] != '\0' && i + 1 < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    folded[i] = static_cast<char>(is_upper(c) ? c + ('a' - 'A') : c);
  }
  folded[i] = '\0';

  // The RAM table settles a word it holds in an allowed case; a word it holds in another
  // case goes on to the search, and is at worst known in the wrong case.
  const int in_ram_table = lookup_ram_table(folded.data(), d);
  if (in_ram_table != 0 && allowed(d)) return VERIFY_OK;
  if (search_disk_table(folded.data(), d) != 0) return allowed(d) ? VERIFY_OK : VERIFY_BAD_CASE;
  return in_ram_table != 0 ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

}  // namespace lexigard
