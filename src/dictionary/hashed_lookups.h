// The lookups for a caller that has already hashed the word: the same answers as
// lookup_ram_table, word_cache and search_disk_table, without hashing the word again.
#pragma once

#include <cstdint>

#include "dictionary/dictionary.h"

namespace lexigard {

// A word's hash_word values.
struct WordHash {
  std::uint16_t signature;
  std::uint16_t position;
};

// lookup_ram_table for a word with this hash.
int lookup_ram_table_hashed(WordHash hash, Dictionary* dictionary);

// word_cache mode 0 and mode 1 for a word with this hash.
int probe_word_cache(WordHash hash, const Dictionary* dictionary);
void store_word_cache(WordHash hash, Dictionary* dictionary);

// search_disk_table for `word`, whose hash is `hash`.
int search_disk_table_hashed(const char* word, WordHash hash, Dictionary* dictionary);

// search_disk_table_hashed after a cache probe that missed: the block search alone, which
// stores the word in the cache when it finds it in exactly word_case.
int search_blocks_hashed(const char* word, WordHash hash, Dictionary* dictionary);

}  // namespace lexigard
