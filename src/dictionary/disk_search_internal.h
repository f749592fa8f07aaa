// The pieces of the block search shared by the fast search, the bytewise one and their tests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "dictionary/byte_order.h"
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

// Fills code_bytes, code_length, code_nuls, key_prefix and key_range from the loaded tables and
// marks every block unexamined.
void derive_tables(Dictionary* d);

// The first 8 bytes of a NUL-terminated text as a big-endian number, 0 behind the NUL: two
// texts' numbers are ordered as the texts' first 8 bytes are.
std::uint64_t text_prefix(const char* text);

// Examines block k: decides its BlockMode and keeps its checkpoints. Reads the image, the keys
// and code_bytes; writes block_index[k] and the checkpoints of block k only.
void index_block(Dictionary* d, int k);

// Copies block k of the image into the record's block buffer, 64 bytes a step: a fixed-size
// copy of each piece compiles to vector moves, where one call for the whole block may not, and
// the steps are written out rather than counted.
inline void fetch_block(Dictionary* d, int k) {
  const std::uint8_t* from = d->disk_image + static_cast<std::ptrdiff_t>(k) * BLOCK_SIZE;
#pragma GCC unroll 8
  for (std::size_t at = 0; at < BLOCK_SIZE; at += 64)
    std::memcpy(d->block.data() + at, from + at, 64);
}

// Eight bytes in memory as a big-endian number: the byte at p is the highest, so two runs of
// bytes compare as their numbers do.
inline std::uint64_t load_be64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) << 56 | static_cast<std::uint64_t>(p[1]) << 48 |
         static_cast<std::uint64_t>(p[2]) << 40 | static_cast<std::uint64_t>(p[3]) << 32 |
         static_cast<std::uint64_t>(p[4]) << 24 | static_cast<std::uint64_t>(p[5]) << 16 |
         static_cast<std::uint64_t>(p[6]) << 8 | static_cast<std::uint64_t>(p[7]);
}

// The index of the first 0 byte at or after p, reading 8 bytes at a time.
// REQUIRES: a 0 byte lies within the 8-byte words read from p on.
inline int zero_byte_at(const std::uint8_t* p) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGHS = 0x8080808080808080u;
  for (int at = 0;; at += 8) {
    const std::uint64_t v = load_le64(p + at);
    // The lowest flagged byte is the first 0 byte; flags above it may be false.
    const std::uint64_t zeros = (v - ONES) & ~v & HIGHS;
    if (zeros != 0) return at + std::countr_zero(zeros) / 8;
  }
}

// The first text_prefix of a text of `length` bytes at p, whatever lies behind it.
// REQUIRES: 8 readable bytes at p.
inline std::uint64_t text_prefix_of(const std::uint8_t* p, int length) {
  const std::uint64_t v = load_be64(p);
  if (length >= 8) return v;
  if (length <= 0) return 0;
  return v & ~std::uint64_t{0} << (8 * (8 - length));
}

// Whether the n bytes at a sort before the n bytes at b, byte by byte as unsigned values.
// REQUIRES: n >= 1, and n rounded up to a multiple of 8 readable bytes at a and at b.
inline bool sorts_before(const std::uint8_t* a, const std::uint8_t* b, int n) {
  for (;; a += 8, b += 8, n -= 8) {
    std::uint64_t x = load_be64(a);
    std::uint64_t y = load_be64(b);
    if (n < 8) {
      const std::uint64_t keep = ~std::uint64_t{0} << (8 * (8 - n));
      x &= keep;
      y &= keep;
    }
    if (x != y) return x < y;
    if (n <= 8) return false;
  }
}

// All MAX_CODES codes of a block's stream, four from every five bytes, and a code 0 behind
// them: the one further code that a block whose codes fill all 510 bytes reads.
inline void read_codes(const std::uint8_t* block, std::uint16_t* codes) {
  for (int g = 0; g < MAX_CODES / 4; ++g) {
    const std::uint8_t* p = block + BLOCK_HEADER + 5 * g;
    const std::uint64_t v =
        static_cast<std::uint64_t>(p[0]) << 32 | static_cast<std::uint64_t>(p[1]) << 24 |
        static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 8 | p[4];
    codes[4 * g] = static_cast<std::uint16_t>(v >> 30 & 0x3FF);
    codes[4 * g + 1] = static_cast<std::uint16_t>(v >> 20 & 0x3FF);
    codes[4 * g + 2] = static_cast<std::uint16_t>(v >> 10 & 0x3FF);
    codes[4 * g + 3] = static_cast<std::uint16_t>(v & 0x3FF);
  }
  codes[MAX_CODES] = 0;
}
static_assert(MAX_CODES % 4 == 0 && BLOCK_HEADER + 5 * (MAX_CODES / 4) == BLOCK_SIZE);

}  // namespace lexigard
