// Counts the characters (UTF-8 code points) of a text.
#include "frontend/utf8.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexigard {
namespace {

bool continuation(std::uint8_t c, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
  return c >= low && c <= high;
}

}  // namespace

int utf8_sequence_length(const std::uint8_t* p, std::size_t available) {
  const std::uint8_t c = p[0];
  if (c < 0x80) return 1;
  int length = 0;
  std::uint8_t low = 0x80;   // the range of the second byte, which rules out overlong forms,
  std::uint8_t high = 0xBF;  // surrogates and values past U+10FFFF
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= available) return 0;
    if (!(i == 1 ? continuation(p[i], low, high) : continuation(p[i]))) return -1;
  }
  return length;
}

std::size_t count_code_points(const std::uint8_t* p, std::size_t n, std::size_t available,
                              bool at_end, std::size_t* consumed) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {  // the common case first: ASCII runs, eight bytes at a time
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      if ((v & 0x8080808080808080u) == 0) {
        i += 8;
        count += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      ++count;
      continue;
    }
    int length = utf8_sequence_length(p + i, available - i);
    if (length == 0) {
      if (!at_end) break;
      length = 1;  // cut short by the end of the text: it begins no whole sequence
    }
    i += static_cast<std::size_t>(length < 0 ? 1 : length);
    ++count;
  }
  *consumed = i;
  return count;
}

std::size_t count_code_points(const std::uint8_t* p, std::size_t n) {
  std::size_t consumed = 0;
  return count_code_points(p, n, n, true, &consumed);
}

std::uint64_t count_newlines(const std::uint8_t* p, std::size_t n) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen byte counters, each taking one for every newline in its lane: at most 255 rounds
  // before they are summed, so that none wraps.
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const std::size_t rounds = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
    __m128i counters = zero;
    for (std::size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, newline));  // a match is -1
    }
    alignas(16) std::uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(counters, zero));
    count += sums[0] + sums[1];
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n' ? 1 : 0;
  return count;
}

}  // namespace lexigard
