// Cuts the input text into tokens and trims tokens to words.
#include "driver/scanner.h"

#include <bit>
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/text_stream.h"
#include "driver/verify.h"

namespace lexigard {
namespace {

// Reads the next chunk; false when the text has ended.
bool refill(Scanner* s) {
  s->pos = 0;
  s->length = 0;
  if (s->ended) return false;
  const std::size_t got = std::fread(s->chunk.data(), 1, SCAN_CHUNK, s->input);
  if (got == 0) {
    s->ended = true;
    s->read_error = std::ferror(s->input) != 0;
    return false;
  }
  s->length = apply_text_rules(s->chunk.data(), got, &s->ended);
  return true;
}

// Flags the whitespace bytes of v in their high bits, v's first byte in memory being its lowest.
// Every flag is exact: no sum carries from one byte into the next.
constexpr std::uint64_t whitespace_flags(std::uint64_t v) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t HIGH = 0x8080808080808080u;
  const std::uint64_t x = v & LOW7;
  const std::uint64_t t = x ^ 0x2020202020202020u;
  const std::uint64_t space = ~((t + LOW7) | t) & HIGH;             // the byte is 0x20
  const std::uint64_t from_tab = (x + 0x7777777777777777u) & HIGH;  // 0x09 or more
  const std::uint64_t past_cr = (x + 0x7272727272727272u) & HIGH;   // 0x0E or more
  return (space | (from_tab & ~past_cr)) & ~v & HIGH;               // bytes from 0x80 up never are
}

// Masks of the first n bytes of an eight-byte number, n from 0 to 8.
constexpr std::array<std::uint64_t, 9> FIRST_BYTES = [] {
  std::array<std::uint64_t, 9> masks{};
  for (int n = 1; n <= 8; ++n) {
    masks[static_cast<std::size_t>(n)] = ~std::uint64_t{0} >> (64 - 8 * n);
  }
  return masks;
}();

// Flags the ASCII letters of v in their high bits, as whitespace_flags does.
constexpr std::uint64_t letter_flags(std::uint64_t v) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t HIGH = 0x8080808080808080u;
  const std::uint64_t x = (v | 0x2020202020202020u) & LOW7;       // a letter as its lower case
  const std::uint64_t from_a = (x + 0x1F1F1F1F1F1F1F1Fu) & HIGH;  // 'a' or more
  const std::uint64_t past_z = (x + 0x0505050505050505u) & HIGH;  // past 'z'
  return from_a & ~past_z & ~v & HIGH;
}

// Flags the NUL bytes of v, as whitespace_flags does.
constexpr std::uint64_t nul_flags(std::uint64_t v) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((v & LOW7) + LOW7) | v | LOW7);
}

// The first whitespace byte in [q, stop), or stop; reads up to 7 bytes past stop, which the
// chunk's spare bytes hold.
const std::uint8_t* find_whitespace(const std::uint8_t* q, const std::uint8_t* stop) {
  for (;;) {
    const std::uint64_t v = load_le64(q);
    const std::ptrdiff_t left = stop - q;
    std::uint64_t flags = whitespace_flags(v);
    if (left < 8) flags &= (std::uint64_t{1} << (8 * left)) - 1;  // bytes from stop on
    if (flags != 0) return q + std::countr_zero(flags) / 8;
    if (left <= 8) return stop;
    q += 8;
  }
}

}  // namespace

void start_scanner(Scanner* scanner, std::FILE* input) {
  scanner->input = input;
  scanner->pos = 0;
  scanner->length = 0;
  scanner->ended = false;
  scanner->read_error = false;
}

