// One text of a lint run, checked piece by piece, with the line and column of every finding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "frontend/check_text.h"
#include "frontend/dictionary_set.h"
#include "lint/lint.h"
#include "lint/markdown.h"

namespace lexigard {

// Bytes read into each piece of a text.
inline constexpr std::size_t READ_CHUNK = 64 * 1024;
// A text whose first bytes hold a NUL is taken for a binary file.
inline constexpr std::size_t BINARY_PROBE = 8 * 1024;
// Bytes a piece of text keeps from the one before: a token not yet ended (at most 40), the
// character reference that the Markdown masking holds back within it (fewer than
// ENTITY_LIMIT) and a character cut by the end of the piece (at most 3).
inline constexpr std::size_t CARRY = 128;

// What checking one text gave: its findings and messages, in the order they are written.
struct FileReport {
  std::string out;  // findings, for standard output
  std::string err;  // messages and statistics, for standard error
  std::uint64_t words = 0;
  std::uint64_t unknown = 0;
  bool trouble = false;    // it could not be read in full
  bool unwritten = false;  // findings written as they came could not be written
};

// One thread's means of checking texts. Made with `new Checker`, not value-initialised: its
// buffers are written before they are read, and zeroing them would touch every page of them
// however small the texts.
struct Checker {
  DictionarySet set;
  CheckOptions check_options;
  LintMode mode = MODE_AUTO;
  LintFormat format = FORMAT_LINE;
  std::array<std::uint8_t, CARRY + READ_CHUNK> text;    // the carried bytes, then a piece
  std::array<std::uint8_t, CARRY + READ_CHUNK> masked;  // the piece, Markdown masked
};

// The line and the column (in characters) of places of a text, worked out as the findings
// come, from the bytes the checker of the text holds.
struct Places {
  std::uint64_t at = 0;      // the place counted up to
  std::uint64_t line = 1;    // its line
  std::uint64_t column = 0;  // characters between the start of its line and it
};

// Texts checked side by side write their findings in the order of the texts: a text may write
// them as they come while it is the one whose turn it is, every text before it written.
struct OutputTurn {
  std::mutex* mutex;        // held to read `turn` and to write
  const std::size_t* turn;  // the index of the text whose findings are written now
  std::size_t index;        // this text's
  std::FILE* out;           // where they are written
};

// A text being checked: what the findings need to be written.
struct TextRun {
  Checker* checker;
  std::string path_shown;  // escaped as the format needs it
  FileReport* report;
  std::FILE* direct;       // findings written as they come, or nullptr to keep them
  const OutputTurn* turn;  // with direct nullptr: findings written as they come in turn
  bool markdown;           // the text is read as Markdown
  MarkdownState md;
  TextCheck check;
  Places places;
  std::uint64_t base;   // offset of the checker's first byte of text
  std::uint64_t end;    // offset behind the last byte at hand
  std::size_t carried;  // bytes kept from the piece before, at the front of the checker's text
};

// Starts checking a text shown as `path`, its findings going to *report (and to `direct` as
// they come, when it is not nullptr). *run stays where it is until end_text.
void start_text(TextRun* run, Checker* c, const std::string& path, FileReport* report,
                std::FILE* direct);

// Where the next piece of the text is to be put: room for READ_CHUNK bytes.
inline std::uint8_t* next_piece(TextRun* run) { return run->checker->text.data() + run->carried; }

// Checks the n bytes put at next_piece. False when a Ctrl-Z among them ends the text, after
// which nothing more is to be fed.
bool check_piece(TextRun* run, std::size_t n);

// The text has ended: checks what is left and sets the report's counts.
void end_text(TextRun* run);

// Why the first bytes of a text show it is no text for lexigard-lint to check, or nullptr.
const char* not_text_reason(const std::uint8_t* bytes, std::size_t n);

}  // namespace lexigard
