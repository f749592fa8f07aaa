// The block search: choosing the block, decoding codes, comparing front-coded entries.
#include <gtest/gtest.h>

#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using testing::Bytes;
using testing::FixtureEntry;
using testing::FixtureFiles;

constexpr std::int16_t UNTOUCHED = 7;  // a found_case no search writes

// Loads files into a record released at the end of the test.
struct Loaded {
  explicit Loaded(const FixtureFiles& f) : files(testing::memory_files(f)) {
    EXPECT_EQ(load_dictionary(&d, testing::open_memory_file, &files), LOAD_OK);
  }
  ~Loaded() { release_dictionary(d); }
  // Searches with the cache emptied, so that every search decodes its block.
  int search(const char* word, int word_case, std::int16_t found_case = UNTOUCHED) {
    d->cache.fill(CACHE_EMPTY);
    d->word_case = static_cast<std::int16_t>(word_case);
    d->found_case = found_case;
    return search_disk_table(word, d);
  }
  testing::MemoryFiles files;
  Dictionary* d = nullptr;
};

// The cab block: key "cab", five entries, literal codes.
const std::vector<FixtureEntry> CAB = {
    {"cab", 0}, {"cabin", 0}, {"cabinet", 0}, {"cable", 0}, {"cable", 1}};

TEST(DiskSearch, CabBlockBytes) {
  const Bytes decoded = testing::front_code("cab", CAB);
  EXPECT_EQ(decoded, (Bytes{0x03, 0x00, 0x03, 'i', 'n', 0x00, 0x05, 'e', 't', 0x00, 0x03, 'l', 'e',
                            0x00, 0x25, 0x00}));
  const Bytes block = testing::make_block(16, {decoded.begin(), decoded.end()});
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 7),
            (Bytes{0x00, 0x10, 0x00, 0xC0, 0x00, 0x0C, 0x69}));
}

TEST(DiskSearch, CabBlock) {
  Loaded dict(testing::make_fixture({"", "cab", "cac"}, {{}, CAB}));
  static const struct {
    const char* word;
    int word_case;
    int result;
    int found_case;  // UNTOUCHED when the search must not write it
  } cases[] = {
      {"cable", CASE_CAPITAL, 1, 1},      {"cable", CASE_UPPER, 1, 1},
      {"cable", CASE_LOWER, 1, 0},        {"cabbage", CASE_LOWER, 0, UNTOUCHED},
      {"cabin", CASE_UPPER, 1, 0},        {"cabinets", CASE_LOWER, 0, UNTOUCHED},
      {"cab", CASE_LOWER, 1, 0},          {"cabinet", CASE_MIXED, 1, 0},
      {"cabl", CASE_LOWER, 0, UNTOUCHED}, {"cables", CASE_LOWER, 0, UNTOUCHED},
      {"cabinet", CASE_LOWER, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dict.search(c.word, c.word_case), c.result) << c.word << " " << c.word_case;
    EXPECT_EQ(dict.d->found_case, c.found_case) << c.word << " " << c.word_case;
  }
}

