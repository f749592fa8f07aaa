// The recent-word cache: its slots and values, the probe rules, and its place in the search.
#include <gtest/gtest.h>

#include "verdict/verdict.h"
#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using testing::FixtureFiles;

struct CacheFixture {
  explicit CacheFixture(const FixtureFiles& f) : files(testing::memory_files(f)) {
    EXPECT_EQ(load_dictionary(&d, testing::open_memory_file, &files), LOAD_OK);
  }
  CacheFixture() : CacheFixture(testing::make_fixture({""}, {})) {}
  ~CacheFixture() { release_dictionary(d); }
  int probe(const char* word, std::int16_t found_case) {
    d->found_case = found_case;
    return word_cache(d, CACHE_PROBE, word);
  }
  void store(const char* word, std::int16_t found_case) {
    d->found_case = found_case;
    word_cache(d, CACHE_STORE, word);
  }
  // Wipes the word list so that only the cache can still answer.
  // Also forgets the answers kept for words already verified, which the old list gave.
  void wipe_word_list() {
    std::memset(d->disk_image, 0, DISK_SIZE);
    forget_kept_answers(d);
  }
  testing::MemoryFiles files;
  Dictionary* d = nullptr;
};

TEST(WordCache, SlotsAndStoredValues) {
  static const struct {
    const char* word;
    unsigned slot;
    std::uint16_t clear;  // stored with bit 0 of found_case clear
    std::uint16_t set;    // and set
  } cases[] = {
      {"an", 366, 0x610F, 0xE10F},    {"in", 366, 0x6907, 0xE907},  {"the", 413, 0x0D81, 0x8D81},
      {"table", 455, 0x5C23, 0xDC23}, {"you", 382, 0xF87D, 0xF87D}, {"by", 121, 0x621B, 0xE21B},
      {"edeg", 121, 0x621B, 0xE21B},
  };
  for (const auto& c : cases) {
    for (std::int16_t found_case = 0; found_case < 4; ++found_case) {
      CacheFixture cache;
      cache.store(c.word, found_case);
      EXPECT_EQ(cache.d->cache[c.slot], (found_case & 1) ? c.set : c.clear) << c.word;
      int filled = 0;
      for (auto slot : cache.d->cache) filled += slot != CACHE_EMPTY;
      EXPECT_EQ(filled, 1);
    }
  }
}

TEST(WordCache, ProbeRules) {
  CacheFixture cache;
  for (std::int16_t fc = 0; fc < 4; ++fc) EXPECT_EQ(cache.probe("weh", fc), 0) << "empty cache";
  cache.store("an", CASE_LOWER);
  EXPECT_EQ(cache.probe("an", 0), 1);
  EXPECT_EQ(cache.probe("an", 2), 1);
  EXPECT_EQ(cache.probe("an", 1), 0);
  EXPECT_EQ(cache.probe("an", 3), 0);
  cache.store("in", CASE_LOWER);  // takes slot 366 from "an"
  EXPECT_EQ(cache.probe("in", 0), 1);
  EXPECT_EQ(cache.probe("an", 0), 0);
  cache.store("table", CASE_MIXED);
  EXPECT_EQ(cache.d->cache[455], 0xDC23);
  EXPECT_EQ(cache.probe("table", 3), 0);
  EXPECT_EQ(cache.probe("table", 1), 1);
  cache.store("you", CASE_LOWER);
  for (std::int16_t fc = 0; fc < 3; ++fc) EXPECT_EQ(cache.probe("you", fc), 1);
  EXPECT_EQ(cache.probe("you", 3), 0);
  cache.store("by", CASE_LOWER);
  EXPECT_EQ(cache.probe("edeg", 0), 1);  // same slot, same signature
  // Other modes change nothing and answer nothing.
  const auto before = cache.d->cache;
  cache.d->found_case = 0;
  EXPECT_EQ(word_cache(cache.d, 2, "the"), 0);
  EXPECT_EQ(word_cache(cache.d, -1, "the"), 0);
  EXPECT_EQ(cache.d->cache, before);
}

