// The recent-word cache: words the search found in exactly their own case.
#include "dictionary/dictionary.h"

namespace lexigard {

int word_cache(Dictionary* dictionary, std::int16_t mode, const char* word) {
  std::uint16_t signature = 0;
  std::uint16_t position = 0;
  hash_word(word, &signature, &position);
  // Only bit 0 of found_case reaches the value, and not at all when the signature has bit 15.
  const auto value = static_cast<std::uint16_t>(signature | (dictionary->found_case << 15));
  const unsigned slot = position & (CACHE_SLOTS - 1);
  if (mode == CACHE_PROBE) {
    if (dictionary->found_case == CASE_MIXED) return 0;
    return dictionary->cache[slot] == value ? 1 : 0;
  }
  if (mode == CACHE_STORE) dictionary->cache[slot] = value;
  return 0;
}

}  // namespace lexigard
