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
#include "verdict/kept_answers.h"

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
  // Bit i % 8 of byte i / 8 is set when byte i of chunk is whitespace, and in letter_map when it
  // is a letter. Past the text's end the maps hold no whitespace for at least 64 bytes, then
  // whitespace, so that a token reaching the end looks longer than TOKEN_LIMIT. The maps run
  // 16 bytes past the chunk's, so that they can be read eight bytes at a time from any byte of
  // the text.
  std::array<std::uint8_t, SCAN_CHUNK / 8 + 16> space_map;
  std::array<std::uint8_t, SCAN_CHUNK / 8 + 16> letter_map;
  std::size_t pos;     // next byte of chunk to scan
  std::size_t length;  // bytes in chunk
  // next_word cuts tokens from the bit maps before this byte: length, or 0 when the chunk holds a
  // NUL byte, so that every token of it is cut the long way.
  std::size_t cut_end;
  bool ended;       // nothing more is to be read
  bool read_error;  // a read failed: the text was not read in full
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

// Marks the whitespace and letter bytes of c[0, n), n a multiple of 64, in the bit maps (bit
// i % 8 of byte i / 8 for byte i), 32 bytes a step where the processor has AVX2, else 16 where
// it has SSE2. The portable form is what mark_text_bits does where the machine has no vectors.
void mark_text_bits(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                    std::uint8_t* letter_map);
// Each form on its own, for tests: 16 bytes a step (or the portable form), 32 (or the 16-byte
// form where the processor lacks AVX2), 8.
void mark_text_bits_16(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                       std::uint8_t* letter_map);
void mark_text_bits_32(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                       std::uint8_t* letter_map);
void mark_text_bits_portable(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                             std::uint8_t* letter_map);

// next_word for every token: cuts, trims and keys it from the chunk, or takes next_token and
// trim_token where the token may run on into the next chunk or holds a NUL.
int next_word_slowly(Scanner* scanner, char* token, Word* word);

// The bits of a bit map from bit p on: the lowest MAP_REACH of them are the map's, those above
// are clear.
inline constexpr std::size_t MAP_REACH = 57;
inline std::uint64_t bits_from(const std::uint8_t* map, std::size_t p) {
  return load_le64(map + p / 8) >> (p % 8);
}

// Masks of a word's first min(n, 16) bytes in its key's low and high halves, for n up to
// TOKEN_LIMIT.
inline constexpr std::array<std::array<std::uint64_t, TOKEN_LIMIT + 1>, 2> KEY_MASKS = [] {
  // The first k bytes of an eight-byte number, k from 0 to 8.
  const auto first_bytes = [](std::size_t k) {
    return k == 0 ? std::uint64_t{0} : ~std::uint64_t{0} >> (64 - 8 * k);
  };
  std::array<std::array<std::uint64_t, TOKEN_LIMIT + 1>, 2> masks{};
  for (std::size_t n = 0; n <= TOKEN_LIMIT; ++n) {
    const std::size_t kept = n < 16 ? n : 16;
    masks[0][n] = first_bytes(kept < 8 ? kept : 8);
    masks[1][n] = first_bytes(kept < 8 ? 0 : kept - 8);
  }
  return masks;
}();

// Makes the `size` bytes at `c` in the chunk *word, checked where it lies: its key (its first 16
// bytes masked by KEY_MASKS, stored half by half, which keeps the cutting loops' values in
// registers) and retry taken, its NUL written on the byte behind its last letter.
[[gnu::always_inline]] inline void take_word(std::uint8_t* c, std::size_t size, Word* word) {
  word->key.low = load_le64(c) & KEY_MASKS[0][size];
  word->key.high = load_le64(c + 8) & KEY_MASKS[1][size];
  word->retry = c[size] == '.';
  c[size] = 0;
  word->text = reinterpret_cast<char*>(c);
  word->length = size;
}

// next_word as far as the bit maps take it: true with *word set when the next word lies whole in
// the chunk, not at its end, and is cut and trimmed from the maps there; false, with nothing
// read past the tokens without a letter it skipped, when it must be taken the long way. The
// word stays where it lies in the chunk until the next read, so a word cut this way does not
// disturb the one before it.
inline bool cut_word(Scanner* s, Word* word) {
  for (;;) {
    const std::size_t pos = s->pos;
    const std::size_t length = s->cut_end;
    if (pos >= length) break;
    const std::uint64_t spaces = bits_from(s->space_map.data(), pos);
    const auto skip = static_cast<std::size_t>(std::countr_zero(~spaces));
    if (skip >= MAP_REACH) break;  // a long run of whitespace
    const std::size_t start = pos + skip;
    auto n = static_cast<std::size_t>(std::countr_zero(spaces >> skip));
    if (skip + n >= MAP_REACH)
      n = static_cast<std::size_t>(std::countr_zero(bits_from(s->space_map.data(), start)));
    if (n >= TOKEN_LIMIT) break;  // too long, or running on to the chunk's end
    // The byte behind the token is whitespace, so scanning goes on past it whatever becomes of
    // the bytes up to it.
    s->pos = start + n + 1;
    const std::uint64_t letters =
        bits_from(s->letter_map.data(), start) & ((std::uint64_t{1} << n) - 1);
    if (letters == 0) continue;  // no letter: not a word
    const auto first = static_cast<std::size_t>(std::countr_zero(letters));
    const auto size = static_cast<std::size_t>(64 - std::countl_zero(letters)) - first;
    // The word is checked where it lies in the chunk, its NUL written on the byte behind its last
    // letter. The chunk's spare bytes let the key be read whole.
    std::uint8_t* c = s->chunk.data() + start + first;
    take_word(c, size, word);
    return true;
  }
  return false;
}

