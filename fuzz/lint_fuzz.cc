// Fuzzes lexigard-lint's checking of a text: the Markdown masking, the words and their places.
// The findings of the text fed in pieces of every size are those of the whole text masked and
// checked at once, each at the line and column where its bytes stand in the text.
//
// Input: a flags byte, a piece-size byte, then the text. Flag bit 0 checks whole tokens
// (neither compounds split nor addresses skipped), bit 1 reads the text as Markdown, bits 2-7
// (modulo 3) choose the format of the run in pieces. The text is fed whole, and in pieces of 1
// to 64 bytes as the piece-size byte (modulo 64) gives: pieces shorter than a token, a held
// character reference or a character.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/check_text.h"
#include "frontend/personal_words.h"
#include "lint/lint_text.h"
#include "lint/markdown.h"
#include "fuzz_support.h"

namespace lexigard::fuzz {
namespace {

// The words the checks know, held as a word list: no data files to load, and a lookup
// allocates nothing. "NASA" only in capitals, "Paris" capitalised or in capitals.
constexpr std::string_view KNOWN_WORDS = "hello\nworld\nthe\nand\nor\nwell\nknown\nNASA\nParis\n";

struct Finding {
  std::uint64_t offset;
  std::string word;  // as written, with its full stop when it was retried with one
};

void collect(const CheckedWord& w, void* context) {
  static_cast<std::vector<Finding>*>(context)->push_back(
      {w.offset, std::string(w.text, w.length + (w.full_stop ? 1 : 0))});
}

// The text as the checks see it: cut at the first Ctrl-Z, carriage returns dropped.
std::string text_under_rules(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    if (data[i] != '\r') text.push_back(static_cast<char>(data[i]));
  }
  return text;
}

// Bytes of the character at t[i]: a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF), else the one byte.
std::size_t character_bytes(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  std::size_t n = 0;
  unsigned value = 0;
  unsigned least = 0;
  if (c >= 0xC0 && c < 0xE0) {
    n = 2, value = c & 0x1Fu, least = 0x80;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3, value = c & 0x0Fu, least = 0x800;
  } else if (c >= 0xF0 && c < 0xF8) {
    n = 4, value = c & 0x07u, least = 0x10000;
  } else {
    return 1;
  }
  if (i + n > t.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(t[i + k]);
    if ((d & 0xC0u) != 0x80u) return 1;
    value = value << 6 | (d & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  return n;
}

// The findings in the line format, their places counted over the text.
std::string line_output(std::string_view text, const std::vector<Finding>& findings) {
  std::string out;
  std::uint64_t line = 1;
  std::uint64_t column = 0;  // characters from the start of the line to `at`
  std::size_t at = 0;
  for (const Finding& f : findings) {
    FUZZ_CHECK(f.offset >= at && f.offset + f.word.size() <= text.size());
    FUZZ_CHECK(text.substr(f.offset, f.word.size()) == f.word);
    while (at < f.offset) {
      if (text[at] == '\n') {
        ++line;
        column = 0;
        ++at;
      } else {
        at += character_bytes(text, at);
        ++column;
      }
    }
    FUZZ_CHECK(at == f.offset);  // no word begins inside a character
    out += "f:" + std::to_string(line) + ":" + std::to_string(column + 1) + ": " + f.word + "\n";
  }
  return out;
}

// The same findings in the github format.
std::string github_output(const std::string& line_format) {
  std::string out;
  for (std::size_t at = 0; at < line_format.size();) {
    const std::size_t end = line_format.find('\n', at);
    const std::string line = line_format.substr(at, end - at);
    at = end + 1;
    const std::size_t a = line.find(':', 2);
    const std::size_t b = line.find(':', a + 1);
    out += "::error file=f,line=" + line.substr(2, a - 2) +
           ",col=" + line.substr(a + 1, b - a - 1) + "::unknown word ";
    for (const char c : line.substr(b + 2))
      out += c == '%' ? std::string("%25") : std::string(1, c);
    out += '\n';
  }
  return out;
}

struct Target {
  PersonalWords words;
  std::unique_ptr<Checker> checker;
  std::vector<std::uint8_t> masked;
};

Target* target() {
  static Target* const t = [] {
    auto* made = new Target;
    std::string message;
    if (!parse_personal_words(KNOWN_WORDS, &made->words, &message))
      fail(__FILE__, __LINE__, "list");
    made->checker = std::make_unique<Checker>();
    made->checker->set.word_lists.push_back(&made->words);
    return made;
  }();
  return t;
}

// Checks the raw text as lexigard-lint checks a file, in pieces of `piece` bytes.
FileReport lint(Checker* c, const std::uint8_t* data, std::size_t size, std::size_t piece) {
  FileReport report;
  TextRun run;
  start_text(&run, c, "f", &report, nullptr);
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    std::memcpy(next_piece(&run), data + at, n);
    if (!check_piece(&run, n)) break;
    FUZZ_CHECK(run.carried <= CARRY);
  }
  end_text(&run);
  return report;
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  if (size < 2) return 0;
  const bool whole_tokens = (data[0] & 1) != 0;
  const LintMode mode = (data[0] & 2) != 0 ? MODE_MARKDOWN : MODE_TEXT;
  const auto format = static_cast<LintFormat>((data[0] >> 2) % 3);
  const std::size_t piece = data[1] % 64 + std::size_t{1};
  data += 2;
  size -= 2;
  Target* t = target();
  Checker* c = t->checker.get();
  c->check_options = CheckOptions{!whole_tokens, !whole_tokens, false};
  c->mode = mode;
  const std::string text = text_under_rules(data, size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());

  // The reference: the whole text masked at once, then checked at once.
  std::string_view checked = text;
  if (mode == MODE_MARKDOWN) {
    t->masked.resize(text.size() + ENTITY_LIMIT);
    MarkdownState state;
    start_markdown(&state);
    std::size_t n = mask_markdown(&state, bytes, text.size(), t->masked.data());
    n += finish_markdown(&state, t->masked.data() + n);
    FUZZ_CHECK(n == text.size());
    checked = std::string_view(reinterpret_cast<const char*>(t->masked.data()), text.size());
    // Masking blanks bytes and nothing else; the lines stay where they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
      FUZZ_CHECK(checked[i] == text[i] || (checked[i] == ' ' && text[i] != '\n'));
    }
  }
  std::vector<Finding> findings;
  std::uint64_t words = 0;
  std::uint64_t unknown = 0;
  start_new_text(&c->set);
  check_span(&c->set, c->check_options, checked.data(), checked.size(), collect, &findings, &words,
             &unknown);
  FUZZ_CHECK(unknown == findings.size());
  // Each finding stands, unmasked, where it is said to: in the masked text and in the text.
  for (const Finding& f : findings) {
    FUZZ_CHECK(checked.substr(f.offset, f.word.size()) == f.word);
  }
  const std::string expected = line_output(text, findings);

  // The whole text in one piece, in the line format; then in small pieces, in any format.
  c->format = FORMAT_LINE;
  FileReport whole = lint(c, data, size, READ_CHUNK);
  FUZZ_CHECK(whole.out == expected);
  FUZZ_CHECK(whole.words == words && whole.unknown == unknown);
  FUZZ_CHECK(whole.err.empty() && !whole.trouble);
  c->format = format;
  const FileReport pieces = lint(c, data, size, piece);
  FUZZ_CHECK(pieces.words == words && pieces.unknown == unknown);
  switch (format) {
    case FORMAT_LINE:
      FUZZ_CHECK(pieces.out == expected);
      break;
    case FORMAT_GITHUB:
      FUZZ_CHECK(pieces.out == github_output(expected));
      break;
    case FORMAT_WORDS: {
      std::string bare;
      for (const Finding& f : findings) bare += f.word + "\n";
      FUZZ_CHECK(pieces.out == bare);
      break;
    }
  }
  return 0;
}
