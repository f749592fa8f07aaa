// The pieces of the block search shared by the fast search, the bytewise one and their tests.
#pragma once

#include "dictionary/dictionary.h"

namespace lexigard {

// The block for a word: the last key among 1 to 234 that does not sort after it, or block 0
// below key 1. Key 0 is never compared.
int choose_block(const char* word, const Dictionary* d);

// Searches block k byte by byte, exactly as the format reads: copies it into `block`, runs the
// code reader over it and compares every entry it must. The cache is not probed.
int search_block_reference(const char* word, Dictionary* dictionary, int k);

// The whole search done the straightforward way: the cache probe, the block choice and the
// bytewise decoding. Gives the answer that search_disk_table must give, on any data.
int search_disk_table_reference(const char* word, Dictionary* dictionary);

// Fills code_bytes, code_length and key_prefix from the loaded tables and marks every block
// unexamined.
void derive_tables(Dictionary* d);

// The first 8 bytes of a NUL-terminated text as a big-endian number, 0 behind the NUL: two
// texts' numbers are ordered as the texts' first 8 bytes are.
std::uint64_t text_prefix(const char* text);

// Examines block k: decides its BlockMode and keeps its checkpoints. Reads the image, the keys
// and code_bytes; writes block_index[k] and the checkpoints of block k only.
void index_block(Dictionary* d, int k);

}  // namespace lexigard
