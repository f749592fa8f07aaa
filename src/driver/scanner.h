// Cuts the input text into tokens and trims tokens to words.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"

namespace lexigard {

inline constexpr std::size_t SCAN_CHUNK = 64 * 1024;  // bytes read from the input at once

// Whitespace: the bytes 0x09 to 0x0D and the space. Bytes from 0x80 up are never whitespace.
inline constexpr std::array<bool, 256> WHITESPACE = [] {
  std::array<bool, 256> table{};
  for (int c = 0x09; c <= 0x0D; ++c) table[static_cast<std::size_t>(c)] = true;
  table[' '] = true;
  return table;
}();

inline constexpr bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads a text stream in large chunks, with carriage returns dropped and the text ending at
// the first Ctrl-Z.
struct Scanner {
  std::FILE* input;  // the text being checked, not owned
  // The bytes of the last read, after the rules, and TOKEN_LIMIT spare bytes behind them so that
  // a token can be copied out whole before its end is known.
  std::array<std::uint8_t, SCAN_CHUNK + TOKEN_LIMIT> chunk;
  // Bit i % 64 of entry i / 64 is set when byte i of chunk is whitespace or lies past its end.
  std::array<std::uint64_t, SCAN_CHUNK / 64 + 1> space_bits;
  bool holds_nul;      // a NUL byte is in the chunk: next_word cuts every token the long way
  std::size_t pos;     // next byte of chunk to scan
  std::size_t length;  // bytes in chunk
  bool ended;          // nothing more is to be read
  bool read_error;     // a read failed: the text was not read in full
};

void start_scanner(Scanner* scanner, std::FILE* input);

// Stores the next token, 1 to 40 characters and a NUL, into `token` (WORD_CAPACITY bytes) and
// returns its length; 0 when no token is left.
int next_token(Scanner* scanner, char* token);

// A token trimmed to a word, in place in the token buffer.
struct Word {
  char* text;          // from the first letter; NUL right behind the last letter
  std::size_t length;  // characters in text
  WordKey key;         // word_key of text (next_word and restore_full_stop set it)
  bool retry;          // a full stop stood right behind the last letter
};

// Trims a token in place. The token is taken as a C string: a NUL byte read from the text
// ends what the checker sees of it. False when the token holds no letter.
bool trim_token(char* token, Word* word);

// Masks of the first n bytes of an eight-byte number, n from 0 to 8.
inline constexpr std::array<std::uint64_t, 9> FIRST_BYTES = [] {
  std::array<std::uint64_t, 9> masks{};
  for (int n = 1; n <= 8; ++n) {
    masks[static_cast<std::size_t>(n)] = ~std::uint64_t{0} >> (64 - 8 * n);
  }
  return masks;
}();

// Copies the n bytes of a word (n below TOKEN_LIMIT) with reads of 16 bytes, which may run up
// to TOKEN_LIMIT bytes from both starts: plain moves, however the code around is optimised.
inline void copy_word_bytes(char* to, const std::uint8_t* from, std::size_t n) {
  std::memcpy(to, from, 16);
  if (n > 16) {
    std::memcpy(to + 16, from + 16, 16);
    if (n > 32) std::memcpy(to + 32, from + 32, 8);
  }
}

// next_word for every token: cuts, trims and keys it from the chunk, or takes next_token and
// trim_token where the token may run on into the next chunk or holds a NUL.
int next_word_slowly(Scanner* scanner, char* token, Word* word);

// Reads tokens until one holds a letter and stores it, trimmed, as next_token and trim_token
// would: 1 with *word set, 0 when no token is left. A token that begins and ends with a letter
// and lies in one 64-byte stretch of space_bits is cut here; any other by next_word_slowly.
inline int next_word(Scanner* s, char* token, Word* word) {
  const std::size_t pos = s->pos;
  if (pos < s->length && !s->holds_nul) {
    const std::uint64_t clear = ~s->space_bits[pos / 64] >> (pos % 64);
    if (clear != 0) {
      const std::size_t start = pos + static_cast<std::size_t>(std::countr_zero(clear));
      const std::uint64_t set = s->space_bits[start / 64] >> (start % 64);
      const std::size_t n = static_cast<std::size_t>(std::countr_zero(set));  // 64 when none
      const std::uint8_t* c = s->chunk.data() + start;
      if (n < TOKEN_LIMIT && start + n < s->length && is_letter(c[0]) && is_letter(c[n - 1])) {
        // The word is checked where it lies in the chunk: the whitespace byte behind it becomes
        // its NUL, and scanning goes on past that byte. The chunk's spare bytes let the key be
        // read whole.
        word->key.low = load_le64(c) & FIRST_BYTES[n < 8 ? n : 8];
        word->key.high = load_le64(c + 8) & FIRST_BYTES[n < 8 ? 0 : (n < 16 ? n - 8 : 8)];
        s->chunk[start + n] = 0;
        word->text = reinterpret_cast<char*>(s->chunk.data() + start);
        word->length = n;
        word->retry = false;  // the byte behind the last letter was whitespace
        s->pos = start + n + 1;
        return 1;
      }
    }
  }
  return next_word_slowly(s, token, word);
}

// Puts the full stop back behind the word, which then ends with it.
void restore_full_stop(Word* word);

}  // namespace lexigard
