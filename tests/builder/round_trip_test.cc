// Build, load, verify: every listed word accepted in its own case, near misses reported.
#include <algorithm>
#include <set>

#include "builder/ram_select.h"
#include "builder/word_list.h"
#include "builder_helpers.h"

namespace lexigard {
namespace {

using testing::join_lines;
using testing::Loaded;

// A small list with every kind of word the checker must tell apart.
const std::vector<std::string> REAL_WORDS = {
    "a",          "I",      "apple",  "apple's", "apples",   "English", "NASA",  "McDonald",
    "don't",      "Mr.",    "e.g.",   "etc.",    "bill",     "Bill",    "may",   "May",
    "MAY",        "polish", "Polish", "iPod",    "AT&T",     "O'Brien", "cab",   "cabin",
    "cabinet",    "cable",  "Cable",  "table",   "the",      "eye",     "bar",   "you",
    "cafés",      "naïve",  "zebra",  "zoology", "Zürich's", "abacus",  "aback", "abaft",
    "well-being", "co-op",  "Ph.D.",  "U.S.",    "USA",      "USA's",   "Ltd.",  "ok",
};

// Words none of the lists holds: one letter changed, added or removed.
std::vector<std::string> near_misses(const std::vector<std::string>& words) {
  std::set<std::string> known;
  for (const auto& w : words) known.insert(fold_word(w));
  std::vector<std::string> misses;
  for (const auto& w : words) {
    for (const std::string& m : {w + "q", "x" + w, w.substr(0, w.size() - 1) + "j"}) {
      if (check_word(m) == BUILD_OK && known.count(fold_word(m)) == 0) misses.push_back(m);
    }
  }
  return misses;
}

struct Built {
  BuildResult result;
  testing::MemoryFiles files;
  Loaded dictionary;
};

Built build_and_load(const std::vector<std::string>& words, const std::string& freq = "") {
  Built b;
  b.result = build_dictionary(join_lines(words), freq);
  EXPECT_EQ(b.result.status, BUILD_OK) << b.result.message;
  const CheckReport report = check_format(b.result.files);
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  b.files = testing::memory_files(b.result.files);
  b.dictionary = testing::load(&b.files);
  return b;
}

void expect_all_accepted(Dictionary* d, const std::vector<std::string>& words,
                         const std::vector<std::string>& dropped = {}) {
  const std::set<std::string> excused(dropped.begin(), dropped.end());
  int rejected = 0;
  for (const auto& w : words) {
    if (excused.count(w) != 0) continue;
    // The cache may answer with a class an earlier word left; judge each word by the files.
    d->cache.fill(CACHE_EMPTY);
    if (verify_word(w.c_str(), d) != VERIFY_OK) {
      if (++rejected <= 10) ADD_FAILURE() << "not accepted in its own case: " << w;
    }
  }
  EXPECT_EQ(rejected, 0);
}

double share_reported(Dictionary* d, const std::vector<std::string>& misses) {
  int reported = 0;
  for (const auto& m : misses) reported += verify_word(m.c_str(), d) == VERIFY_UNKNOWN;
  return misses.empty() ? 1.0 : static_cast<double>(reported) / static_cast<double>(misses.size());
}

TEST(RoundTrip, RealWordsInTheirOwnCase) {
  Built b = build_and_load(REAL_WORDS, "the\nyou\na\ni\napple\nbill\nmay\n");
  ASSERT_TRUE(b.dictionary);
  expect_all_accepted(b.dictionary.get(), REAL_WORDS);
  EXPECT_TRUE(b.result.summary.dropped.empty());
  EXPECT_EQ(share_reported(b.dictionary.get(), near_misses(REAL_WORDS)), 1.0);
}

TEST(RoundTrip, CaseRulesOfTheEntries) {
  Built b = build_and_load(REAL_WORDS);
  ASSERT_TRUE(b.dictionary);
  Dictionary* d = b.dictionary.get();
  static const struct {
    const char* word;
    int verdict;
  } cases[] = {
      {"Apple", VERIFY_OK},      {"APPLE", VERIFY_OK},         {"aPPLE", VERIFY_BAD_CASE},
      {"ENGLISH", VERIFY_OK},    {"english", VERIFY_BAD_CASE}, {"Nasa", VERIFY_BAD_CASE},
      {"nasa", VERIFY_BAD_CASE}, {"MCDONALD", VERIFY_OK},      {"Mcdonald", VERIFY_BAD_CASE},
      {"mr.", VERIFY_BAD_CASE},  {"Mr", VERIFY_UNKNOWN},       {"BILL", VERIFY_OK},
      {"E.G.", VERIFY_BAD_CASE}, {"cabi", VERIFY_UNKNOWN},     {"cabinets", VERIFY_UNKNOWN},
      {"zz", VERIFY_UNKNOWN},    {"aardvark", VERIFY_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_word(c.word, d), c.verdict) << c.word;
}

TEST(RoundTrip, RandomListsOfManySizes) {
  std::mt19937 rng(20261222);
  for (int count : {1, 2, 7, 300, 4000, 12000}) {
    const std::vector<std::string> words = testing::random_words(&rng, count);
    Built b = build_and_load(words);
    ASSERT_TRUE(b.dictionary) << count;
    EXPECT_TRUE(b.result.summary.dropped.empty()) << count;
    expect_all_accepted(b.dictionary.get(), words);
    EXPECT_GT(share_reported(b.dictionary.get(), near_misses(words)), 0.99) << count;
  }
}

TEST(RoundTrip, LongWordsSharingLongPrefixes) {
  // Texts of 41 characters whose prefixes run past the 31 a header can hold.
  std::vector<std::string> words;
  const std::string stem(36, 'k');
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'd'; ++b) words.push_back(stem + a + "ii" + b + ".");
  }
  words.push_back(std::string(40, 'z'));
  Built b = build_and_load(words);
  ASSERT_TRUE(b.dictionary);
  expect_all_accepted(b.dictionary.get(), words);
  EXPECT_EQ(verify_word((stem + "aiia").c_str(), b.dictionary.get()), VERIFY_UNKNOWN);
}

TEST(RoundTrip, ListTooBigLeavesOutTheLeastFrequentAndKeepsTheRest) {
  std::mt19937 rng(7);
  std::vector<std::string> words = testing::random_words(&rng, 60000, 16);
  // Texts in several classes, whose redundant entries are the first to go: the class the
  // search reports last must still allow each form.
  const std::vector<std::string> forms = {"pa's", "Pa's", "PA's", "bill", "Bill",
                                          "BILL", "BIll", "Nasa", "NASA", "nASA"};
  words.insert(words.begin(), forms.begin(), forms.end());
  // Two rare words that alone hold the bytes of an o with a stroke: they go together, which
  // frees the bytes' literals for pairs, and before any family of random words.
  const std::vector<std::string> stroked = {"fj\xC3\xB8rd", "fj\xC3\xB8rds"};
  words.insert(words.end(), stroked.begin(), stroked.end());
  // The first thousand words are the frequent ones.
  std::string freq;
  for (int i = 0; i < 1000; ++i) freq += words[static_cast<std::size_t>(i)] + "\n";
  Built b = build_and_load(words, freq);
  ASSERT_TRUE(b.dictionary);
  const auto& dropped = b.result.summary.dropped;
  ASSERT_FALSE(dropped.empty());
  EXPECT_LT(dropped.size(), words.size() / 2);
  expect_all_accepted(b.dictionary.get(), words, dropped);
  const std::set<std::string> out(dropped.begin(), dropped.end());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(out.count(words[static_cast<std::size_t>(i)]), 0u);
  for (const auto& w : dropped) {
    EXPECT_NE(verify_word(w.c_str(), b.dictionary.get()), VERIFY_OK) << w;
  }
  for (const auto& w : stroked) EXPECT_EQ(out.count(w), 1u) << w;
  // Before any word goes, capitalised and upper-case words are kept as lower-case entries,
  // which accept them as written: only a text that also has a mixed entry keeps its class.
  EXPECT_GT(b.result.summary.words_lowered, 0);
  const CheckReport report = check_format(b.result.files);
  std::set<std::string> mixed;
  for (const StoredEntry& e : report.entries) {
    if (e.case_class == CASE_MIXED) mixed.insert(e.text);
  }
  for (const StoredEntry& e : report.entries) {
    if (e.case_class == CASE_CAPITAL || e.case_class == CASE_UPPER) {
      EXPECT_EQ(mixed.count(e.text), 1u) << e.text;
    }
  }
}

// Words the RAM table holds, among those whose signature it can hold at all.
struct RamSplit {
  std::vector<std::string> in, out;
};
RamSplit ram_split(Dictionary* d, const std::vector<std::string>& words) {
  RamSplit split;
  for (const auto& w : words) {
    const std::string folded = fold_word(w);
    int first = 0;
    int second = 0;
    std::uint16_t signature = 0;
    if (!ram_probe_slots(folded.c_str(), &first, &second, &signature)) continue;
    (lookup_ram_table(folded.c_str(), d) != 0 ? split.in : split.out).push_back(w);
  }
  return split;
}

double mean_length(const std::vector<std::string>& words) {
  double n = 0;
  for (const auto& w : words) n += static_cast<double>(w.size());
  return words.empty() ? 0 : n / static_cast<double>(words.size());
}

TEST(RoundTrip, RamTableTakesFrequentWordsThenThoseThatFreeTheMostCodes) {
  std::mt19937 rng(11);
  // More words than the table has slots; only lower-case ones are compared.
  std::vector<std::string> words;
  for (const auto& w : testing::random_words(&rng, 20000, 14)) {
    if (std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(w);
  }
  // Short frequent words, which free few codes: the frequency list puts them in, since each is
  // met far more often than the codes a rare word frees are worth (the 60th of a list of 60
  // weighs about as much as 40 codes). (Words of one or two letters crowd into a few hundred
  // slots, so they are not among them.)
  std::string freq;
  std::set<std::string> frequent;
  for (const auto& w : words) {
    if (w.size() >= 3 && w.size() <= 4 && frequent.size() < 60 && frequent.insert(w).second)
      freq += w + "\n";
  }
  Built b = build_and_load(words, freq);
  ASSERT_TRUE(b.dictionary);
  const RamSplit split = ram_split(b.dictionary.get(), words);
  int frequent_out = 0;
  for (const auto& w : split.out) frequent_out += frequent.count(w) != 0;
  EXPECT_EQ(frequent_out, 0);
  // The rest of the table goes to words never met, those that free the most codes first:
  // longer on average than those left to the blocks.
  std::vector<std::string> rare_in;
  for (const auto& w : split.in) {
    if (frequent.count(w) == 0) rare_in.push_back(w);
  }
  EXPECT_GT(rare_in.size(), 3000u);
  EXPECT_GT(mean_length(rare_in), mean_length(split.out) + 3.0)
      << mean_length(rare_in) << " " << mean_length(split.out);
}

TEST(RoundTrip, ListThatFitsKeepsEveryCaseClass) {
  Built b = build_and_load(REAL_WORDS);
  EXPECT_EQ(b.result.summary.words_lowered, 0);
  const CheckReport report = check_format(b.result.files);
  std::set<std::pair<std::string, int>> stored;
  for (const StoredEntry& e : report.entries) stored.emplace(e.text, e.case_class);
  for (const auto& [text, case_class] : {std::pair<std::string, int>{"english", CASE_CAPITAL},
                                         {"nasa", CASE_UPPER},
                                         {"mcdonald", CASE_MIXED},
                                         {"bill", CASE_CAPITAL},
                                         {"bill", CASE_LOWER}}) {
    EXPECT_EQ(stored.count({text, case_class}), 1u) << text << " " << case_class;
  }
}

TEST(RoundTrip, FamilyLeftOutOnlyInPart) {
  // A list a little too big whose least frequent words are one family of 150 sharing their
  // first six letters: the family must not go whole when part of it fits. (43,850 random words
  // lie in the middle of the sizes, 43,815 to 43,895, at which it is left out only in part.)
  std::mt19937 rng(11);
  std::vector<std::string> words = testing::random_words(&rng, 43850, 12);
  std::string freq;
  for (const auto& w : words) freq += w + "\n";
  std::uniform_int_distribution<int> letter(0, 25);
  std::set<std::string> family;
  while (family.size() < 150) {
    std::string w = "quixot";
    for (int i = 0; i < 3; ++i) w += static_cast<char>('a' + letter(rng));
    family.insert(w);
  }
  words.insert(words.end(), family.begin(), family.end());
  Built b = build_and_load(words, freq);
  ASSERT_TRUE(b.dictionary);
  const auto& dropped = b.result.summary.dropped;
  ASSERT_FALSE(dropped.empty()) << "the list fits whole: it no longer tests leaving words out";
  for (const auto& w : dropped) EXPECT_EQ(family.count(w), 1u) << w;
  EXPECT_LT(dropped.size(), family.size() * 3 / 4);
  expect_all_accepted(b.dictionary.get(), words, dropped);
}

}  // namespace
}  // namespace lexigard
