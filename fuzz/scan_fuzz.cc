// Fuzzes the scan of the input into tokens and the trimming of tokens to words, and the run's
// own cutting of the text into words, one at a time and in batches, against a plain reading of
// the same rules over the whole text at once.
//
// Input: a flags byte and a shift byte, then the text. When bits 0-3 of the flags are all set,
// the text is preceded by SCAN_CHUNK - shift filler bytes, so that it straddles the scanner's
// first chunk boundary; bits 4-5 choose the filler (spaces, letters, full stops, a mix). When
// bit 6 is set, reading fails once the text has been delivered.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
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

std::string filler(int kind, std::size_t n) {
  static const char* const PATTERNS[] = {" ", "a", ".", "ab. C,d\r\n"};
  const std::string pattern = PATTERNS[kind];
  std::string out;
  while (out.size() < n) out += pattern;
  out.resize(n);
  return out;
}

// A text whose reads fail once all of it has been delivered.
struct FailingText {
  const std::vector<std::uint8_t>* text;  // what is delivered before the failure
  std::size_t pos;                        // bytes delivered so far
};

ssize_t read_failing(void* cookie, char* buffer, std::size_t n) {
  auto* source = static_cast<FailingText*>(cookie);
  const std::size_t left = source->text->size() - source->pos;
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  n = std::min(n, left);
  std::memcpy(buffer, source->text->data() + source->pos, n);
  source->pos += n;
  return static_cast<ssize_t>(n);
}

const cookie_io_functions_t FAILING_READS = {read_failing, nullptr, nullptr, nullptr};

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

std::FILE* open_text(std::vector<std::uint8_t>* text, FailingText* source, bool failing) {
  return failing         ? fopencookie(source, "rb", FAILING_READS)
         : text->empty() ? std::fopen("/dev/null", "rb")
                         : fmemopen(text->data(), text->size(), "rb");
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  ByteReader in{data, size};
  const std::uint8_t flags = in.u8();
  const std::uint8_t shift = in.u8();
  std::vector<std::uint8_t> text;
  if ((flags & 0x0F) == 0x0F) {
    const std::string fill = filler((flags >> 4) & 3, SCAN_CHUNK - shift);
    text.assign(fill.begin(), fill.end());
  }
  const std::vector<std::uint8_t> rest = in.rest();
  text.insert(text.end(), rest.begin(), rest.end());

  const bool failing = (flags & 0x40) != 0;
  FailingText source{&text, 0};
  std::FILE* file = open_text(&text, &source, failing);
  FUZZ_CHECK(file != nullptr);
  auto scanner = std::make_unique<Scanner>();
  start_scanner(scanner.get(), file);
  const std::vector<std::string> expected = expected_tokens(text);
  std::size_t count = 0;
  std::array<char, WORD_CAPACITY> buffer;
  for (int n; (n = next_token(scanner.get(), buffer.data())) != 0; ++count) {
    FUZZ_CHECK(count < expected.size());
    const std::string& want = expected[count];
    FUZZ_CHECK(static_cast<std::size_t>(n) == want.size());
    FUZZ_CHECK(std::memcmp(buffer.data(), want.data(), want.size()) == 0);
    FUZZ_CHECK(buffer[static_cast<std::size_t>(n)] == '\0');
    check_trim(want, buffer.data());
  }
  FUZZ_CHECK(count == expected.size());
  // A Ctrl-Z ends the text before the failing read is reached.
  const bool ends_at_ctrl_z = std::find(text.begin(), text.end(), 0x1A) != text.end();
  FUZZ_CHECK(scanner->read_error == (failing && !ends_at_ctrl_z));
  std::fclose(file);

  // The same text again, cut into words the way the run cuts it.
  FailingText again{&text, 0};
  file = open_text(&text, &again, failing);
  FUZZ_CHECK(file != nullptr);
  start_scanner(scanner.get(), file);
  const auto words = expected_words(expected);
  std::size_t at = 0;
  Word word;
  while (next_word(scanner.get(), buffer.data(), &word) != 0) {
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
  FailingText third{&text, 0};
  file = open_text(&text, &third, failing);
  FUZZ_CHECK(file != nullptr);
  start_scanner(scanner.get(), file);
  at = 0;
  std::array<Word, WORD_BATCH> batch;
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
    const std::size_t count = cut_words(scanner.get(), batch.data());
    FUZZ_CHECK(count <= WORD_BATCH);
    for (std::size_t i = 0; i < count; ++i) take(&batch[i]);
    if (count != 0) continue;
    if (next_word_slowly(scanner.get(), buffer.data(), &word) == 0) break;
    take(&word);
  }
  FUZZ_CHECK(at == words.size());
  FUZZ_CHECK(scanner->read_error == (failing && !ends_at_ctrl_z));
  std::fclose(file);
  return 0;
}
