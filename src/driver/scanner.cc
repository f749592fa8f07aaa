// Cuts the input text into tokens and trims tokens to words.
#include "driver/scanner.h"

#include <bit>
#include <cstring>

#include "dictionary/byte_order.h"
#include "dictionary/text_stream.h"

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

void restore_full_stop(Word* word) {
  const std::size_t end = word->length;
  word->text[end] = '.';
  word->text[end + 1] = '\0';
  word->length = end + 1;
  word->retry = false;
}

}  // namespace lexigard
