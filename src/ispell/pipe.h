// The pipe session of lexigard-ispell: input lines in, the answers of the ispell protocol out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/check_text.h"
#include "frontend/dictionary_set.h"
#include "frontend/personal_words.h"

namespace lexigard {

inline constexpr std::size_t PIPE_READ_CHUNK = 64 * 1024;
// Bytes a piece of a line keeps from the one before: a token not yet ended (at most 40) and a
// character cut by the end of the piece (at most 3).
inline constexpr std::size_t PIPE_CARRY = 64;
// The longest command line kept; the rest of a longer one is dropped (no word is that long).
inline constexpr std::size_t COMMAND_LIMIT = 256;

// How the lines are answered.
enum PipeMode : int {
  PIPE_ANSWERS = 0,  // -a: commands by the first character, an answer for every word
  PIPE_LIST,         // -l: every line is text, the unknown words alone, one a line
};

// What the first character of a line makes of it.
enum LineKind : int {
  LINE_TEXT = 0,  // checked word by word
  LINE_COMMAND,   // one of ! % * & # @ + - ~, acted on when the line has ended
};

// One process's session. The dictionary set lives as long as the session: its recent-word cache
// and its kept answers carry on from line to line, as in one run of lexigard over all the lines.
struct PipeSession {
  DictionarySet* set;         // not owned; the session adds its two word lists to it
  PipeMode mode;              // -a or -l
  PersonalWords personal;     // the -p list: `*` and `&` add to it, `#` saves it
  std::string personal_path;  // where `#` saves it; empty: nowhere, the words stay in memory
  PersonalWords accepted;     // the words of `@`, known until the process ends
  bool terse;                 // `!`: known words get no `*`
  bool tex;                   // `+`: \commands are skipped
  int input;                  // file descriptor of the lines
  int output;                 // file descriptor of the answers
  bool read_failed;           // the input could not be read to its end
  bool write_failed;          // an answer could not be written: the client is gone

  // The line being read.
  LineKind kind;
  bool at_line_start;   // the next byte begins a line
  bool line_stopped;    // a Ctrl-Z ended the text of this line
  int tex_state;        // the \command being skipped (TEX_* in pipe.cc)
  std::uint64_t shift;  // characters before what is checked: 1 for a leading `^`
  std::string command;  // the command line so far, up to COMMAND_LIMIT bytes
  TextCheck check;
  // The characters of the line counted up to a place, for the offsets of the answers.
  std::uint64_t counted_at;     // the place, in bytes from the start of what is checked
  std::uint64_t counted_chars;  // characters before it
  std::uint64_t reach;          // offset behind the last byte fed to the check
  // The bytes at hand: buffer[i] lies at offset i + origin of what is checked of the line.
  std::int64_t origin;
  std::array<std::uint8_t, PIPE_CARRY + PIPE_READ_CHUNK> buffer;
  std::size_t used;  // answers gathered, not yet written
  std::array<char, 64 * 1024> out;
};

// Sets a session up for reading `input` and answering on `output` with `set`, to whose word
// lists it adds the personal list and then the accepted words.
void start_session(PipeSession* session, DictionarySet* set, PipeMode mode, int input, int output);

// Reads and answers every line until the input ends (a last line without a newline is answered
// too). The answers are written out whenever the input has nothing more at hand, so that a
// client that waits for each answer gets it. False when reading or writing failed.
bool run_session(PipeSession* session);

// Masks the \commands of TeX in place, as TeX mode skips them: a backslash with the letters
// after it, or with the one ASCII character after it, becomes spaces. *state carries a command
// cut by the end of the bytes to the next bytes; 0 at the start of a line.
void mask_tex_commands(std::uint8_t* bytes, std::size_t n, int* state);

}  // namespace lexigard
