// The recent-word cache: words the search found in exactly their own case.
#include "dictionary/dictionary.h"
#include "dictionary/hashed_lookups.h"

namespace lexigard {
namespace {

// Only bit 0 of found_case reaches the value, and not at all when the signature has bit 15.
std::uint16_t cache_value(WordHash hash, const Dictionary* d) {
  return static_cast<std::uint16_t>(hash.signature | (d->found_case << 15));
}

}  // namespace

int probe_word_cache(WordHash hash, const Dictionary* dictionary) {
  if (dictionary->found_case == CASE_MIXED) return 0;
  return dictionary->cache[cache_slot(hash.position)] == cache_value(hash, dictionary) ? 1 : 0;
}

void store_word_cache(WordHash hash, Dictionary* dictionary) {
  dictionary->cache[cache_slot(hash.position)] = cache_value(hash, dictionary);
}

int word_cache(Dictionary* dictionary, std::int16_t mode, const char* word) {
  WordHash hash{};
  hash_word(word, &hash.signature, &hash.position);
  if (mode == CACHE_PROBE) return probe_word_cache(hash, dictionary);
  if (mode == CACHE_STORE) store_word_cache(hash, dictionary);
  return 0;
}

}  // namespace lexigard
