// Checks a text word by word as lexigard does, giving the place of every word it checks.
#include "frontend/check_text.h"

#include <cstring>

#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

bool is_alnum(unsigned char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// Looks the word up, and again with its full stop when lexigard would retry it; the word then
// ends with the full stop.
bool knows_with_retry(DictionarySet* set, Word* word) {
  if (set_knows_word(set, word->text, word->length, word->key)) return true;
  if (!word->retry) return false;
  restore_full_stop(word);
  return set_knows_word(set, word->text, word->length, word->key);
}

void hand_over(TextCheck* c, std::uint64_t offset, const char* text, std::size_t length,
               bool full_stop, bool known) {
  if (!known) ++c->unknown;
  if (known && !c->options.report_known) return;
  c->sink(CheckedWord{offset, text, length, full_stop, known}, c->context);
}

// The parts of a word unknown whole that holds `-` or `/`, each trimmed and checked as if it
// were a token alone. False when the word holds neither or no part has a letter.
bool check_compound(TextCheck* c, const char* text, std::size_t length, bool retry,
                    std::uint64_t offset) {
  if (std::memchr(text, '-', length) == nullptr && std::memchr(text, '/', length) == nullptr) {
    return false;
  }
  struct Part {
    std::array<char, WORD_CAPACITY> buffer;
    Word word;
    std::size_t start;  // of the part's first letter, in the whole word
    std::size_t length;
    bool known;
  };
  std::array<Part, TOKEN_LIMIT / 2 + 1> parts;
  std::size_t count = 0;
  std::size_t begin = 0;
  while (begin <= length) {
    std::size_t end = begin;
    while (end < length && text[end] != '-' && text[end] != '/') ++end;
    Part& p = parts[count];
    // The part and the character that follows it, so that trimming arms the retry as it would
    // for the part alone: behind the last part, the full stop of the whole word.
    std::memcpy(p.buffer.data(), text + begin, end - begin);
    p.buffer[end - begin] = end < length ? text[end] : (retry ? '.' : '\0');
    p.buffer[end - begin + 1] = '\0';
    if (trim_token(p.buffer.data(), &p.word)) {
      p.start = begin + static_cast<std::size_t>(p.word.text - p.buffer.data());
      p.length = p.word.length;
      p.word.key = word_key(p.word.text, p.word.length);
      ++count;
    }
    begin = end + 1;
  }
  if (count < 2) return false;
  bool all_known = true;
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].known = knows_with_retry(c->set, &parts[i].word);
    all_known = all_known && parts[i].known;
  }
  if (all_known) {
    hand_over(c, offset, text, length, retry, true);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Part& p = parts[i];
    hand_over(c, offset + p.start, p.word.text, p.length, p.word.length > p.length, p.known);
  }
  return true;
}

// Checks the token read: trims it, looks it up with the retry, and tries its parts.
void check_token(TextCheck* c) {
  const std::size_t n = static_cast<std::size_t>(c->token_length);
  c->token[n] = '\0';
  c->token_length = 0;
  if (c->options.skip_addresses) {
    if (c->in_address) return;
    if (looks_like_address(c->token.data(), n)) {
      c->in_address = true;
      return;
    }
  }
  Word word;
  if (!trim_token(c->token.data(), &word)) return;  // no letter: neither counted nor checked
  ++c->words;
  word.key = word_key(word.text, word.length);
  const std::size_t length = word.length;
  const bool retry = word.retry;
  const std::uint64_t offset =
      c->token_start + static_cast<std::uint64_t>(word.text - c->token.data());
  if (knows_with_retry(c->set, &word)) {
    hand_over(c, offset, word.text, length, word.length > length, true);
    return;
  }
  if (c->options.compounds && check_compound(c, word.text, length, retry, offset)) return;
  hand_over(c, offset, word.text, length, word.length > length, false);
}

}  // namespace

bool looks_like_address(const char* token, std::size_t length) {
  const auto* t = reinterpret_cast<const unsigned char*>(token);
  std::size_t start = 0;
  while (start < length && !is_alnum(t[start])) ++start;
  const std::string_view s(token + start, length - start);
  if (s.starts_with("www.") || s.starts_with("WWW.") || s.starts_with("mailto:")) return true;
  // A scheme: letters, digits, +, - and . right before "://", beginning with a letter.
  for (std::size_t mark = s.find("://"); mark != std::string_view::npos;
       mark = s.find("://", mark + 1)) {
    std::size_t begin = mark;
    while (begin > 0 && (is_alnum(static_cast<unsigned char>(s[begin - 1])) ||
                         s[begin - 1] == '+' || s[begin - 1] == '-' || s[begin - 1] == '.')) {
      --begin;
    }
    while (begin < mark && !is_letter(static_cast<unsigned char>(s[begin]))) ++begin;
    if (begin < mark) return true;
  }
  const std::size_t at = s.find('@');
  if (at != std::string_view::npos && at > 0 && at + 1 < s.size() &&
      is_alnum(static_cast<unsigned char>(s[at - 1])) &&
      is_alnum(static_cast<unsigned char>(s[at + 1]))) {
    const std::size_t dot = s.find('.', at + 1);
    return dot != std::string_view::npos && dot + 1 < s.size() &&
           is_alnum(static_cast<unsigned char>(s[dot + 1]));
  }
  return false;
}

void start_check(TextCheck* check, DictionarySet* set, const CheckOptions& options, WordSink sink,
                 void* context) {
  check->set = set;
  check->options = options;
  check->sink = sink;
  check->context = context;
  check->token_length = 0;
  check->token_start = 0;
  check->offset = 0;
  check->in_run = false;
  check->in_address = false;
  check->words = 0;
  check->unknown = 0;
}

void feed_check(TextCheck* c, const char* bytes, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < n) {
    if (c->token_length == 0) {
      // Between tokens: whitespace is skipped, and ends the run of the token before.
      const std::size_t before = i;
      while (i < n && WHITESPACE[b[i]]) ++i;
      if (i > before) {
        c->in_run = false;
        c->in_address = false;
      }
      if (i == n) break;
      c->token_start = c->offset + i;
      if (!c->in_run) c->in_address = false;
      c->in_run = true;
    }
    // Within a token: up to TOKEN_LIMIT characters; the 41st begins the next token.
    std::size_t room = static_cast<std::size_t>(TOKEN_LIMIT - c->token_length);
    const std::size_t stop = n - i < room ? n : i + room;
    std::size_t end = i;
    while (end < stop && !WHITESPACE[b[end]]) ++end;
    std::memcpy(c->token.data() + c->token_length, b + i, end - i);
    c->token_length += static_cast<int>(end - i);
    i = end;
    room = static_cast<std::size_t>(TOKEN_LIMIT - c->token_length);
    if (room == 0 || i < n) check_token(c);  // cut at 40, or ended by whitespace
  }
  c->offset += n;
}

void end_check(TextCheck* check) {
  if (check->token_length > 0) check_token(check);
  check->in_run = false;
  check->in_address = false;
}

void check_span(DictionarySet* set, const CheckOptions& options, const char* bytes, std::size_t n,
                WordSink sink, void* context, std::uint64_t* words, std::uint64_t* unknown) {
  TextCheck check;
  start_check(&check, set, options, sink, context);
  feed_check(&check, bytes, n);
  end_check(&check);
  if (words != nullptr) *words = check.words;
  if (unknown != nullptr) *unknown = check.unknown;
}

}  // namespace lexigard
