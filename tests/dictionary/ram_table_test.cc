// The word hash, the RAM table and its stage ahead of the block search.
#include <gtest/gtest.h>

#include "verdict/verdict.h"
#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using testing::FixtureFiles;

TEST(HashWord, WorkedValues) {
  static const struct {
    const char* word;
    std::uint16_t position;
    std::uint16_t signature;
    unsigned first_slot;
    unsigned second_slot;
  } cases[] = {
      {"a", 97, 0x0061, 97, 101},
      {"an", 24942, 0x610F, 366, 384},
      {"the", 31133, 0x0D81, 2461, 2465},
      {"eye", 2166, 0xED7F, 2166, 2184},
      {"bar", 28670, 0x0DFD, 4094, 14},
      {"table", 29127, 0x5C23, 455, 461},
      {"in", 26990, 0x6907, 366, 0},
      {"you", 382, 0xF87D, 382, 0},
      {"by", 25209, 0x621B, 121, 0},
      {"edeg", 29817, 0x621B, 121, 0},
      {"weh", 0, 0, 0, 0},  // signature 0; position checked below
  };
  for (const auto& c : cases) {
    std::uint16_t signature = 1;
    std::uint16_t position = 1;
    hash_word(c.word, &signature, &position);
    EXPECT_EQ(signature, c.signature) << c.word;
    if (std::strcmp(c.word, "weh") == 0) continue;
    EXPECT_EQ(position, c.position) << c.word;
    if (c.second_slot == 0) continue;
    EXPECT_EQ(position & 0xFFFu, c.first_slot) << c.word;
    EXPECT_EQ(((position & 0xFFFu) + (signature & 0xFu) + 3) % 4096, c.second_slot) << c.word;
  }
}

TEST(HashWord, PositionIsTheWordInBase256ModuloTheModulus) {
  const char* words[] = {"x",    "\xff\xff\xff\xff", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
                         "e.g.", "caf\xc3\xa9",      "zzzzzzzz"};
  for (const char* w : words) {
    unsigned long long expected = 0;
    for (const char* p = w; *p; ++p)
      expected = (expected * 256 + static_cast<unsigned char>(*p)) % 32749;
    std::uint16_t signature = 0;
    std::uint16_t position = 0;
    hash_word(w, &signature, &position);
    EXPECT_EQ(position, expected) << w;
  }
  std::uint16_t signature = 9;
  std::uint16_t position = 9;
  hash_word("", &signature, &position);
  EXPECT_EQ(signature, 0);
  EXPECT_EQ(position, 0);
}

// A record with an empty word list and a RAM table given slot by slot.
struct RamFixture {
  explicit RamFixture(const std::map<unsigned, std::uint16_t>& slots) {
    FixtureFiles f = testing::make_fixture({""}, {});
    for (const auto& [slot, entry] : slots) encode_le16(&f.ram[2 * slot], entry);
    files = testing::memory_files(f);
    EXPECT_EQ(load_dictionary(&d, testing::open_memory_file, &files), LOAD_OK);
  }
  ~RamFixture() { release_dictionary(d); }
  testing::MemoryFiles files;
  Dictionary* d = nullptr;
};

TEST(LookupRamTable, Probes) {
  static const struct {
    const char* what;
    const char* word;
    std::map<unsigned, std::uint16_t> slots;
    int result;
    int found_case;  // 7: untouched
  } cases[] = {
      {"first slot, bit 0", "the", {{2461, 0x0D81}}, 1, 0},
      {"first slot, bit 1", "the", {{2461, 0x8D81}}, 1, 1},
      {"second slot", "the", {{2465, 0x8D81}}, 1, 1},
      {"elsewhere", "the", {{2462, 0x0D81}, {413, 0x0D81}}, 0, 7},
      {"one bit off", "the", {{2461, 0x0D80}}, 0, 7},
      {"wrapping second probe", "bar", {{14, 0x0DFD}}, 1, 0},
      {"bit 15 signature never found", "eye", {{2166, 0x6D7F}, {2184, 0xED7F}}, 0, 7},
      {"signature 0 reads nothing", "weh", {}, 0, 7},
      {"a", "a", {{101, 0x8061}}, 1, 1},
  };
  for (const auto& c : cases) {
    RamFixture ram(c.slots);
    ram.d->found_case = 7;
    EXPECT_EQ(lookup_ram_table(c.word, ram.d), c.result) << c.what;
    EXPECT_EQ(ram.d->found_case, c.found_case) << c.what;
  }
}

