// Fuzzes the scan of the input into tokens and the trimming of tokens to words, and the run's
// own cutting of the text into words, one at a time and in batches, against a plain reading of
// the same rules over the whole text at once.
//
// Input: a flags byte and a shift byte, then the text. When bits 0-3 of the flags are all set,
// the text is preceded by SCAN_CHUNK - shift filler bytes, so that it straddles the scanner's
// first chunk boundary; bits 4-5 choose the filler (spaces, letters, full stops, a mix). When
// bit 6 is set, reading fails once the text has been delivered.
//
// The filler holds its pattern only from FILLER_START on: the bytes before give no token, so
// that the checks spend their time on the text rather than on thousands of tokens that are the
// same in every run. For the tokens they are carriage returns, which leave a short first chunk;
// for the words a '-' and then spaces, a full first chunk of 64 KiB, unless the text's part of
// that chunk holds a NUL. Either way the first chunk ends where the text's first `shift` bytes
// do.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/scanner.h"
#include "verdict/verdict.h"
#include "fuzz_support.h"

namespace lexigard::fuzz {
namespace {

bool is_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

// The tokens of a whole text: carriage returns dropped, the first Ctrl-Z ending it, runs of
// non-whitespace cut into pieces of at most 40 characters.
std::vector<std::string> expected_tokens(const std::vector<std::uint8_t>& text) {
  std::string rules;
  for (const std::uint8_t c : text) {
    if (c == 0x1A) break;
    if (c != 0x0D) rules.push_back(static_cast<char>(c));
  }
  std::vector<std::string> tokens;
  std::string token;
  for (const char c : rules) {
    if (is_space(static_cast<unsigned char>(c))) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      continue;
    }
    token.push_back(c);
    if (token.size() == TOKEN_LIMIT) {
      tokens.push_back(token);
      token.clear();
    }
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

// Where the filler's pattern begins. It lies where a pattern begun at the start of the text
// would stand in the same phase, both of the 40-character cut and of the bit maps' 64-byte
// words, and early enough to precede a text of any shift.
constexpr std::size_t FILLER_START = (SCAN_CHUNK - 256) / 320 * 320;
static_assert(FILLER_START % TOKEN_LIMIT == 0 && FILLER_START % 64 == 0 &&
              FILLER_START <= SCAN_CHUNK - 256);

// The filler of a kind, SCAN_CHUNK bytes of which a text takes the first SCAN_CHUNK - shift:
// the kind's pattern from FILLER_START on and, before it, carriage returns for the tokens or a
// '-' and spaces for the words. Made once, and delivered from where it lies.
enum FillerUse { FOR_TOKENS, FOR_WORDS };
std::span<const std::uint8_t> filler(int kind, FillerUse use, std::size_t n) {
  static const std::array<std::array<std::vector<std::uint8_t>, 2>, 4> FILLERS = [] {
    constexpr std::array<std::string_view, 4> PATTERNS = {" ", "a", ".", "ab. C,d\r\n"};
    std::array<std::array<std::vector<std::uint8_t>, 2>, 4> fillers;
    for (std::size_t k = 0; k < PATTERNS.size(); ++k) {
      for (const FillerUse u : {FOR_TOKENS, FOR_WORDS}) {
        std::vector<std::uint8_t>& out = fillers[k][u];
        out.assign(SCAN_CHUNK, u == FOR_TOKENS ? CARRIAGE_RETURN : ' ');
        if (u == FOR_WORDS) out[0] = '-';
        for (std::size_t i = FILLER_START; i < SCAN_CHUNK; ++i)
          out[i] = static_cast<std::uint8_t>(PATTERNS[k][i % PATTERNS[k].size()]);
      }
    }
    return fillers;
  }();
  return std::span(FILLERS[static_cast<std::size_t>(kind)][use]).first(n);
}

// A text read from a filler and the fuzz input behind it, without copying the two into one.
// With `failing` set, reads fail once all of it has been delivered.
struct Text {
  std::span<const std::uint8_t> filler;
  std::span<const std::uint8_t> rest;
  bool failing;
  std::size_t pos;  // bytes delivered so far
};

ssize_t read_text_piece(void* cookie, char* buffer, std::size_t n) {
  auto* text = static_cast<Text*>(cookie);
  const std::size_t size = text->filler.size() + text->rest.size();
  if (text->pos == size) {
    if (!text->failing) return 0;
    errno = EIO;
    return -1;
  }
  n = std::min(n, size - text->pos);
  std::size_t done = 0;
  if (text->pos < text->filler.size()) {
    done = std::min(n, text->filler.size() - text->pos);
    std::memcpy(buffer, text->filler.data() + text->pos, done);
  }
  if (done < n) {
    std::memcpy(buffer + done, text->rest.data() + (text->pos + done - text->filler.size()),
                n - done);
  }
  text->pos += n;
  return static_cast<ssize_t>(n);
}

const cookie_io_functions_t TEXT_READS = {read_text_piece, nullptr, nullptr, nullptr};

// Checks the trimmed word of one token against the trimming rules.
void check_trim(const std::string& token, char* buffer) {
  // The checker sees a token up to its first NUL byte.
  const std::string seen = token.substr(0, token.find('\0'));
  std::size_t first = 0;
  while (first < seen.size() && !is_letter(static_cast<unsigned char>(seen[first]))) ++first;
  Word word;
  const bool kept = trim_token(buffer, &word);
  FUZZ_CHECK(kept == (first < seen.size()));
  if (!kept) return;
  std::size_t last = seen.size() - 1;
  while (!is_letter(static_cast<unsigned char>(seen[last]))) --last;
  FUZZ_CHECK(word.text == buffer + first);
  FUZZ_CHECK(std::strlen(word.text) == last - first + 1);
  FUZZ_CHECK(std::memcmp(word.text, seen.data() + first, last - first + 1) == 0);
  const bool retry = last + 1 < seen.size() && seen[last + 1] == '.';
  FUZZ_CHECK(word.retry == retry);
  const int word_case = classify_case(word.text);
  FUZZ_CHECK(word_case >= CASE_LOWER && word_case <= CASE_MIXED);
  if (retry) {
    restore_full_stop(&word);
    FUZZ_CHECK(std::strlen(word.text) == last - first + 2);
    FUZZ_CHECK(word.text[last - first + 1] == '.');
    FUZZ_CHECK(!word.retry);
  }
}

// The words of the tokens as the run sees them: text from the first letter to the last, up to a
// NUL, and whether a full stop follows.
std::vector<std::pair<std::string, bool>> expected_words(const std::vector<std::string>& tokens) {
  std::vector<std::pair<std::string, bool>> words;
  for (const std::string& token : tokens) {
    const std::string seen = token.substr(0, token.find('\0'));
    std::size_t first = 0;
    while (first < seen.size() && !is_letter(static_cast<unsigned char>(seen[first]))) ++first;
    if (first == seen.size()) continue;
    std::size_t last = seen.size() - 1;
    while (!is_letter(static_cast<unsigned char>(seen[last]))) --last;
    words.emplace_back(seen.substr(first, last + 1 - first),
                       last + 1 < seen.size() && seen[last + 1] == '.');
  }
  return words;
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  ByteReader in{data, size};
  const std::uint8_t flags = in.u8();
  const std::uint8_t shift = in.u8();
  // The text for the tokens, and the one for the words: the same but for the filler's bytes
  // before FILLER_START, which add the token "-" to the words' text and no word to either.
  const std::span<const std::uint8_t> rest(in.data, in.size);
  const bool failing = (flags & 0x40) != 0;
  Text text{{}, rest, failing, 0};
  Text word_text{{}, rest, failing, 0};
  if ((flags & 0x0F) == 0x0F) {
    const int kind = (flags >> 4) & 3;
    text.filler = filler(kind, FOR_TOKENS, SCAN_CHUNK - shift);
    // A NUL in the first chunk sends every token of it the long way, which walks spaces one by
    // one: the words then get the carriage returns too.
    const auto ahead = rest.first(std::min<std::size_t>(shift, rest.size()));
    const bool nul_ahead = std::find(ahead.begin(), ahead.end(), 0) != ahead.end();
    word_text.filler = filler(kind, nul_ahead ? FOR_TOKENS : FOR_WORDS, SCAN_CHUNK - shift);
  }
  // The plain reading starts where a token can first begin.
  std::vector<std::uint8_t> plain;
  if (!text.filler.empty()) plain.assign(text.filler.begin() + FILLER_START, text.filler.end());
  plain.insert(plain.end(), rest.begin(), rest.end());

  std::FILE* file = fopencookie(&text, "rb", TEXT_READS);
  FUZZ_CHECK(file != nullptr);
  // On the stack and left uninitialised, as the run's own scanner is: start_scanner must set
  // all that is read.
  Scanner scanner_memory;
  Scanner* const scanner = &scanner_memory;
  start_scanner(scanner, file);
  const std::vector<std::string> expected = expected_tokens(plain);
  std::size_t count = 0;
  std::array<char, WORD_CAPACITY> buffer;
  for (int n; (n = next_token(scanner, buffer.data())) != 0; ++count) {
    FUZZ_CHECK(count < expected.size());
    const std::string& want = expected[count];
    FUZZ_CHECK(static_cast<std::size_t>(n) == want.size());
    FUZZ_CHECK(std::memcmp(buffer.data(), want.data(), want.size()) == 0);
    FUZZ_CHECK(buffer[static_cast<std::size_t>(n)] == '\0');
    check_trim(want, buffer.data());
  }
  FUZZ_CHECK(count == expected.size());
  // A Ctrl-Z ends the text before the failing read is reached.
  const bool ends_at_ctrl_z = std::find(plain.begin(), plain.end(), END_OF_TEXT) != plain.end();
  FUZZ_CHECK(scanner->read_error == (failing && !ends_at_ctrl_z));
  std::fclose(file);

  // The text again, cut into words the way the run cuts it.
  file = fopencookie(&word_text, "rb", TEXT_READS);
  FUZZ_CHECK(file != nullptr);
  start_scanner(scanner, file);
  const auto words = expected_words(expected);
  std::size_t at = 0;
  Word word;
  while (next_word(scanner, buffer.data(), &word) != 0) {
    FUZZ_CHECK(at < words.size());
    FUZZ_CHECK(word.length == words[at].first.size());
    FUZZ_CHECK(std::strlen(word.text) == word.length);
    FUZZ_CHECK(std::memcmp(word.text, words[at].first.data(), word.length) == 0);
    FUZZ_CHECK(word.retry == words[at].second);
    FUZZ_CHECK(word.key == word_key(word.text, word.length));
    if (word.retry) {
      restore_full_stop(&word);
      FUZZ_CHECK(word.text[word.length - 1] == '.' && word.text[word.length] == '\0');
      FUZZ_CHECK(word.key == word_key(word.text, word.length));
    }
    ++at;
  }
  FUZZ_CHECK(at == words.size());
  FUZZ_CHECK(scanner->read_error == (failing && !ends_at_ctrl_z));
  std::fclose(file);

  // And in the checking loop's batches: cut_words, then the long way wherever it stops.
  Text batch_text{word_text.filler, rest, failing, 0};
  file = fopencookie(&batch_text, "rb", TEXT_READS);
  FUZZ_CHECK(file != nullptr);
  start_scanner(scanner, file);
  at = 0;
  std::array<CutWord, WORD_BATCH> batch;
  const auto take = [&](Word* w) {
    FUZZ_CHECK(at < words.size());
    FUZZ_CHECK(w->length == words[at].first.size());
    FUZZ_CHECK(std::strlen(w->text) == w->length);
    FUZZ_CHECK(std::memcmp(w->text, words[at].first.data(), w->length) == 0);
    FUZZ_CHECK(w->retry == words[at].second);
    FUZZ_CHECK(w->key == word_key(w->text, w->length));
    ++at;
  };
  for (;;) {
    const std::size_t count = cut_words(scanner, batch.data());
    FUZZ_CHECK(count <= WORD_BATCH);
    for (std::size_t i = 0; i < count; ++i) {
      FUZZ_CHECK(batch[i].length >= 1 &&
                 batch[i].length <= static_cast<std::size_t>(ANSWER_KEY_BYTES));
      take_cut_word(batch[i], &word);
      take(&word);
    }
    if (count != 0) continue;
    if (next_word_slowly(scanner, buffer.data(), &word) == 0) break;
    take(&word);
  }
  FUZZ_CHECK(at == words.size());
  FUZZ_CHECK(scanner->read_error == (failing && !ends_at_ctrl_z));
  std::fclose(file);
  return 0;
}
