// Fuzzes the round trip through the builder: a word list made from the input is built into
// the four files, which must then pass the format check and accept every word kept, while the
// one-letter variants of the words that the list does not hold are nearly all reported.
//
// Input: a flags byte (bit 0: the list is also the frequency list, read backwards), then words
// separated by bytes below 8. A word's bytes are mapped onto letters of both cases, an
// apostrophe, a hyphen, a full stop, digits and a byte from 0x80 up; its first and last
// characters are made letters (the same letter where the byte already maps to one), a word of more
// than 40 characters is cut, and bit 7 of its first byte puts a full stop behind it.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "builder/format_check.h"
#include "scanner/scanner.h"
#include "verdict/verdict.h"
#include "fuzz_support.h"

namespace lexigard::fuzz {
namespace {

struct Releaser {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};

constexpr char CHARACTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'-.0123\xe9";
constexpr int CHARACTER_COUNT = sizeof CHARACTERS - 1;

// The character of a byte at the ends of a word, where only letters may stand.
char letter_of(std::uint8_t b) {
  const char c = CHARACTERS[b % CHARACTER_COUNT];
  return is_letter(static_cast<unsigned char>(c)) ? c : static_cast<char>('a' + b % 26);
}

std::string make_word(const std::vector<std::uint8_t>& raw) {
  std::string word;
  for (const std::uint8_t b : raw) word.push_back(CHARACTERS[b % CHARACTER_COUNT]);
  if (word.size() > TOKEN_LIMIT) word.resize(TOKEN_LIMIT);
  word.front() = letter_of(raw.front());
  word.back() = letter_of(raw.back());
  if ((raw.front() & 0x80) != 0 && word.size() < TOKEN_LIMIT) word.push_back('.');
  return word;
}

std::string fold(const std::string& word) {
  std::string out = word;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What the checking run does with a token that is exactly this word: true when it reports it.
bool reported(const std::string& token, Dictionary* d) {
  std::array<char, WORD_CAPACITY> buffer{};
  std::memcpy(buffer.data(), token.data(), token.size());
  Word word;
  if (!trim_token(buffer.data(), &word)) return false;
  for (;;) {
    const int verdict = verify_word(word.text, d);
    if (verdict != VERIFY_UNKNOWN) return false;
    if (!word.retry) return true;
    restore_full_stop(&word);
  }
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  if (size == 0) return 0;
  const bool frequencies = (data[0] & 1) != 0;
  std::vector<std::string> words;
  std::vector<std::uint8_t> raw;
  for (std::size_t i = 1; i <= size; ++i) {
    if (i == size || data[i] < 8) {
      if (!raw.empty()) words.push_back(make_word(raw));
      raw.clear();
    } else {
      raw.push_back(data[i]);
    }
  }
  if (words.empty()) return 0;
  std::string list;
  for (const auto& w : words) list += w + "\n";
  std::string frequency_list;
  if (frequencies) {
    for (auto it = words.rbegin(); it != words.rend(); ++it) frequency_list += *it + "\n";
  }

  const BuildResult built = build_dictionary(list, frequency_list);
  FUZZ_CHECK(built.status == BUILD_OK || built.status == BUILD_CANNOT_FIT);
  if (built.status != BUILD_OK) return 0;
  const CheckReport report = check_format(built.files);
  if (!report.faults.empty()) {
    std::fprintf(stderr, "%s\n", report.faults.front().c_str());
    FUZZ_CHECK(report.faults.empty());
  }

  DataFiles files;
  files.bytes = {built.files.bisrch, built.files.comp, built.files.ram, built.files.disk};
  Dictionary* loaded = nullptr;
  const LoadStatus status = load_dictionary(&loaded, open_data_file, &files);
  const std::unique_ptr<Dictionary, Releaser> d(loaded);
  FUZZ_CHECK(status == LOAD_OK);

  const std::set<std::string> dropped(built.summary.dropped.begin(), built.summary.dropped.end());
  std::set<std::string> folded;
  for (const auto& w : words) folded.insert(fold(w));
  // Judged alone, each word kept is known in its own case. The recent-word cache may answer a
  // word with the case class an earlier word left, which can make it known only in another
  // case; the run accepts that too, so in a run no word kept is ever reported.
  for (const auto& w : words) {
    if (dropped.count(w) != 0) continue;
    d->cache.fill(CACHE_EMPTY);
    if (verify_word(w.c_str(), d.get()) != VERIFY_OK) {
      std::fprintf(stderr, "not accepted: %s\n", w.c_str());
      FUZZ_CHECK(false);
    }
  }
  for (const auto& w : words) {
    if (dropped.count(w) == 0 && reported(w, d.get())) {
      std::fprintf(stderr, "reported: %s\n", w.c_str());
      FUZZ_CHECK(false);
    }
  }

  // One letter changed to the next in the alphabet, in the same case.
  int variants = 0;
  int accepted = 0;
  for (const auto& w : words) {
    if (w.back() == '.') continue;
    for (std::size_t i = 0; i < w.size() && variants < 4000; ++i) {
      const char c = w[i];
      if (!is_letter(static_cast<unsigned char>(c))) continue;
      std::string variant = w;
      variant[i] = c == 'z' ? 'a' : c == 'Z' ? 'A' : static_cast<char>(c + 1);
      if (folded.count(fold(variant)) != 0) continue;
      ++variants;
      accepted += reported(variant, d.get()) ? 0 : 1;
    }
  }
  // Only a collision of 15-bit signatures in the RAM table can accept a word not listed.
  if (accepted > 1 + variants / 100) {
    std::fprintf(stderr, "%d of %d variants accepted\n", accepted, variants);
    FUZZ_CHECK(accepted <= 1 + variants / 100);
  }
  return 0;
}
