// Helpers of the builder tests: loading built files in memory, random word lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "builder/format_check.h"
#include "builder/code_table.h"
#include "builder/word_list.h"
#include "dictionary/dictionary.h"
#include "verdict/verdict.h"
#include "support/fixture_dictionary.h"

namespace lexigard::testing {

struct Released {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};
using Loaded = std::unique_ptr<Dictionary, Released>;

inline MemoryFiles memory_files(const DictionaryFiles& f) {
  return MemoryFiles{
      {{"bisrch.dat", f.bisrch}, {"comp.dat", f.comp}, {"ram.tab", f.ram}, {"disk.tab", f.disk}}};
}

// Loads built files as the checker does; fails the test when they do not load.
inline Loaded load(MemoryFiles* files) {
  Dictionary* d = nullptr;
  const LoadStatus status = load_dictionary(&d, open_memory_file, files);
  EXPECT_EQ(status, LOAD_OK);
  if (status != LOAD_OK) {
    release_dictionary(d);
    return nullptr;
  }
  return Loaded(d);
}

inline std::string join_lines(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += w + "\n";
  return text;
}

// Random words: letters with now and then an apostrophe, a hyphen or a byte above 0x7F inside,
// some with a final full stop, in every case class.
inline std::vector<std::string> random_words(std::mt19937* rng, int count, int max_length = 12) {
  std::uniform_int_distribution<int> length(1, max_length);
  std::uniform_int_distribution<int> letter(0, 25);
  std::uniform_int_distribution<int> roll(0, 99);
  std::vector<std::string> words;
  for (int n = 0; n < count; ++n) {
    const int len = length(*rng);
    std::string w;
    for (int i = 0; i < len; ++i) {
      const int r = roll(*rng);
      if (i > 0 && i + 1 < len && r < 3) {
        w += "'-\xC3"[r];
      } else {
        w += static_cast<char>('a' + letter(*rng));
      }
    }
    const int form = roll(*rng);
    if (form < 15) {
      w[0] = static_cast<char>(w[0] - 'a' + 'A');  // capitalised
    } else if (form < 20) {
      for (char& c : w) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // capitals throughout
      }
    } else if (form < 24 && len > 2) {
      w[1] = static_cast<char>(w[1] >= 'a' && w[1] <= 'z' ? w[1] - 'a' + 'A' : w[1]);  // mixed
    }
    if (roll(*rng) < 3 && len <= 40) w += '.';
    words.push_back(w);
  }
  return words;
}

// Literals for NUL and the bytes of `alphabet`, then pairs of earlier codes given by their
// expansions' halves, each half a code already in the table.
inline CodeTable table_of(const std::string& alphabet,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
  CodeTable t;
  t.pair_left.fill(0);
  t.pair_right.fill(LITERAL_MARK);
  t.literal.fill(-1);
  for (char c : std::string(1, '\0') + alphabet) {
    const auto code = t.expansion.size();
    t.pair_left[code] = static_cast<unsigned char>(c);
    t.literal[static_cast<unsigned char>(c)] = static_cast<int>(code);
    t.expansion.emplace_back(1, c);
  }
  t.literals = static_cast<int>(t.expansion.size());
  auto code_of = [&](const std::string& s) {
    const auto it = std::find(t.expansion.begin(), t.expansion.end(), s);
    EXPECT_NE(it, t.expansion.end()) << s;
    return static_cast<std::uint16_t>(it - t.expansion.begin());
  };
  for (const auto& [l, r] : pairs) {
    const auto code = t.expansion.size();
    t.pair_left[code] = code_of(l);
    t.pair_right[code] = code_of(r);
    t.expansion.push_back(l + r);
  }
  return t;
}

// Lower-case entries of the texts, in the order given.
inline std::vector<Entry> entries_of(const std::vector<std::string>& texts) {
  std::vector<Entry> entries;
  for (const auto& t : texts) entries.push_back({t, CASE_LOWER, t, 0});
  return entries;
}

}  // namespace lexigard::testing
