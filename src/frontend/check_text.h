// Checks a text word by word as lexigard does, giving the place of every word it checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dictionary/dictionary.h"
#include "frontend/dictionary_set.h"

namespace lexigard {

struct CheckOptions {
  // A word unknown whole that holds `-` or `/` is accepted when every part between them is
  // known; when a part is not, each unknown part is reported at its own place.
  bool compounds = true;
  // Tokens that are URLs or e-mail addresses are skipped, with the rest of their run of
  // non-whitespace characters.
  bool skip_addresses = true;
  // Known words are handed to the sink too, not only unknown ones.
  bool report_known = false;
};

// One word checked: a whole word, or a part of a compound.
struct CheckedWord {
  std::uint64_t offset;  // of its first letter, in bytes from the start of the text
  const char* text;      // from its first letter; the word is text[0, length)
  std::size_t length;
  // The word was looked up with the full stop that follows it too (the retry); lexigard writes
  // an unknown word with it, text[length] being that full stop.
  bool full_stop;
  bool known;
};

using WordSink = void (*)(const CheckedWord& word, void* context);

// The state of a check that is fed a text in pieces of any size: tokens are lexigard's (runs of
// non-whitespace of at most 40 characters), trimmed to their first and last letter and retried
// with a full stop as lexigard does, so with one dictionary and neither compounds nor skipped
// addresses the unknown words are exactly those lexigard writes, in its order.
struct TextCheck {
  DictionarySet* set;
  CheckOptions options;
  WordSink sink;
  void* context;
  std::array<char, WORD_CAPACITY> token;  // the token being read
  int token_length;                       // its characters so far; 0 between tokens
  std::uint64_t token_start;              // offset of its first character
  std::uint64_t offset;                   // bytes fed so far
  bool in_run;                            // the last byte fed was no whitespace
  bool in_address;        // the run of non-whitespace being read is a URL or an e-mail address
  std::uint64_t words;    // words checked, each once (lexigard's "words processed")
  std::uint64_t unknown;  // unknown words and unknown parts of compounds reported
};

void start_check(TextCheck* check, DictionarySet* set, const CheckOptions& options, WordSink sink,
                 void* context);

// Checks the tokens that end within the bytes; a token at their end waits for the next bytes.
// The sink is called for each word in the order of the text.
void feed_check(TextCheck* check, const char* bytes, std::size_t n);

// The text has ended: checks the token left.
void end_check(TextCheck* check);

// The offset of the first byte that a word not yet handed to the sink can begin at: the start
// of the token being read, or the bytes fed so far.
inline std::uint64_t pending_offset(const TextCheck* check) {
  return check->token_length > 0 ? check->token_start : check->offset;
}

// Checks a whole text held in memory: start_check, feed_check and end_check in one.
void check_span(DictionarySet* set, const CheckOptions& options, const char* bytes, std::size_t n,
                WordSink sink, void* context, std::uint64_t* words = nullptr,
                std::uint64_t* unknown = nullptr);

// True when the token (NUL-terminated) is or holds a URL or an e-mail address: a scheme
// followed by "://" anywhere in it, or "www." or "mailto:" at its start (after punctuation), or an
// `@` with a letter or digit on each side and a full stop among the characters after it.
bool looks_like_address(const char* token, std::size_t length);

}  // namespace lexigard
