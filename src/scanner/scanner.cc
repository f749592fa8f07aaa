// Cuts the input text into tokens and trims tokens to words.
#include "scanner/scanner.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "dictionary/byte_order.h"
#include "dictionary/text_stream.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
constexpr std::uint64_t HIGH = 0x8080808080808080u;

// Flags the whitespace bytes of v in their high bits, v's first byte in memory being its lowest.
// Every flag is exact: no sum carries from one byte into the next.
constexpr std::uint64_t whitespace_flags(std::uint64_t v) {
  const std::uint64_t x = v & LOW7;
  const std::uint64_t t = x ^ 0x2020202020202020u;
  const std::uint64_t space = ~((t + LOW7) | t) & HIGH;             // the byte is 0x20
  const std::uint64_t from_tab = (x + 0x7777777777777777u) & HIGH;  // 0x09 or more
  const std::uint64_t past_cr = (x + 0x7272727272727272u) & HIGH;   // 0x0E or more
  return (space | (from_tab & ~past_cr)) & ~v & HIGH;               // bytes from 0x80 up never are
}

// Flags the letters of v in their high bits, as whitespace_flags does the whitespace.
constexpr std::uint64_t letter_flags(std::uint64_t v) {
  const std::uint64_t folded = (v & LOW7) | 0x2020202020202020u;
  const std::uint64_t from_a = (folded + 0x1F1F1F1F1F1F1F1Fu) & HIGH;  // 'a' or more
  const std::uint64_t past_z = (folded + 0x0505050505050505u) & HIGH;  // past 'z'
  return from_a & ~past_z & ~v & HIGH;
}

// One bit per byte from the high bits of eight flag bytes, v's first byte giving bit 0.
constexpr std::uint64_t gather_flags(std::uint64_t flags) {
  return ((flags >> 7) * 0x0102040810204080u) >> 56;
}

// Fills the bit maps for the chunk just read and looks for a NUL in it.
void mark_chunk(Scanner* s) {
  const std::size_t n = s->length;
  std::uint8_t* c = s->chunk.data();
  // The bytes behind the text, up to the next multiple of 64, are made a byte that is neither
  // whitespace nor a letter, and the maps say the same of the 64 bytes behind those and that
  // the 64 after are whitespace: a token that reaches the end of the text then runs on for
  // more than TOKEN_LIMIT bytes, which sends it the long way without a test of where it ends.
  // n is at most SCAN_CHUNK, a multiple of 64, so the bytes lie in the chunk.
  const std::size_t rounded = (n + 63) / 64 * 64;
  std::memset(c + n, '#', rounded - n);
  mark_text_bits(c, rounded, s->space_map.data(), s->letter_map.data());
  static_assert(64 > TOKEN_LIMIT);
  std::memset(s->space_map.data() + rounded / 8, 0, 8);
  std::memset(s->space_map.data() + rounded / 8 + 8, 0xFF, 8);
  std::memset(s->letter_map.data() + rounded / 8, 0, 16);
  s->cut_end = std::memchr(c, 0, n) != nullptr ? 0 : n;
}

