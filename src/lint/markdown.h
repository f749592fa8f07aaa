// The parts of a Markdown text that are not prose: code, link targets, HTML, entities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lexigard {

// Bytes of the longest character reference: `&`, a name of 31 letters, `;`. A longer run after
// a `&` is no reference, and is left as it is.
inline constexpr std::size_t ENTITY_LIMIT = 33;

// Where a Markdown text being masked stands, carried from one piece of it to the next.
struct MarkdownState {
  // The line being read.
  int indent;          // columns of whitespace before its first other character so far
  bool seen_text;      // a character other than whitespace stands on it
  std::uint8_t first;  // its first such character
  bool whole_line;     // everything up to its end is masked
  bool fence_line;     // it may close the fenced block: a fence run and then only whitespace
  int run_char;        // the character of the backtick or tilde run being read, or 0
  int run_length;      // and its length
  bool run_at_start;   // that run is the first thing on the line
  // The lines before.
  bool blank_before;   // the line before was blank, or there was none
  bool indented_code;  // the line before was a line of an indented code block
  int fence_char;      // ` or ~ inside a fenced code block, else 0
  int fence_length;    // length of the fence that opened it
  // Inline.
  int code_ticks;      // inside a code span opened by this many backticks, else 0
  int span;            // SPAN_* below: what the bytes being read belong to
  int depth;           // parentheses open in a link target
  int span_length;     // bytes of a tag read so far
  std::uint8_t prev;   // the byte before
  std::uint8_t prev2;  // and the one before it
  // The character reference being read when a piece ended: its bytes so far, held back from
  // the output until its end decides whether they are masked.
  std::array<std::uint8_t, ENTITY_LIMIT> held;
  int held_length;
};

void start_markdown(MarkdownState* state);

// Copies a Markdown text to `out`, each byte that is not prose replaced by a space: fenced and
// indented code blocks, code spans, autolinks, link and image targets, reference definitions,
// HTML tags and comments, character references, and the bars of tables. Line feeds are kept,
// so that places stay those of the text. A code span or tag left open ends at a blank line.
// The text comes in pieces of any size, n bytes at `in`; the bytes written to `out` (room for
// n + ENTITY_LIMIT) continue the masked text, whose bytes are those of the text one for one.
// Returns how many were written: a character reference not ended by the end of the piece is
// held back, and written by the call that ends it.
std::size_t mask_markdown(MarkdownState* state, const std::uint8_t* in, std::size_t n,
                          std::uint8_t* out);

// The text has ended: writes the bytes held back, unmasked, to `out` (room for ENTITY_LIMIT)
// and returns how many.
std::size_t finish_markdown(MarkdownState* state, std::uint8_t* out);

}  // namespace lexigard
