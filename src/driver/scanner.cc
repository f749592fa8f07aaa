// Cuts the input text into tokens and trims tokens to words.
#include "driver/scanner.h"

#include <cstring>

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
  const std::uint8_t* q = p;
  while (q < stop && !WHITESPACE[*q]) ++q;
  int n = static_cast<int>(q - p);
  p = q;
  // A token that runs on into the next chunk; the 41st character begins the next token.
  while (n < TOKEN_LIMIT && p == end && refill(s)) {
    p = s->chunk.data();
    end = p + s->length;
    stop = end - p > TOKEN_LIMIT - n ? p + (TOKEN_LIMIT - n) : end;
    q = p;
    while (q < stop && !WHITESPACE[*q]) ++q;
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
  word->retry = token[last + 1] == '.';
  token[last + 1] = '\0';
  return true;
}

void restore_full_stop(Word* word) {
  const std::size_t end = std::strlen(word->text);
  word->text[end] = '.';
  word->text[end + 1] = '\0';
  word->retry = false;
}

}  // namespace lexigard
