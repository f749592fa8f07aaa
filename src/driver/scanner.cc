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
  const std::size_t got = std::fread(s->chunk.data(), 1, s->chunk.size(), s->input);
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
  for (;;) {
    while (s->pos < s->length && WHITESPACE[s->chunk[s->pos]]) ++s->pos;
    if (s->pos < s->length) break;
    if (!refill(s)) return 0;
  }
  int n = 0;
  for (;;) {
    while (s->pos < s->length && n < TOKEN_LIMIT && !WHITESPACE[s->chunk[s->pos]]) {
      token[n++] = static_cast<char>(s->chunk[s->pos++]);
    }
    // The 41st character begins the next token.
    if (n == TOKEN_LIMIT || s->pos < s->length) break;
    if (!refill(s)) break;
  }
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
