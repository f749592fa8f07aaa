// The parts of a Markdown text that are not prose: code, link targets, HTML, entities.
#include "lint/markdown.h"

#include <cstring>

namespace lexigard {
namespace {

enum Span : int {
  SPAN_NONE = 0,
  SPAN_LESS,     // right after a '<' that may open a tag
  SPAN_TAG,      // inside <...>: a tag or an autolink
  SPAN_COMMENT,  // inside <!-- ... -->
  SPAN_TARGET,   // inside the (...) of a link or an image
  SPAN_LABEL,    // inside the second [...] of a reference link
  SPAN_ENTITY,   // inside &...; (masked when the ';' comes)
};

bool is_alnum(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A line has ended: what it was decides how the next is read.
void end_line(MarkdownState* s) {
  const bool blank = !s->seen_text;
  if (s->fence_char != 0 && s->fence_line && s->run_length >= s->fence_length) {
    s->fence_char = 0;  // the closing fence
  }
  if (blank) {
    s->code_ticks = 0;  // an unclosed code span or tag ends with its paragraph
    if (s->span != SPAN_COMMENT) s->span = SPAN_NONE;
  }
  if (s->span == SPAN_TARGET || s->span == SPAN_LABEL || s->span == SPAN_ENTITY ||
      s->span == SPAN_LESS) {
    s->span = SPAN_NONE;
  }
  s->blank_before = blank;
  s->indent = 0;
  s->seen_text = false;
  s->first = 0;
  s->whole_line = false;
  s->fence_line = false;
  s->run_char = 0;
  s->run_length = 0;
  s->run_at_start = false;
}

// The first character of a line other than whitespace: decides whether the line is code.
void begin_text(MarkdownState* s, std::uint8_t c) {
  s->seen_text = true;
  s->first = c;
  if (s->fence_char != 0) {
    s->whole_line = true;
    s->fence_line = c == s->fence_char;
    return;
  }
  if (s->indent >= 4 && (s->blank_before || s->indented_code) && s->code_ticks == 0) {
    s->indented_code = true;
    s->whole_line = true;
    return;
  }
  s->indented_code = false;
}

// A run of backticks or tildes has ended.
void end_run(MarkdownState* s) {
  const int c = s->run_char;
  const int n = s->run_length;
  s->run_char = 0;
  if (s->whole_line) return;
  if (s->run_at_start && n >= 3 && s->code_ticks == 0) {
    s->fence_char = c;  // a fence opens: its line, info string and all, is masked
    s->fence_length = n;
    s->whole_line = true;
    return;
  }
  if (c != '`') return;
  if (s->code_ticks == 0) {
    s->code_ticks = n;
  } else if (s->code_ticks == n) {
    s->code_ticks = 0;
  }
}

}  // namespace

void start_markdown(MarkdownState* state) {
  std::memset(state, 0, sizeof *state);
  state->blank_before = true;
}

std::size_t mask_markdown(MarkdownState* s, const std::uint8_t* in, std::size_t n,
                          std::uint8_t* out) {
  // The bytes held back come first: out[0, held) is the reference begun before, and out[held +
  // i] the masked byte of in[i].
  const auto held = static_cast<std::size_t>(s->held_length);
  std::memcpy(out, s->held.data(), held);
  s->held_length = 0;
  out += held;
  std::size_t entity_start = 0;  // where in `out` (from -held) the reference being read began
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = in[i];
    std::uint8_t o = c;
    if (c == '\n') {
      if (s->run_char != 0) end_run(s);
      end_line(s);
      out[i] = c;
      s->prev2 = s->prev;
      s->prev = c;
      continue;
    }
    if (!s->seen_text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        s->indent += c == '\t' ? 4 - s->indent % 4 : 1;
        out[i] = c;
        continue;
      }
      begin_text(s, c);
      s->run_at_start = s->indent < 4;
    }
    // Runs of backticks and tildes: fences and code spans.
    if (s->run_char != 0 && c != s->run_char) end_run(s);
    if (c == '`' || c == '~') {
      if (s->span == SPAN_ENTITY) s->span = SPAN_NONE;  // no character of a reference
      if (s->run_char == 0) {
        s->run_char = c;
        s->run_length = 0;
        if (s->seen_text && s->first != c) s->run_at_start = false;
      }
      ++s->run_length;
      out[i] = ' ';
      s->prev2 = s->prev;
      s->prev = c;
      continue;
    }
    if (s->fence_line && c != ' ' && c != '\t') s->fence_line = false;
    s->run_at_start = false;
    if (s->whole_line || s->code_ticks != 0) {
      o = ' ';
    } else {
      switch (s->span) {
        case SPAN_LESS:
          if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' ||
              c == '?') {
            s->span = SPAN_TAG;
            s->span_length = 1;
            o = ' ';
          } else {
            s->span = SPAN_NONE;
          }
          break;
        case SPAN_TAG:
          o = ' ';
          ++s->span_length;
          if (s->span_length == 3 && s->prev2 == '!' && s->prev == '-' && c == '-') {
            s->span = SPAN_COMMENT;
          } else if (c == '>') {
            s->span = SPAN_NONE;
          }
          break;
        case SPAN_COMMENT:
          o = ' ';
          if (c == '>' && s->prev == '-' && s->prev2 == '-') s->span = SPAN_NONE;
          break;
        case SPAN_TARGET:
          o = ' ';
          if (c == '(') ++s->depth;
          if (c == ')' && --s->depth == 0) s->span = SPAN_NONE;
          break;
        case SPAN_LABEL:
          o = ' ';
          if (c == ']') s->span = SPAN_NONE;
          break;
        case SPAN_ENTITY:
          if (c == ';') {
            std::memset(out + entity_start - held, ' ', held + i - entity_start);
            o = ' ';
            s->span = SPAN_NONE;
          } else if ((!is_alnum(c) && c != '#') || held + i - entity_start + 1 >= ENTITY_LIMIT) {
            s->span = SPAN_NONE;
          }
          break;
        default:
          break;
      }
      if (s->span == SPAN_NONE && o == c) {
        if (c == '<') {
          s->span = SPAN_LESS;
          o = ' ';
        } else if (c == '(' && s->prev == ']') {
          s->span = SPAN_TARGET;
          s->depth = 1;
          o = ' ';
        } else if (c == '[' && s->prev == ']') {
          s->span = SPAN_LABEL;
          o = ' ';
        } else if (c == ':' && s->prev == ']' && s->first == '[') {
          s->whole_line = true;  // a reference definition: its target and title
          o = ' ';
        } else if (c == '&') {
          s->span = SPAN_ENTITY;
          entity_start = held + i;
        } else if (c == '|') {
          o = ' ';
        }
      }
    }
    out[i] = o;
    s->prev2 = s->prev;
    s->prev = c;
  }
  if (s->span != SPAN_ENTITY) return held + n;
  // The reference goes on into the next piece, which decides whether it is masked.
  s->held_length = static_cast<int>(held + n - entity_start);
  std::memcpy(s->held.data(), out + entity_start - held, held + n - entity_start);
  return entity_start;
}

std::size_t finish_markdown(MarkdownState* s, std::uint8_t* out) {
  const auto held = static_cast<std::size_t>(s->held_length);
  std::memcpy(out, s->held.data(), held);
  s->held_length = 0;
  return held;
}

}  // namespace lexigard
