// The pipe session of lexigard-ispell: reading lines, answering their words, the commands.
#include "ispell/pipe.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontend/utf8.h"
#include "scanner/scanner.h"

namespace lexigard {
namespace {

constexpr const char* PROGRAM = "lexigard-ispell";
constexpr std::uint8_t CTRL_Z = 0x1A;  // ends the text of its line, as it ends lexigard's text

// States of mask_tex_commands.
enum TexState : int {
  TEX_NONE = 0,       // outside a command
  TEX_BACKSLASH = 1,  // right after its backslash
  TEX_LETTERS = 2,    // within the letters of its name
};

void write_all(PipeSession* s, const char* p, std::size_t n) {
  while (n > 0 && !s->write_failed) {
    const ssize_t written = write(s->output, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      s->write_failed = true;
      break;
    }
    p += written;
    n -= static_cast<std::size_t>(written);
  }
}

void flush_answers(PipeSession* s) {
  write_all(s, s->out.data(), s->used);
  s->used = 0;
}

// Appends an answer of at most 64 bytes.
void put_answer(PipeSession* s, const char* p, std::size_t n) {
  if (s->out.size() - s->used < n) flush_answers(s);
  std::memcpy(s->out.data() + s->used, p, n);
  s->used += n;
}

// A message on standard error, after the answers before it.
void complain(PipeSession* s, const std::string& text) {
  flush_answers(s);
  std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
}

// Counts the characters of what is checked of the line up to `offset`, which the bytes at hand
// reach: the bytes from counted_at on are still in the buffer.
void count_to(PipeSession* s, std::uint64_t offset) {
  if (offset <= s->counted_at) return;
  const auto from = static_cast<std::size_t>(static_cast<std::int64_t>(s->counted_at) - s->origin);
  const auto to = static_cast<std::size_t>(static_cast<std::int64_t>(offset) - s->origin);
  const auto available =
      static_cast<std::size_t>(static_cast<std::int64_t>(s->reach) - s->origin) - from;
  std::size_t consumed = 0;
  s->counted_chars +=
      count_code_points(s->buffer.data() + from, to - from, available, false, &consumed);
  s->counted_at += consumed;
}

void on_word(const CheckedWord& w, void* context) {
  auto* s = static_cast<PipeSession*>(context);
  if (w.known) {
    put_answer(s, "*\n", 2);
    return;
  }
  std::array<char, WORD_CAPACITY + 32> line;
  char* p = line.data();
  if (s->mode == PIPE_LIST) {
    std::memcpy(p, w.text, w.length);
    p[w.length] = '\n';
    put_answer(s, p, w.length + 1);
    return;
  }
  count_to(s, w.offset);
  *p++ = '#';
  *p++ = ' ';
  std::memcpy(p, w.text, w.length);
  p += w.length;
  *p++ = ' ';
  p = std::to_chars(p, line.data() + line.size(), s->shift + s->counted_chars).ptr;
  *p++ = '\n';
  put_answer(s, line.data(), static_cast<std::size_t>(p - line.data()));
}

bool is_space(unsigned char c) { return WHITESPACE[c]; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

void add_word(PipeSession* s, PersonalWords* list, std::string_view word) {
  std::string message;
  if (!add_personal_word(list, word, &message)) complain(s, "cannot accept " + message);
}

// Acts on a command line once it has ended.
void run_command(PipeSession* s) {
  const char command = s->command[0];
  const std::string_view word = trimmed(std::string_view(s->command).substr(1));
  switch (command) {
    case '!':
      s->terse = true;
      break;
    case '%':
      s->terse = false;
      break;
    case '+':
      s->tex = true;
      break;
    case '-':
      s->tex = false;
      break;
    case '*':
      add_word(s, &s->personal, word);
      break;
    case '&': {
      std::string lower(word);
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      add_word(s, &s->personal, lower);
      break;
    }
    case '@':
      add_word(s, &s->accepted, word);
      break;
    case '#': {
      std::string message;
      if (!s->personal_path.empty() &&
          !save_personal_words(s->personal, s->personal_path, &message)) {
        complain(s, message);
      }
      break;
    }
    default:  // '~': a client's note of its mode, nothing to do
      break;
  }
}

// Begins a line at buffer[*pos]: what its first character makes of it.
void begin_line(PipeSession* s, std::size_t* pos) {
  s->at_line_start = false;
  const std::uint8_t first = s->buffer[*pos];
  s->kind = LINE_TEXT;
  s->shift = 0;
  if (s->mode == PIPE_ANSWERS) {
    if (first == '^') {
      s->shift = 1;
      ++*pos;
    } else if (std::memchr("!%*&#@+-~", first, 9) != nullptr) {
      s->kind = LINE_COMMAND;
      s->command.clear();
      return;
    }
  }
  CheckOptions options;
  options.compounds = false;
  options.skip_addresses = false;
  options.report_known = s->mode == PIPE_ANSWERS && !s->terse;
  start_check(&s->check, s->set, options, on_word, s);
  s->line_stopped = false;
  s->tex_state = TEX_NONE;
  s->counted_at = 0;
  s->counted_chars = 0;
  s->reach = 0;
  s->origin = -static_cast<std::int64_t>(*pos);
}

// Takes the bytes buffer[begin, end) of the line, which hold no newline.
void take_piece(PipeSession* s, std::size_t begin, std::size_t end) {
  if (s->kind == LINE_COMMAND) {
    const std::size_t room = COMMAND_LIMIT - s->command.size();
    s->command.append(reinterpret_cast<const char*>(s->buffer.data() + begin),
                      end - begin < room ? end - begin : room);
    return;
  }
  if (s->line_stopped) return;
  std::uint8_t* bytes = s->buffer.data() + begin;
  std::size_t n = end - begin;
  if (const void* z = std::memchr(bytes, CTRL_Z, n)) {
    n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - bytes);
    s->line_stopped = true;
  }
  if (s->tex) mask_tex_commands(bytes, n, &s->tex_state);
  s->reach = s->check.offset + n;
  feed_check(&s->check, reinterpret_cast<const char*>(bytes), n);
}

void end_line(PipeSession* s) {
  s->at_line_start = true;
  if (s->kind == LINE_COMMAND) {
    run_command(s);
    return;
  }
  end_check(&s->check);
  if (s->mode == PIPE_ANSWERS) put_answer(s, "\n", 1);
}

}  // namespace

void mask_tex_commands(std::uint8_t* bytes, std::size_t n, int* state) {
  int st = *state;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (st == TEX_LETTERS) {
      if (is_letter(c)) {
        bytes[i] = ' ';
        continue;
      }
      st = TEX_NONE;
    } else if (st == TEX_BACKSLASH) {
      st = TEX_NONE;
      if (is_letter(c)) {
        bytes[i] = ' ';
        st = TEX_LETTERS;
        continue;
      }
      // A control symbol such as \% or \\: the character is part of the command.
      if (c < 0x80 && c != 0 && !WHITESPACE[c]) {
        bytes[i] = ' ';
        continue;
      }
    }
    if (c == '\\') {
      bytes[i] = ' ';
      st = TEX_BACKSLASH;
    }
  }
  *state = st;
}