// The tokens' first bytes in a 64-byte block whose whitespace map is `spaces`: the bytes that
// are not whitespace and follow whitespace, `before` (0 or 1) telling whether the byte before the
// block is whitespace.
inline std::uint64_t token_starts(std::uint64_t spaces, std::uint64_t before) {
  return ~spaces & ((spaces << 1) | before);
}
// The same from bit `bit` of the block on, where the byte at `bit` begins a token unless it is
// whitespace, whatever stands before it.
inline std::uint64_t token_starts_from(std::uint64_t spaces, std::size_t bit) {
  const std::uint64_t at = std::uint64_t{1} << bit;
  return token_starts(spaces, at) & ~(at - 1);
}

// Words cut at once by cut_words.
inline constexpr std::size_t WORD_BATCH = 64;

// A word cut by cut_words: where it lies in the chunk, its length and its key. The bytes around
// it stay as they are until take_cut_word makes it a Word, which only a word that needs more
// than its kept answers comes to.
struct CutWord {
  std::uint8_t* text;
  std::size_t length;
  WordKey key;
};

// The Word of a word cut by cut_words, before the next read: retry taken, its NUL written.
inline void take_cut_word(const CutWord& cut, Word* word) { take_word(cut.text, cut.length, word); }

// cut_word up to WORD_BATCH times for the words of at most ANSWER_KEY_BYTES characters that
// follow in the chunk, each where it lies, and how many; 0 when the next word must be taken the
// long way (next_word_slowly). Each word is handed to cut(i, words[i]) as soon as it is cut, so
// that a caller can ask for what the word will need while the rest are cut. The tokens are found
// from the bit map a 64-byte block at a time, as the bytes that are not whitespace and follow
// whitespace, so that a run of whitespace of any length costs nothing per byte.
template <class OnCut>
inline std::size_t cut_words(Scanner* s, CutWord* words, OnCut cut) {
  const std::size_t length = s->cut_end;
  const std::size_t pos = s->pos;
  if (pos >= length) return 0;
  // Token starts in the block of pos, from pos on; the byte at pos starts one unless it is
  // whitespace, whatever stands before it.
  std::size_t block = pos / 64 * 64;  // the block's first byte
  std::uint64_t spaces = load_le64(s->space_map.data() + block / 8);
  std::uint64_t starts = token_starts_from(spaces, pos % 64);
  std::size_t count = 0;
  for (;;) {
    while (starts == 0) {
      const std::uint64_t carry = spaces >> 63;
      block += 64;
      if (block >= length) {
        s->pos = length;  // whitespace up to the end
        return count;
      }
      spaces = load_le64(s->space_map.data() + block / 8);
      starts = token_starts(spaces, carry);
    }
    const std::size_t start = block + static_cast<std::size_t>(std::countr_zero(starts));
    starts &= starts - 1;
    const auto n =
        static_cast<std::size_t>(std::countr_zero(bits_from(s->space_map.data(), start)));
    if (n >= TOKEN_LIMIT) {
      s->pos = start;  // too long, or running on to the chunk's end: the long way
      return count;
    }
    const std::uint64_t letters =
        bits_from(s->letter_map.data(), start) & ((std::uint64_t{1} << n) - 1);
    if (letters == 0) continue;  // no letter: not a word
    const auto first = static_cast<unsigned>(std::countr_zero(letters));
    const unsigned last = static_cast<unsigned>(std::countl_zero(letters)) ^ 63u;  // 63 - count
    const std::size_t size = last + 1 - first;
    if (size > static_cast<std::size_t>(ANSWER_KEY_BYTES)) {
      s->pos = start;  // longer than a key: the long way
      return count;
    }
    std::uint8_t* c = s->chunk.data() + start + first;
    CutWord* word = &words[count];
    word->text = c;
    word->length = size;
    word->key.low = load_le64(c) & KEY_MASKS[0][size];
    word->key.high = load_le64(c + 8) & KEY_MASKS[1][size];
    cut(count, *word);
    if (++count == WORD_BATCH) {
      // The byte behind the token is whitespace, so scanning goes on past it whatever becomes
      // of the bytes up to it.
      s->pos = start + n + 1;
      return count;
    }
  }
}

inline std::size_t cut_words(Scanner* s, CutWord* words) {
  return cut_words(s, words, [](std::size_t, const CutWord&) {});
}

// Reads tokens until one holds a letter and stores it, trimmed, as next_token and trim_token
// would: 1 with *word set, 0 when no token is left. A token that lies whole in the chunk, not
// at its end, is cut and trimmed with the bit maps; any other by next_word_slowly.
inline int next_word(Scanner* s, char* token, Word* word) {
  return cut_word(s, word) ? 1 : next_word_slowly(s, token, word);
}

// Puts the full stop back behind the word, which then ends with it.
void restore_full_stop(Word* word);

}  // namespace lexigard