TEST(DiskSearch, ChoosesTheBlockByKeysOneTo234) {
  // Each block holds one entry equal to its key; block 0's key is never compared.
  std::vector<std::string> keys = {"zzz", "b", "d", "f"};
  std::vector<std::vector<FixtureEntry>> blocks = {
      {{"a", 0}, {"ab", 0}}, {{"b", 0}, {"c", 0}}, {{"d", 0}, {"e", 0}}, {{"f", 0}}};
  Loaded dict(testing::make_fixture(keys, blocks));
  static const struct {
    const char* word;
    int result;
  } cases[] = {
      {"a", 1}, {"ab", 1}, {"aa", 0},  // below key 1: block 0, below and above its key
      {"b", 1}, {"c", 1},  {"d", 1},     {"e", 1}, {"f", 1},  // a word equal to key k is in block k
      {"g", 0}, {"ba", 0}, {"a\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dict.search(c.word, CASE_LOWER), c.result) << c.word;
}

TEST(DiskSearch, WordAfterTheLastKeyIsInBlock234) {
  std::vector<std::string> keys;
  for (int k = 0; k < KEY_COUNT; ++k) {
    char key[8];
    std::snprintf(key, sizeof key, "k%03d", k);
    keys.push_back(key);
  }
  std::vector<std::vector<FixtureEntry>> blocks(KEY_COUNT);
  blocks[234] = {{"k234", 0}, {"zebra", 0}};
  blocks[233] = {{"k233", 0}, {"k233z", 0}};
  Loaded dict(testing::make_fixture(keys, blocks));
  EXPECT_EQ(dict.search("zebra", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("k234", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("k233z", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("k234\xff", CASE_LOWER), 0);
}

TEST(DiskSearch, HighBytesSortAfterLetters) {
  // "caf\xc3\xa9" sorts after "cafe" and after "cafz": both in block 1, in that order.
  Loaded dict(testing::make_fixture({"", "caf", "cb"},
                                    {{}, {{"cafe", 0}, {"cafz", 0}, {"caf\xc3\xa9", 0}}}));
  EXPECT_EQ(dict.search("caf\xc3\xa9", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("cafz", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("caf\xc3", CASE_LOWER), 0);
}

// A block of literal codes given byte by byte, under key "k" in block 1.
FixtureFiles raw_block(std::uint16_t byte_count, const std::vector<std::uint16_t>& codes,
                       const std::map<int, std::pair<int, int>>& pairs = {}) {
  FixtureFiles f = testing::make_fixture({"", "k", "l"}, {});
  f.comp = testing::make_code_table(pairs);
  const Bytes block = testing::make_block(byte_count, codes);
  std::copy(block.begin(), block.end(), f.disk.begin() + BLOCK_SIZE);
  return f;
}

TEST(DiskSearch, HeaderBitSevenIsUnused) {
  // Headers 0x81 and 0x82: prefix 1 and 2, class 0, like 0x01 and 0x02.
  Loaded dict(raw_block(6, {0x81, 'i', 0, 0x82, 'd', 0}));
  EXPECT_EQ(dict.search("ki", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kid", CASE_LOWER), 1);
  EXPECT_EQ(dict.d->found_case, 0);
}

TEST(DiskSearch, LiteralTakesTheLowByteAndPairsExpandLeftFirst) {
  // 600: literal 0x1278, which stands for 'x'. 601: ('y', 'z'). 602: ('x' via 600, 601).
  std::map<int, std::pair<int, int>> pairs = {{601, {'y', 'z'}}, {602, {600, 601}}};
  FixtureFiles f = raw_block(6, {0x01, 602, 0, 0}, pairs);
  f.comp[2 * 600] = 0x78;
  f.comp[2 * 600 + 1] = 0x12;
  Loaded dict(f);
  EXPECT_EQ(dict.d->pair_left[600], 0x1278);
  EXPECT_EQ(dict.search("kxyz", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kxzy", CASE_LOWER), 0);
}

TEST(DiskSearch, EntryEndingInsideACodeIsComparedThere) {
  // Code 700 holds the NUL of "ka", the header of the next entry and its 'b'.
  std::map<int, std::pair<int, int>> pairs = {{701, {0, 0x01}}, {700, {701, 'b'}}};
  Loaded dict(raw_block(7, {0x01, 'a', 700, 0, 0}, pairs));
  EXPECT_EQ(dict.search("ka", CASE_LOWER), 1);  // found at the NUL in the middle of code 700
  EXPECT_EQ(dict.search("kb", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kab", CASE_LOWER), 0);
}

TEST(DiskSearch, RepeatedTextInTwoClasses) {
  Loaded dict(testing::make_fixture({"", "abcdef", "b"}, {{}, {{"abcdef", 0}, {"abcdef", 1}}}));
  const Bytes block(dict.d->disk_image + BLOCK_SIZE, dict.d->disk_image + 2 * BLOCK_SIZE);
  EXPECT_EQ(block[1], 4);  // 0x06 0x00 0x26 0x00
  EXPECT_EQ(dict.search("abcdef", CASE_CAPITAL), 1);
  EXPECT_EQ(dict.d->found_case, 1);
  EXPECT_EQ(dict.search("abcdef", CASE_UPPER), 1);
  EXPECT_EQ(dict.d->found_case, 1);
  EXPECT_EQ(dict.search("abcdef", CASE_MIXED), 1);
  EXPECT_EQ(dict.d->found_case, 1);
}

TEST(DiskSearch, PrefixAgainstMatchLength) {
  // "kab" sorts before "kb" with match_length 1. The next entry has prefix 1 and is compared;
  // one with prefix 2 would not be.
  Loaded dict(raw_block(12, {0x01, 'a', 'b', 0, 0x01, 'b', 0, 0x02, 'c', 0, 0, 0}));
  EXPECT_EQ(dict.search("kb", CASE_LOWER), 1);   // prefix 1 == match_length: compared
  EXPECT_EQ(dict.search("kac", CASE_LOWER), 0);  // "kb" sorts after it
  // Prefix 2 after "kab" compared at match_length 1 is skipped, even though it would match.
  Loaded skip(raw_block(8, {0x01, 'a', 'b', 0, 0x02, 'x', 0, 0}));
  EXPECT_EQ(skip.search("kb", CASE_LOWER), 0);
  EXPECT_EQ(skip.search("kax", CASE_LOWER), 1);  // match_length 2 there: compared
}

TEST(DiskSearch, CountedBytesCutACode) {
  // Code 800 = (NUL, header 0x22). byte_count 3 ends after the NUL of "ka", so the header is
  // dropped, and the first byte of the next code (801 = header 0x01, 'z', NUL) is a header.
  std::map<int, std::pair<int, int>> pairs = {
      {800, {0, 0x22}}, {801, {0x01, 802}}, {802, {'z', 0}}};
  Loaded dict(raw_block(3, {0x01, 'a', 800, 801, 0x01, 'y', 0}, pairs));
  EXPECT_EQ(dict.search("ka", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kz", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kaz", CASE_LOWER), 0);
  EXPECT_EQ(dict.search("ky", CASE_LOWER), 0);  // behind the one code read after the count
}

TEST(DiskSearch, ExtraCodeAfterTheCountedBytesCompletesAnEntry) {
  // byte_count 3 covers "ka". The code read after it expands to a header of prefix 0 in
  // class 1, the word's characters and a NUL: that entry is compared.
  std::map<int, std::pair<int, int>> pairs = {
      {900, {0x20, 901}}, {901, {'k', 902}}, {902, {'q', 0}}};
  Loaded dict(raw_block(3, {0x01, 'a', 0, 900}, pairs));
  EXPECT_EQ(dict.search("kq", CASE_CAPITAL), 1);
  EXPECT_EQ(dict.d->found_case, 1);
  EXPECT_EQ(dict.search("kq", CASE_LOWER), 1);  // met in another class, then the block ends
  EXPECT_EQ(dict.d->found_case, 1);
  // A prefix greater than the last match length is not compared, even after the count.
  Loaded skipped(raw_block(3, {0x01, 'a', 0, 903}, {{903, {0x22, 902}}}));
  EXPECT_EQ(skipped.search("kq", CASE_LOWER), 0);
}

TEST(DiskSearch, ByteCountZeroOrNegativeExpandsTheFirstCodeOnly) {
  // The first code is a whole entry "ka"; the next codes would give "kb".
  std::map<int, std::pair<int, int>> pairs = {{950, {0x01, 951}}, {951, {'a', 0}}};
  for (std::uint16_t count : {0, 0x8000, 0xFFFF}) {
    Loaded dict(raw_block(count, {950, 0x01, 'b', 0}, pairs));
    EXPECT_EQ(dict.search("ka", CASE_LOWER), 1) << count;
    EXPECT_EQ(dict.search("kb", CASE_LOWER), 0) << count;
  }
}

TEST(DiskSearch, FullBlockReadsCodeZeroPastTheEnd) {
  // 101 entries of four codes ("kaa", "kab", ...) and a last entry "kzzy" whose NUL is not in
  // the block: 408 codes fill the 510 bytes, and the code read past the end is code 0, NUL.
  std::vector<std::uint16_t> codes;
  for (int i = 0; i < 101; ++i) {
    codes.insert(codes.end(), {0x01, static_cast<std::uint16_t>('a' + i / 26),
                               static_cast<std::uint16_t>('a' + i % 26), 0});
  }
  codes.insert(codes.end(), {0x01, 'z', 'z', 'y'});
  ASSERT_EQ(codes.size(), static_cast<std::size_t>(MAX_CODES));
  Loaded dict(raw_block(MAX_CODES, codes));
  EXPECT_EQ(dict.search("kaa", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kdw", CASE_LOWER), 1);  // entry 101
  EXPECT_EQ(dict.search("kzzy", CASE_LOWER), 1);
  EXPECT_EQ(dict.search("kzzz", CASE_LOWER), 0);
}

TEST(DiskSearch, BrokenDataEndsWithAnAnswer) {
  std::map<int, std::pair<int, int>> cycle = {{600, {'a', 600}}};       // right-half cycle
  std::map<int, std::pair<int, int>> left_cycle = {{601, {601, 'a'}}};  // left-half cycle
  std::map<int, std::pair<int, int>> beyond = {{602, {5000, 'a'}}};     // half beyond the table
  std::map<int, std::pair<int, int>> deep;                              // 120 nested pairs
  for (int x = 700; x < 820; ++x) deep[x] = {x + 1, 'a'};
  deep[820] = {'a', 'a'};
  std::vector<std::uint16_t> long_text = {0x01};
  for (int i = 0; i < 60; ++i) long_text.push_back('a');
  long_text.push_back(0);
  const struct {
    const char* what;
    FixtureFiles files;
  } cases[] = {
      {"right cycle", raw_block(30000, {0x01, 600}, cycle)},
      {"right cycle, negative count", raw_block(0x9000, {0x01, 600}, cycle)},
      {"left cycle", raw_block(100, {0x01, 601}, left_cycle)},
      {"half beyond", raw_block(100, {0x01, 602}, beyond)},
      {"too deep", raw_block(100, {0x01, 700}, deep)},
      {"text too long", raw_block(100, long_text)},
      {"prefix beyond text", raw_block(100, {0x1F, 'a', 0, 0x1F, 0, 0x1F, 'b', 0})},
      {"count beyond codes", raw_block(0x7FFF, {0x01, 'a', 0})},
  };
  for (const auto& c : cases) {
    Loaded dict(c.files);
    const std::string longest(40, 'k');
    for (const char* w : {"ka", "kaa", "kb", longest.c_str()}) {
      const int r = dict.search(w, CASE_LOWER);
      EXPECT_TRUE(r == 0 || r == 1) << c.what;
    }
  }
}

TEST(DiskSearch, OverlongKeyAnswersNotFound) {
  FixtureFiles f = testing::make_fixture({"", std::string(50, 'k'), "l"}, {});
  Loaded dict(f);
  EXPECT_EQ(dict.search(std::string(40, 'k').c_str(), CASE_LOWER), 0);
  EXPECT_EQ(dict.search("kz", CASE_LOWER), 0);
}

}  // namespace
}  // namespace lexigard