void start_session(PipeSession* s, DictionarySet* set, PipeMode mode, int input, int output) {
  s->set = set;
  s->mode = mode;
  s->terse = false;
  s->tex = false;
  s->input = input;
  s->output = output;
  s->read_failed = false;
  s->write_failed = false;
  s->kind = LINE_TEXT;
  s->at_line_start = true;
  s->line_stopped = false;
  s->tex_state = TEX_NONE;
  s->shift = 0;
  s->counted_at = 0;
  s->counted_chars = 0;
  s->reach = 0;
  s->origin = 0;
  s->used = 0;
  set->word_lists.push_back(&s->personal);
  set->word_lists.push_back(&s->accepted);
}

bool run_session(PipeSession* s) {
  std::size_t pos = 0;   // next byte of the buffer to take
  std::size_t have = 0;  // bytes in the buffer
  for (;;) {
    if (pos == have) {
      // The bytes of the line that its answers may still need go to the front: those from the
      // first place a word not yet answered can begin at (at most a token and a character).
      std::size_t keep = have;
      if (!s->at_line_start && s->kind == LINE_TEXT && s->mode == PIPE_ANSWERS &&
          !s->line_stopped) {
        count_to(s, pending_offset(&s->check));
        keep = static_cast<std::size_t>(static_cast<std::int64_t>(s->counted_at) - s->origin);
      }
      const std::size_t carried = have - keep;
      std::memmove(s->buffer.data(), s->buffer.data() + keep, carried);
      s->origin += static_cast<std::int64_t>(keep);
      pos = have = carried;
      // Nothing more is at hand: the answers go out before the wait for more lines.
      flush_answers(s);
      if (s->write_failed) break;
      const ssize_t n = read(s->input, s->buffer.data() + have, PIPE_READ_CHUNK);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) {
          s->read_failed = true;
          complain(s, std::string("error reading the input: ") + std::strerror(errno));
        }
        if (!s->at_line_start) end_line(s);
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    if (s->at_line_start) {
      begin_line(s, &pos);
      if (pos == have) continue;  // a `^` that ends what is at hand
    }
    const void* newline = std::memchr(s->buffer.data() + pos, '\n', have - pos);
    const std::size_t end = newline == nullptr
                                ? have
                                : static_cast<std::size_t>(
                                      static_cast<const std::uint8_t*>(newline) - s->buffer.data());
    take_piece(s, pos, end);
    pos = end;
    if (newline != nullptr) {
      end_line(s);
      ++pos;
    }
  }
  flush_answers(s);
  return !s->read_failed && !s->write_failed;
}

}  // namespace lexigard
