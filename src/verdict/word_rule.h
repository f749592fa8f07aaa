// What a word of a word list must be for the checker to be able to look it up, and how a
// message shows such a word; shared by the builder's lists and the front ends' lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lexigard {

// Longest word the checker can look up: a token of 40 characters, 41 when a retry has put
// back a final full stop.
inline constexpr int MAX_WORD = 40;

// Why a word can never be looked up.
enum WordFault : int {
  WORD_OK = 0,
  WORD_TOO_LONG,        // more than MAX_WORD characters (one more with a final full stop)
  WORD_BAD_FIRST_BYTE,  // it does not begin with an ASCII letter
  WORD_BAD_LAST_BYTE,   // it ends with neither an ASCII letter nor a full stop after one
  WORD_BAD_BYTE,        // it holds whitespace, a NUL or a Ctrl-Z, which end a looked-up word
};

// Checks one word as written.
WordFault word_fault(std::string_view word);

// A line of a word list without the whitespace around its word (the bytes 0x09 to 0x0D and
// the space).
std::string_view trim_line(std::string_view line);

// Lower-case copy of a word: A to Z become a to z, every other byte is kept.
std::string fold_word(std::string_view word);

// How printable() shows a text.
enum Quoting : int {
  UNQUOTED,  // as it is, but for the bytes written \xNN
  QUOTED,    // between double quotes, with its own " and \ written \xNN as well
};

// A text as a message shows it: printable ASCII kept and every other byte written \xNN; only
// its first `limit` bytes, and then "...", when it is longer.
std::string printable(std::string_view text, Quoting quoting,
                      std::size_t limit = std::string_view::npos);

}  // namespace lexigard