TEST(WordCache, ZeroSignatureWordIsNotFoundInAFreshCache) {
  // "weh" has signature 0: a zeroed cache would answer it; an empty one does not.
  CacheFixture cache;
  cache.d->word_case = CASE_LOWER;
  cache.d->found_case = CASE_LOWER;
  EXPECT_EQ(search_disk_table("weh", cache.d), 0);
  EXPECT_EQ(verify_word("weh", cache.d), VERIFY_UNKNOWN);
}

// A word list of "paris" (capitalised), "table" and "tablet" (lower case), "weh".
FixtureFiles word_list() {
  return testing::make_fixture(
      {"", "p", "t", "w"},
      {{}, {{"paris", CASE_CAPITAL}}, {{"table", 0}, {"tablet", 0}}, {{"weh", 0}}});
}

TEST(CacheInTheSearch, ExactCaseMatchIsStoredAndAnsweredNextTime) {
  CacheFixture c(word_list());
  EXPECT_EQ(verify_word("table", c.d), VERIFY_OK);
  EXPECT_EQ(c.d->cache[455], 0x5C23);
  c.wipe_word_list();
  c.d->found_case = CASE_LOWER;
  EXPECT_EQ(verify_word("table", c.d), VERIFY_OK);  // from the cache alone
  c.d->found_case = CASE_MIXED;
  EXPECT_EQ(verify_word("table", c.d), VERIFY_UNKNOWN);  // no probe while found_case is 3
}

TEST(CacheInTheSearch, ProbeHitKeepsFoundCaseAndTheVerdictUsesIt) {
  CacheFixture c(word_list());
  EXPECT_EQ(verify_word("table", c.d), VERIFY_OK);
  c.wipe_word_list();
  c.d->found_case = 2;  // bit 0 clear: the stored lower-case value matches
  EXPECT_EQ(verify_word("table", c.d), VERIFY_BAD_CASE);  // lower word, entry class 2: not allowed
  EXPECT_EQ(c.d->found_case, 2);
  EXPECT_EQ(verify_word("TABLE", c.d), VERIFY_OK);
}

TEST(CacheInTheSearch, OtherCaseMatchIsNotStored) {
  CacheFixture c(word_list());
  EXPECT_EQ(verify_word("paris", c.d), VERIFY_BAD_CASE);
  for (auto slot : c.d->cache) ASSERT_EQ(slot, CACHE_EMPTY);
  EXPECT_EQ(verify_word("PARIS", c.d), VERIFY_OK);  // found in class 1, word class 2: not stored
  for (auto slot : c.d->cache) ASSERT_EQ(slot, CACHE_EMPTY);
  EXPECT_EQ(verify_word("Paris", c.d), VERIFY_OK);  // exact class: stored
  std::uint16_t signature = 0;
  std::uint16_t position = 0;
  hash_word("paris", &signature, &position);
  EXPECT_EQ(c.d->cache[position & 0x1FF], (signature | 0x8000) & 0xFFFF);
}

TEST(CacheInTheSearch, CollisionAnswersForAnotherWord) {
  // "by" and "edeg" share slot and signature: with "by" stored, "edeg" is taken as known.
  CacheFixture c(testing::make_fixture({"", "b", "c"}, {{}, {{"by", 0}}}));
  EXPECT_EQ(verify_word("by", c.d), VERIFY_OK);
  c.d->found_case = CASE_LOWER;
  EXPECT_EQ(verify_word("edeg", c.d), VERIFY_OK);
  c.d->found_case = CASE_CAPITAL;  // bit 15 differs: not answered, and the search misses
  EXPECT_EQ(verify_word("edeg", c.d), VERIFY_UNKNOWN);
}

}  // namespace
}  // namespace lexigard