// Reads the next chunk; false when the text has ended.
bool refill(Scanner* s) {
  s->pos = 0;
  s->length = 0;
  s->cut_end = 0;
  if (s->ended) return false;
  const std::size_t got = std::fread(s->chunk.data(), 1, SCAN_CHUNK, s->input);
  if (got == 0) {
    s->ended = true;
    s->read_error = std::ferror(s->input) != 0;
    return false;
  }
  s->length = apply_text_rules(s->chunk.data(), got, &s->ended);
  mark_chunk(s);
  return true;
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

void mark_text_bits_portable(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                             std::uint8_t* letter_map) {
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t spaces = 0;
    std::uint64_t letters = 0;
    for (int g = 0; g < 8; ++g) {
      const std::uint64_t v = load_le64(c + at + 8 * g);
      spaces |= gather_flags(whitespace_flags(v)) << (8 * g);
      letters |= gather_flags(letter_flags(v)) << (8 * g);
    }
    store_le64(space_map + at / 8, spaces);
    store_le64(letter_map + at / 8, letters);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LEXIGARD_WIDE_MARKS 1
namespace {

// mark_text_bits 32 bytes a step, for the processors that have AVX2.
[[gnu::target("avx2")]] void mark_text_bits_avx2(const std::uint8_t* c, std::size_t n,
                                                 std::uint8_t* space_map,
                                                 std::uint8_t* letter_map) {
  // As the 16-byte form below: unsigned ranges tested as signed ones.
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab_shift = _mm256_set1_epi8(128 - 0x09);
  const __m256i tab_width = _mm256_set1_epi8(-128 + 5);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i letter_shift = _mm256_set1_epi8(128 - 'a');
  const __m256i letter_width = _mm256_set1_epi8(-128 + 26);
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t spaces = 0;
    std::uint64_t letters = 0;
    for (int g = 0; g < 2; ++g) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + at + 32 * g));
      const __m256i space = _mm256_or_si256(
          _mm256_cmpeq_epi8(v, blank), _mm256_cmpgt_epi8(tab_width, _mm256_add_epi8(v, tab_shift)));
      const __m256i letter = _mm256_cmpgt_epi8(
          letter_width, _mm256_add_epi8(_mm256_or_si256(v, case_bit), letter_shift));
      spaces |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << (32 * g);
      letters |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(letter))}
                 << (32 * g);
    }
    store_le64(space_map + at / 8, spaces);
    store_le64(letter_map + at / 8, letters);
  }
}

}  // namespace
#endif

void mark_text_bits_16(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                       std::uint8_t* letter_map) {
#if defined(__SSE2__)
  // Unsigned ranges tested as signed ones: a byte b lies in [low, low + width) when
  // b + (128 - low), wrapped, lies below -128 + width.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab_shift = _mm_set1_epi8(128 - 0x09);
  const __m128i tab_width = _mm_set1_epi8(-128 + 5);  // 0x09 to 0x0D
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i letter_shift = _mm_set1_epi8(128 - 'a');
  const __m128i letter_width = _mm_set1_epi8(-128 + 26);
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t spaces = 0;
    std::uint64_t letters = 0;
    for (int g = 0; g < 4; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + at + 16 * g));
      const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, blank),
                                         _mm_cmplt_epi8(_mm_add_epi8(v, tab_shift), tab_width));
      const __m128i letter =
          _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, case_bit), letter_shift), letter_width);
      spaces |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space)))
                << (16 * g);
      letters |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(letter)))
                 << (16 * g);
    }
    store_le64(space_map + at / 8, spaces);
    store_le64(letter_map + at / 8, letters);
  }
#else
  mark_text_bits_portable(c, n, space_map, letter_map);
#endif
}

void mark_text_bits_32(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                       std::uint8_t* letter_map) {
#ifdef LEXIGARD_WIDE_MARKS
  if (__builtin_cpu_supports("avx2")) {
    mark_text_bits_avx2(c, n, space_map, letter_map);
    return;
  }
#endif
  mark_text_bits_16(c, n, space_map, letter_map);
}

void mark_text_bits(const std::uint8_t* c, std::size_t n, std::uint8_t* space_map,
                    std::uint8_t* letter_map) {
#ifdef LEXIGARD_WIDE_MARKS
  // The processor is asked once, at the first chunk.
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    mark_text_bits_avx2(c, n, space_map, letter_map);
    return;
  }
#endif
  mark_text_bits_16(c, n, space_map, letter_map);
}

void start_scanner(Scanner* scanner, std::FILE* input) {
  scanner->input = input;
  scanner->pos = 0;
  scanner->length = 0;
  scanner->cut_end = 0;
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

// Out of line: it runs once or twice a chunk, and the loop that calls next_word is the hot one.
[[gnu::noinline]] int next_word_slowly(Scanner* s, char* token, Word* word) {
  for (;;) {
    std::size_t pos = s->pos;
    const auto blank = [s](std::size_t at) {
      return std::countr_zero(~bits_from(s->space_map.data(), at)) >= static_cast<int>(MAP_REACH);
    };
    if (pos < s->cut_end && blank(pos)) {
      // A long run of whitespace: skipped, and the token behind it cut as usual.
      while (pos < s->length && blank(pos)) pos += MAP_REACH;
      s->pos = pos < s->length ? pos : s->length;
      if (s->pos < s->length) return next_word(s, token, word);
    }
    // The long way: next_token reads the next chunk when this one is used up.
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