TEST(LookupRamTable, BitFifteenWordsAreNeverFound) {
  for (const char* w : {"are", "but", "you", "our", "out", "two", "its", "put", "too", "use"}) {
    std::uint16_t signature = 0;
    std::uint16_t position = 0;
    hash_word(w, &signature, &position);
    EXPECT_NE(signature & 0x8000, 0) << w;
    const unsigned first = position & 0xFFFu;
    const unsigned second = (first + (signature & 0xFu) + 3) & 0xFFFu;
    RamFixture ram({{first, signature}, {second, static_cast<std::uint16_t>(signature & 0x7FFF)}});
    EXPECT_EQ(lookup_ram_table(w, ram.d), 0) << w;
  }
}

// The stage order inside verify_word: the RAM table first, then the cache and the search.
struct StageFixture {
  StageFixture() {
    // "the" only in the RAM table (case bit 0); "paris" in the RAM table with bit 1 and in the
    // word list as capitalised; "table" in the word list only; "nasa" upper only.
    FixtureFiles f = testing::make_fixture(
        {"", "p", "t", "u"},
        {{{"nasa", CASE_UPPER}}, {{"paris", CASE_CAPITAL}}, {{"table", CASE_LOWER}}});
    testing::put_in_ram_table(&f, "the", 0);
    testing::put_in_ram_table(&f, "paris", 1, 1);
    testing::put_in_ram_table(&f, "nasa", 1);  // a RAM entry that the word list disagrees with
    files = testing::memory_files(f);
    EXPECT_EQ(load_dictionary(&d, testing::open_memory_file, &files), LOAD_OK);
  }
  ~StageFixture() { release_dictionary(d); }
  int verify(const char* word) { return verify_word(word, d); }
  bool cache_empty() const {
    for (auto slot : d->cache) {
      if (slot != CACHE_EMPTY) return false;
    }
    return true;
  }
  testing::MemoryFiles files;
  Dictionary* d = nullptr;
};

TEST(RamStage, SettlesWithoutTouchingTheCache) {
  StageFixture s;
  for (const char* w : {"the", "The", "THE", "Paris", "PARIS"}) {
    EXPECT_EQ(s.verify(w), VERIFY_OK) << w;
    EXPECT_TRUE(s.cache_empty()) << w;
  }
}

TEST(RamStage, VerdictsAfterTheStage) {
  static const struct {
    const char* word;
    int verdict;
  } cases[] = {
      {"the", VERIFY_OK},          // RAM-only word the list lacks: still accepted
      {"tHe", VERIFY_BAD_CASE},    // mixed: goes on, not in the list, table held it
      {"paris", VERIFY_BAD_CASE},  // bit 1 does not settle lower case; list has Paris
      {"pARIS", VERIFY_BAD_CASE},
      {"table", VERIFY_OK},  // not in the RAM table: the search decides
      {"Table", VERIFY_OK},
      {"tablE", VERIFY_BAD_CASE},  // mixed: found only in another case
      {"tables", VERIFY_UNKNOWN},
      {"nasa", VERIFY_BAD_CASE},  // RAM bit 1 goes on; the list holds it in capitals only
      {"Nasa", VERIFY_OK},        // RAM bit 1 settles a capitalised word
      {"NASA", VERIFY_OK},
  };
  for (const auto& c : cases) {
    StageFixture s;
    EXPECT_EQ(s.verify(c.word), c.verdict) << c.word;
  }
}

TEST(RamStage, GoesOnToTheSearchWithTheEntrysCaseBit) {
  // "paris" written in lower case: the RAM hit (bit 1) does not settle it; the search finds
  // the capitalised entry and leaves found_case 1: known in another case, not stored.
  StageFixture s;
  EXPECT_EQ(s.verify("paris"), VERIFY_BAD_CASE);
  EXPECT_EQ(s.d->found_case, CASE_CAPITAL);
  EXPECT_TRUE(s.cache_empty());
}

}  // namespace
}  // namespace lexigard