int next_token(Scanner* s, char* token) {
  const std::uint8_t* p = s->chunk.data() + s->pos;
  const std::uint8_t* end = s->chunk.data() + s->length;
  for (;;) {
    while (p < end && WHITESPACE[*p]) ++p;
    if (p < end) break;
    if (!refill(s)) return 0;
    p = s->chunk.data();
    end = p + s->length;
  }
  // The whole token usually lies in the chunk: copy TOKEN_LIMIT bytes out at once and look for
  // its end after.
  const std::uint8_t* stop = end - p > TOKEN_LIMIT ? p + TOKEN_LIMIT : end;
  std::memcpy(token, p, TOKEN_LIMIT);
  const std::uint8_t* q = find_whitespace(p, stop);
  int n = static_cast<int>(q - p);
  p = q;
  // A token that runs on into the next chunk; the 41st character begins the next token.
  while (n < TOKEN_LIMIT && p == end && refill(s)) {
    p = s->chunk.data();
    end = p + s->length;
    stop = end - p > TOKEN_LIMIT - n ? p + (TOKEN_LIMIT - n) : end;
    q = find_whitespace(p, stop);
    std::memcpy(token + n, p, static_cast<std::size_t>(q - p));
    n += static_cast<int>(q - p);
    p = q;
  }
  s->pos = static_cast<std::size_t>(p - s->chunk.data());
  token[n] = '\0';
  return n;
}

bool trim_token(char* token, Word* word) {
  const auto* t = reinterpret_cast<const unsigned char*>(token);
  const auto length = static_cast<int>(std::strlen(token));
  int first = 0;
  while (first < length && !is_letter(t[first])) ++first;
  if (first == length) return false;
  int last = length - 1;
  while (!is_letter(t[last])) --last;
  word->text = token + first;
  word->length = static_cast<std::size_t>(last + 1 - first);
  word->retry = token[last + 1] == '.';
  token[last + 1] = '\0';
  return true;
}

int next_word(Scanner* s, char* token, Word* word) {
  for (;;) {
    const std::uint8_t* p = s->chunk.data() + s->pos;
    const std::uint8_t* end = s->chunk.data() + s->length;
    while (p < end && WHITESPACE[*p]) ++p;
    s->pos = static_cast<std::size_t>(p - s->chunk.data());
    // A token of fewer than 16 bytes that ends inside the chunk and holds no NUL is trimmed
    // here, 8 bytes at a time; any other goes the long way. The chunk's spare bytes make the
    // 16-byte read safe.
    if (end - p > 16) {
      const std::uint64_t v0 = load_le64(p);
      const std::uint64_t v1 = load_le64(p + 8);
      const std::uint64_t w0 = whitespace_flags(v0);
      const std::uint64_t w1 = whitespace_flags(v1);
      if ((w0 | w1) != 0) {
        const int n = w0 != 0 ? std::countr_zero(w0) / 8 : 8 + std::countr_zero(w1) / 8;
        // Masks of the token's bytes.
        const std::uint64_t m0 = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        const std::uint64_t m1 = n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
        if (((nul_flags(v0) & m0) | (nul_flags(v1) & m1)) == 0) {
          const std::uint64_t l0 = letter_flags(v0) & m0;
          const std::uint64_t l1 = letter_flags(v1) & m1;
          s->pos += static_cast<std::size_t>(n);
          if ((l0 | l1) == 0) continue;  // no letter: not a word
          std::memcpy(token, p, 16);
          const int first = l0 != 0 ? std::countr_zero(l0) / 8 : 8 + std::countr_zero(l1) / 8;
          const int last = l1 != 0 ? 15 - std::countl_zero(l1) / 8 : 7 - std::countl_zero(l0) / 8;
          word->text = token + first;
          const int length = last + 1 - first;
          word->length = static_cast<std::size_t>(length);
          word->retry = token[last + 1] == '.';  // byte n is whitespace
          token[last + 1] = '\0';
          // The key from the bytes at hand: the word moved down to byte 0, cut at its end.
          std::uint64_t low = v0;
          std::uint64_t high = v1;
          if (first >= 8) {
            low = v1 >> (8 * (first - 8));
            high = 0;
          } else if (first > 0) {
            low = (v0 >> (8 * first)) | (v1 << (64 - 8 * first));
            high = v1 >> (8 * first);
          }
          word->key.low = low & FIRST_BYTES[length < 8 ? length : 8];
          word->key.high = high & FIRST_BYTES[length < 8 ? 0 : length - 8];
          return 1;
        }
      }
    }
    if (next_token(s, token) == 0) return 0;
    if (trim_token(token, word)) {
      word->key = word_key(word->text, word->length);
      return 1;
    }
  }
}

void restore_full_stop(Word* word) {
  const std::size_t end = word->length;
  word->text[end] = '.';
  word->text[end + 1] = '\0';
  word->length = end + 1;
  word->key = word_key(word->text, word->length);
  word->retry = false;
}

}  // namespace lexigard
