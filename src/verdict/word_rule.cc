// The rule for a word of a word list, and how messages show words.
#include "verdict/word_rule.h"

#include <cstdio>

#include "dictionary/format.h"

namespace lexigard {
namespace {

// Judges and displays words byte by byte, using fixed ASCII ranges instead of the locale-dependent
// <cctype> calls, so a byte above 0x7F is neither letter nor space. word_fault() does not trim:
// padding around a word is a fault unless trim_line() has run first.
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

WordFault word_fault(std::string_view word) {
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  const std::size_t n = word.size();
  // The empty word is reported here too, which keeps w[n - 1] below in range.
  if (n == 0 || !is_letter(w[0])) return WORD_BAD_FIRST_BYTE;
  for (std::size_t i = 0; i < n; ++i) {
    if (w[i] == 0 || w[i] == END_OF_TEXT || is_space(w[i])) return WORD_BAD_BYTE;
  }
  const bool full_stop = w[n - 1] == '.';
  // A final full stop moves the letter test one byte back: "etc." passes on its c, "etc.." fails.
  if (full_stop ? (n < 2 || !is_letter(w[n - 2])) : !is_letter(w[n - 1])) {
    return WORD_BAD_LAST_BYTE;
  }
  // Tested last, so an overlong word with a bad byte reports the byte.
  if (n > static_cast<std::size_t>(MAX_WORD) + (full_stop ? 1 : 0)) return WORD_TOO_LONG;
  return WORD_OK;
}

std::string fold_word(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string printable(std::string_view text, Quoting quoting, std::size_t limit) {
  std::string out = quoting == QUOTED ? "\"" : "";
  // Unsigned, so that 0xC3 prints as \xC3 and is not sign-extended.
  for (unsigned char c : text.substr(0, limit)) {
    const bool quote = c == '"' || c == '\\';
    if (c >= 0x20 && c < 0x7F && !(quoting == QUOTED && quote)) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  // The limit counts bytes of the text, not of the longer escaped output.
  if (text.size() > limit) out += "...";
  if (quoting == QUOTED) out += '"';
  return out;
}

}  // namespace lexigard
