// The fast block search against the bytewise one: same answer, found_case, cache and reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "dictionary/disk_search_internal.h"
#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using testing::Bytes;
using testing::FixtureEntry;
using testing::FixtureFiles;

// Two records loaded from the same files: one searched fast, one bytewise.
struct Pair {
  explicit Pair(const testing::MemoryFiles& f) : files(f) {
    EXPECT_EQ(load_dictionary(&fast, testing::open_memory_file, &files), LOAD_OK);
    EXPECT_EQ(load_dictionary(&slow, testing::open_memory_file, &files), LOAD_OK);
  }
  ~Pair() {
    release_dictionary(fast);
    release_dictionary(slow);
  }

  // Searches both with the same word_case and found_case, and compares everything a search
  // leaves behind. The caches carry over from search to search, as in a run.
  void check(const std::string& word, int word_case, int found_case) {
    if (fast == nullptr || slow == nullptr) return;
    for (Dictionary* d : {fast, slow}) {
      d->word_case = static_cast<std::int16_t>(word_case);
      d->found_case = static_cast<std::int16_t>(found_case);
    }
    const int expected = search_disk_table_reference(word.c_str(), slow);
    const int result = search_disk_table(word.c_str(), fast);
    ++searches;
    const auto where = [&] {
      return "word \"" + word + "\" word_case " + std::to_string(word_case) + " found_case " +
             std::to_string(found_case);
    };
    ASSERT_EQ(result, expected) << where();
    ASSERT_EQ(fast->found_case, slow->found_case) << where();
    ASSERT_EQ(fast->word_case, slow->word_case) << where();
    ASSERT_TRUE(fast->cache == slow->cache) << where();
    ASSERT_TRUE(fast->block == slow->block) << where();
    ASSERT_EQ(fast->byte_pos, slow->byte_pos) << where();
    ASSERT_EQ(fast->bit_count, slow->bit_count) << where();
    ASSERT_EQ(fast->bit_store, slow->bit_store) << where();
  }

  // Every word in every case class, from every starting found_case.
  void check_all_cases(const std::string& word) {
    for (int word_case = 0; word_case < 4; ++word_case) {
      for (int found_case = 0; found_case < 4; ++found_case) check(word, word_case, found_case);
    }
  }

  // Empties both caches, so that the next searches decode their blocks.
  void clear_caches() {
    fast->cache.fill(CACHE_EMPTY);
    slow->cache.fill(CACHE_EMPTY);
  }

  testing::MemoryFiles files;
  Dictionary* fast = nullptr;
  Dictionary* slow = nullptr;
  int searches = 0;
};

// Words around a text: itself, shorter, longer, one character changed.
std::vector<std::string> near_misses(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return {"a"};
  out.push_back(text);
  out.push_back(text.substr(0, text.size() - 1));
  out.push_back(text + "a");
  out.push_back(text + "z");
  out.push_back(text + "\xE9");
  std::string up = text;
  up.back() = static_cast<char>(up.back() + 1);
  out.push_back(up);
  std::string down = text;
  down.back() = static_cast<char>(down.back() - 1);
  out.push_back(down);
  std::string first = text;
  first[0] = static_cast<char>(first[0] + 1);
  out.push_back(first);
  std::erase_if(out, [](const std::string& s) {
    return s.empty() || s.size() > 41 || s.find('\0') != std::string::npos;
  });
  return out;
}

TEST(FastSearch, BundledDictionaryEveryEntryAndItsNearMisses) {
  const auto dir = testing::bundled_dictionary();
  if (!std::filesystem::exists(dir / "disk.tab")) GTEST_SKIP() << "no dictionary at " << dir;
  Pair pair(testing::read_files(dir));
  ASSERT_NE(pair.fast, nullptr);
  const std::set<std::string> texts = testing::entry_texts(pair.fast);
  ASSERT_GT(texts.size(), 10000u);
  int flat = 0;
  int turn = 0;
  for (const std::string& text : texts) {
    // The entry itself in every case class; the words around it in one class each, in turn.
    for (int word_case = 0; word_case < 4; ++word_case) {
      pair.check(text, word_case, (word_case + 1) % 4);
    }
    for (const std::string& word : near_misses(text)) {
      ++turn;
      pair.check(word, turn % 4, (turn / 4) % 4);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const BlockIndex& index : pair.fast->block_index) flat += index.mode == BLOCK_FLAT;
  // The bundled blocks are all well formed: every one of them takes the fast path.
  EXPECT_EQ(flat, KEY_COUNT);
  pair.clear_caches();
  std::mt19937 random(5);
  for (int n = 0; n < 20000; ++n) {
    std::string word(1 + random() % 12, 'a');
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
    pair.check(word, static_cast<int>(random() % 4), static_cast<int>(random() % 4));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A fixture dictionary whose block 1 (key "cab") holds the given decoded bytes, coded as the
// given codes over the given code table.
FixtureFiles odd_block(std::uint16_t byte_count, const std::vector<std::uint16_t>& codes,
                       const std::map<int, std::pair<int, int>>& pairs = {},
                       const std::string& key = "cab") {
  FixtureFiles f = testing::make_fixture({"", key, "cz"}, {});
  f.comp = testing::make_code_table(pairs);
  const Bytes block = testing::make_block(byte_count, codes);
  std::copy(block.begin(), block.end(), f.disk.begin() + BLOCK_SIZE);
  return f;
}

std::vector<std::uint16_t> literal_codes(const Bytes& decoded) {
  return {decoded.begin(), decoded.end()};
}

// Checks the words around every text in `texts` in every case, from a cold and a warm cache.
void check_block(const FixtureFiles& f, const std::vector<std::string>& texts) {
  Pair pair(testing::memory_files(f));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      for (const std::string& word : near_misses(text)) {
        pair.check_all_cases(word);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

const std::vector<FixtureEntry> CAB = {{"cab", 0},    {"cabin", 0},  {"cabinet", 0}, {"cable", 0},
                                       {"cable", 1},  {"cabled", 2}, {"cables", 0},  {"cables", 1},
                                       {"cables", 2}, {"cables", 3}, {"caboose", 1}, {"cabs", 0}};
const std::vector<std::string> CAB_TEXTS = {"cab",    "cabin",  "cabinet", "cable",
                                            "cabled", "cables", "caboose", "cabs",
                                            "caa",    "ca",     "cb",      "cz"};

TEST(FastSearch, OddBlocksAgreeWithTheBytewiseSearch) {
  const Bytes decoded = testing::front_code("cab", CAB);
  const auto n = static_cast<std::uint16_t>(decoded.size());
  // Pairs that glue literals into longer codes, entries and headers running across them.
  std::map<int, std::pair<int, int>> pairs;
  for (int x = 300; x < 300 + 40; ++x) pairs[x] = {x - 300 + 'a', 0};     // letter, NUL
  for (int x = 400; x < 400 + 40; ++x) pairs[x] = {x - 400 + 0x20, 'a'};  // header, letter
  pairs[500] = {'l', 'e'};
  pairs[501] = {500, 0};     // "le", NUL
  pairs[502] = {501, 0x25};  // "le", NUL, header of a repeat
  pairs[600] = {600, 'a'};   // a cycle
  pairs[601] = {2000, 'a'};  // a half beyond the table
  std::vector<std::uint16_t> glued;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (i + 2 < decoded.size() && decoded[i] == 'l' && decoded[i + 1] == 'e' &&
        decoded[i + 2] == 0) {
      glued.push_back(501);
      i += 2;
    } else {
      glued.push_back(decoded[i]);
    }
  }
  Bytes descending = testing::front_code("cab", {{"cabs", 0}, {"cable", 0}, {"cab", 1}});
  // A prefix longer than the text before it: header 0x06 after "cab".
  Bytes overlong_prefix = {0x03, 0x00, 0x06, 'x', 0x00, 0x03, 'l', 'e', 0x00};
  // A text of more than 41 characters.
  Bytes long_text = {0x03, 0x00};
  long_text.push_back(0x03);
  for (int i = 0; i < 45; ++i) long_text.push_back('q');
  long_text.push_back(0);
  // Deep nesting: 120 pairs, each the left half of the next.
  std::map<int, std::pair<int, int>> deep;
  for (int x = 300; x < 420; ++x) deep[x] = {x == 300 ? 0x03 : x - 1, x == 300 ? 0 : 'a'};
  // A code of more than 32 bytes: 36 letters doubling up.
  std::map<int, std::pair<int, int>> wide = {{700, {'a', 'a'}}, {701, {700, 700}},
                                             {702, {701, 701}}, {703, {702, 702}},
                                             {704, {703, 703}}, {705, {704, 0}}};

  const struct {
    const char* what;
    FixtureFiles files;
  } cases[] = {
      {"literal codes", odd_block(n, literal_codes(decoded))},
      {"glued codes", odd_block(n, glued, pairs)},
      {"counted bytes cut a code", odd_block(static_cast<std::uint16_t>(n - 2), glued, pairs)},
      {"cut before the last header", odd_block(static_cast<std::uint16_t>(n - 3), glued, pairs)},
      {"extra code completes an entry", odd_block(
                                            static_cast<std::uint16_t>(n - 1),
                                            [&] {
                                              auto c = literal_codes(decoded);
                                              c.back() = 502;
                                              return c;
                                            }(),
                                            pairs)},
      {"byte_count 0", odd_block(0, glued, pairs)},
      {"byte_count negative", odd_block(0x8000, glued, pairs)},
      {"byte_count too large", odd_block(0x7FFF, literal_codes(decoded), pairs)},
      {"full block", odd_block(0x7FFF, std::vector<std::uint16_t>(408, 502), pairs)},
      {"descending entries",
       odd_block(static_cast<std::uint16_t>(descending.size()), literal_codes(descending))},
      {"prefix longer than the text before",
       odd_block(static_cast<std::uint16_t>(overlong_prefix.size()),
                 literal_codes(overlong_prefix))},
      {"text over 41 characters",
       odd_block(static_cast<std::uint16_t>(long_text.size()), literal_codes(long_text))},
      {"cycle in the code table", odd_block(
                                      n,
                                      [&] {
                                        auto c = glued;
                                        c.insert(c.begin() + 5, 600);
                                        return c;
                                      }(),
                                      pairs)},
      {"half beyond the table", odd_block(
                                    n,
                                    [&] {
                                      auto c = glued;
                                      c.insert(c.begin() + 8, 601);
                                      return c;
                                    }(),
                                    pairs)},
      {"nesting deeper than the pending stack",
       odd_block(200, std::vector<std::uint16_t>{419, 0x03, 'e', 0}, deep)},
      {"nesting just within the pending stack",
       odd_block(120, std::vector<std::uint16_t>{398, 0x03, 'e', 0}, deep)},
      {"code wider than a flat slot",
       odd_block(50, std::vector<std::uint16_t>{0x03, 0, 0x03, 705, 0x03, 'e', 0}, wide)},
      {"key over 41 characters", odd_block(n, glued, pairs, std::string(42, 'c'))},
      {"empty key", odd_block(n, glued, pairs, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check_block(c.files, CAB_TEXTS);
    if (HasFatalFailure()) return;
  }
}

// Blocks whose entries share long beginnings, so that checkpoints hold the same first 8 bytes as
// the words searched, and blocks that end where a text grows past 41 characters.
TEST(FastSearch, CheckpointsAndTextEndsAgreeWithTheBytewiseSearch) {
  // Entries sharing their first 8 bytes or more, shorter than 8, and exactly 8.
  std::vector<FixtureEntry> shared;
  std::vector<std::string> shared_texts;
  for (const char* stem : {"cabin", "cabinetm", "cabinetmaker", "cabinetry", "cable", "cablecar"}) {
    for (const char* end : {"", "a", "ab", "abc", "s", "ss", "zzzzzzzzzzzzzzzz"}) {
      std::string text = std::string(stem) + end;
      shared_texts.push_back(text);
    }
  }
  std::sort(shared_texts.begin(), shared_texts.end());
  shared_texts.erase(std::unique(shared_texts.begin(), shared_texts.end()), shared_texts.end());
  for (std::size_t i = 0; i < shared_texts.size(); ++i) {
    shared.push_back({shared_texts[i], static_cast<int>(i % 4)});
    if (i % 5 == 0) shared.push_back({shared_texts[i], static_cast<int>((i + 1) % 4)});
  }
  const Bytes shared_bytes = testing::front_code("cab", shared);
  const auto shared_count = static_cast<std::uint16_t>(shared_bytes.size());

  // A code of 32 'q's, and texts that reach 41 and 42 characters.
  std::map<int, std::pair<int, int>> wide = {{700, {'q', 'q'}},
                                             {701, {700, 700}},
                                             {702, {701, 701}},
                                             {703, {702, 702}},
                                             {704, {703, 703}}};
  const auto text_of = [](int n) {
    return "cab" + std::string(static_cast<std::size_t>(n - 3), 'x');
  };
  Bytes reaches_41 = testing::front_code("cab", {{"cab", 0}, {text_of(41), 1}, {"cabz", 0}});
  Bytes reaches_42 = testing::front_code("cab", {{"cab", 0}, {text_of(42), 1}, {"cabz", 0}});
  // An entry of prefix 20 whose further code runs past 41 characters: the block ends there.
  std::vector<std::uint16_t> long_tail =
      literal_codes(testing::front_code("cab", {{"cab", 0}, {"cabaaaaaaaaaaaaaaaaaaa", 0}}));
  const auto long_tail_count = static_cast<std::uint16_t>(long_tail.size() + 1);
  long_tail.push_back(0x14);  // header, prefix 20: the last counted byte
  long_tail.push_back(704);   // the further code: 32 characters
  // The counted bytes end inside a text that has run past 41 characters well before them.
  Bytes cut_long = {0x03, 0x00, 0x00};
  cut_long.insert(cut_long.end(), 45, 'r');
  std::vector<std::uint16_t> cut_long_codes = literal_codes(cut_long);
  cut_long_codes.push_back('q');
  // Entries that fall below the one before only at the second byte behind the prefix.
  Bytes second_byte = {0x03, 0x00, 0x03, 'i', 'n', 0x00, 0x03, 'i', 'a', 0x00, 0x03, 'z', 0x00};
  // The first entry sorts before the key, which is not checked; the rest ascend.
  Bytes below_key =
      testing::front_code("cab", {{"caa", 0}, {"cab", 0}, {"cabin", 1}, {"cable", 0}});
  // Entries coded with a shorter prefix than they share with the text before, so that ordering
  // them reads on to the NUL of one of the two: "cabin", "cabinzz", "cabinzz" again in another
  // case, "cabinzza", and then "cabinz", which falls below at its own NUL.
  Bytes short_prefixes = {0x03, 0x00, 0x03, 'i', 'n', 0x00, 0x03, 'i', 'n', 'z', 'z', 0x00,
                          0x23, 'i', 'n', 'z', 'z', 0x00, 0x03, 'i', 'n', 'z', 'z', 'a', 0x00};
  Bytes falls_at_nul = short_prefixes;
  falls_at_nul.insert(falls_at_nul.end(), {0x03, 'i', 'n', 'z', 0x00, 0x03, 'z', 0x00});

  const struct {
    const char* what;
    FixtureFiles files;
  } cases[] = {
      {"shared beginnings", odd_block(shared_count, literal_codes(shared_bytes))},
      {"shared beginnings, cut short",
       odd_block(static_cast<std::uint16_t>(shared_count / 2 + 1), literal_codes(shared_bytes))},
      {"a text of 41 characters",
       odd_block(static_cast<std::uint16_t>(reaches_41.size()), literal_codes(reaches_41))},
      {"a text of 42 characters",
       odd_block(static_cast<std::uint16_t>(reaches_42.size()), literal_codes(reaches_42))},
      {"the further code runs past 41 characters", odd_block(long_tail_count, long_tail, wide)},
      {"the counted bytes end inside a text past 41 characters",
       odd_block(static_cast<std::uint16_t>(cut_long.size()), cut_long_codes)},
      {"descending at the second byte",
       odd_block(static_cast<std::uint16_t>(second_byte.size()), literal_codes(second_byte))},
      {"first entry below the key",
       odd_block(static_cast<std::uint16_t>(below_key.size()), literal_codes(below_key))},
      {"prefixes shorter than shared",
       odd_block(static_cast<std::uint16_t>(short_prefixes.size()), literal_codes(short_prefixes))},
      {"prefixes shorter than shared, falling at a NUL",
       odd_block(static_cast<std::uint16_t>(falls_at_nul.size()), literal_codes(falls_at_nul))},
  };
  std::vector<std::string> texts = CAB_TEXTS;
  texts.insert(texts.end(), shared_texts.begin(), shared_texts.end());
  texts.push_back(text_of(41));
  texts.push_back(text_of(42));
  texts.push_back("cabaaaaaaaaaaaaaaaaaaa");
  texts.push_back("cabia");
  texts.push_back("cabio");
  for (const char* t : {"cabinz", "cabinzz", "cabinzza", "cabz"}) texts.push_back(t);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check_block(c.files, texts);
    if (HasFatalFailure()) return;
  }
}

// Entries whose header byte is 0 (prefix 0, lower case) in a block long enough for checkpoints:
// such a header is a NUL that ends no entry, whether it begins a code, lies inside one behind
// the NUL before it, or is the first byte a search from a checkpoint takes.
TEST(FastSearch, HeadersThatAreNulAgreeWithTheBytewiseSearch) {
  std::vector<FixtureEntry> entries;
  std::vector<std::string> texts;
  for (int c = '!'; c <= 'b'; ++c) {
    const std::string one(1, static_cast<char>(c));
    entries.push_back({one, c % 5 == 0 ? CASE_CAPITAL : CASE_LOWER});
    // "!a" puts the checkpoints behind the entries ending in "q", before a header 0.
    if (c == '!') entries.push_back({"!a", CASE_LOWER});
    entries.push_back({one + "q", CASE_LOWER});
  }
  for (const FixtureEntry& e : entries) texts.push_back(e.text);
  const Bytes decoded = testing::front_code("!", entries);
  const auto n = static_cast<std::uint16_t>(decoded.size());
  // Glued: "q", its NUL, the header 0 behind it and the next entry's character as one code.
  std::map<int, std::pair<int, int>> pairs = {{301, {'q', 0}}, {302, {301, 0}}};
  for (int c = '!'; c <= 'b'; ++c) pairs[400 + c - '!'] = {302, c};
  std::vector<std::uint16_t> glued;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (i + 3 < decoded.size() && decoded[i] == 'q' && decoded[i + 1] == 0 &&
        decoded[i + 2] == 0 && decoded[i + 3] >= '!' && decoded[i + 3] <= 'b') {
      glued.push_back(static_cast<std::uint16_t>(400 + decoded[i + 3] - '!'));
      i += 3;
    } else {
      glued.push_back(decoded[i]);
    }
  }
  ASSERT_LT(glued.size(), decoded.size());

  // Cut short, the block's last entry takes the further code's bytes and falls out of order,
  // so that block keeps no checkpoints.
  const struct {
    const char* what;
    FixtureFiles files;
    bool ascending;
  } cases[] = {
      {"literal codes", odd_block(n, literal_codes(decoded), {}, "!"), true},
      {"glued codes", odd_block(n, glued, pairs, "!"), true},
      {"counted bytes cut a glued code",
       odd_block(static_cast<std::uint16_t>(n - 5), glued, pairs, "!"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check_block(c.files, texts);
    if (HasFatalFailure()) return;
    Pair pair(testing::memory_files(c.files));
    pair.check("Aq", CASE_LOWER, CASE_LOWER);
    const BlockIndex& index = pair.fast->block_index[1];
    EXPECT_EQ(index.mode, BLOCK_FLAT);
    if (c.ascending) {
      EXPECT_GT(index.checkpoint_count, 16);
    }
  }
}

// A block whose every entry ends a checkpoint's spacing behind the one before, with two more
// entries in the code read after the counted bytes: more places qualify as checkpoints than are
// kept.
TEST(FastSearch, MorePlacesForCheckpointsThanAreKeptAgreeWithTheBytewiseSearch) {
  // Entry i is "cab" + 8 'a's + two letters from i, as header 0x03, 10 characters and its NUL:
  // 12 decoded bytes, in one code each.
  constexpr int ENTRIES = 130;
  constexpr int COUNTED = 128;  // entries whose codes come before the further code
  std::map<int, std::pair<int, int>> pairs = {
      {300, {'a', 'a'}}, {301, {300, 300}}, {302, {301, 301}}, {303, {0x03, 302}}};
  for (int y = 0; y < 26; ++y) pairs[310 + y] = {'a' + y, 0};  // letter, NUL
  std::vector<std::string> texts;
  std::vector<std::uint16_t> codes;
  for (int i = 0; i < ENTRIES; ++i) {
    pairs[340 + i] = {'a' + i / 26, 310 + i % 26};
    pairs[480 + i] = {303, 340 + i};
    texts.push_back("cabaaaaaaaa" + std::string(1, static_cast<char>('a' + i / 26)) +
                    static_cast<char>('a' + i % 26));
    if (i < COUNTED) codes.push_back(static_cast<std::uint16_t>(480 + i));
  }
  // byte_count stops short of the last counted entry's NUL; the further code brings it and the
  // last two entries.
  pairs[620] = {480 + COUNTED, 480 + COUNTED + 1};
  pairs[621] = {0, 620};
  codes.push_back(621);
  const FixtureFiles f = odd_block(static_cast<std::uint16_t>(12 * COUNTED - 1), codes, pairs);
  check_block(f, texts);
  Pair pair(testing::memory_files(f));
  pair.check(texts[ENTRIES / 2], CASE_LOWER, CASE_LOWER);
  const BlockIndex& index = pair.fast->block_index[1];
  EXPECT_EQ(index.mode, BLOCK_FLAT);
  EXPECT_EQ(index.checkpoint_count, CHECKPOINTS_PER_BLOCK);
}

// The block chosen from the bounds that a word's first byte, or its first two small letters,
// set is the one the whole binary search over the keys chooses: with many keys to one first
// byte, keys of one letter and of a letter and an apostrophe, empty keys, repeated keys, bytes
// from 0x80 up, and keys out of order, where the bounds must not be used.
TEST(FastSearch, KeyBoundsChooseTheBlockOfTheWholeSearch) {
  std::vector<std::string> many = {"b", "m", "m'a", "s'"};  // 234 keys, in order
  for (const char* first : {"a", "b", "m", "s", "\xE9"}) {
    for (int n = 0; n < 47; ++n) {
      many.push_back(std::string(first) + static_cast<char>('a' + n / 2) + (n % 2 ? "m" : ""));
    }
  }
  many.resize(KEY_COUNT - 1);
  std::sort(many.begin(), many.end());
  std::vector<std::string> ordered = {""};
  ordered.insert(ordered.end(), many.begin(), many.end());
  std::vector<std::string> empty_first = ordered;
  empty_first[1] = "";
  empty_first[2] = "";
  std::vector<std::string> repeated = ordered;
  for (std::size_t k = 10; k < 20; ++k) repeated[k] = repeated[9];
  std::vector<std::string> swapped = ordered;
  std::swap(swapped[50], swapped[180]);
  std::vector<std::string> last_low = ordered;
  last_low[KEY_COUNT - 1] = "aa";
  std::vector<std::string> all_equal(KEY_COUNT, "m");

  const struct {
    const char* what;
    std::vector<std::string> keys;
  } cases[] = {
      {"ordered", ordered},        {"empty keys first", empty_first},
      {"repeated keys", repeated}, {"two keys swapped", swapped},
      {"last key low", last_low},  {"all keys equal", all_equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureFiles f = testing::make_fixture(c.keys, {});
    // Every block tells itself apart by a byte behind its codes, which the search copies.
    for (int k = 0; k < KEY_COUNT; ++k) {
      f.disk[static_cast<std::size_t>(k * BLOCK_SIZE + BLOCK_SIZE - 1)] =
          static_cast<std::uint8_t>(k);
    }
    Pair pair(testing::memory_files(f));
    std::vector<std::string> words;
    for (const std::string& key : c.keys) {
      const auto around = near_misses(key);
      words.insert(words.end(), around.begin(), around.end());
    }
    for (int b = 1; b < 256; ++b) {
      words.push_back(std::string(1, static_cast<char>(b)));
      words.push_back(std::string(1, static_cast<char>(b)) + "zz");
    }
    for (char first : {'a', 'b', 'l', 'm', 'n', 's', 'z'}) {
      for (char second = 'a'; second <= 'z'; ++second) {
        for (const char* rest : {"", "a", "zz"}) words.push_back(std::string{first, second} + rest);
      }
      words.push_back(std::string{first, '\''});
    }
    int turn = 0;
    for (const std::string& word : words) {
      ++turn;
      pair.check(word, turn % 4, (turn / 4) % 4);
      if (HasFatalFailure()) return;
    }
  }
}

// Blocks made from random entries over random code tables, then bent at random: byte_count off
// by a little or a lot, stray bytes in the stream, entries out of order.
TEST(FastSearch, RandomBlocksAgreeWithTheBytewiseSearch) {
  std::mt19937 random(42);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int searches = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<FixtureEntry> entries;
    std::vector<std::string> texts;
    std::string text = "cab";
    const int count = 5 + pick(120);
    for (int e = 0; e < count; ++e) {
      if (pick(6) != 0 || text.size() < 2) {
        text = text.substr(0, static_cast<std::size_t>(1 + pick(static_cast<int>(text.size()))));
        const int extra = 1 + pick(6);
        for (int i = 0; i < extra && text.size() < 41; ++i) text.push_back("abcdez'"[pick(7)]);
      }
      entries.push_back({text, pick(4)});
      texts.push_back(text);
    }
    if (trial % 3 != 0) {
      std::sort(entries.begin(), entries.end(),
                [](const FixtureEntry& a, const FixtureEntry& b) { return a.text < b.text; });
    }
    Bytes decoded = testing::front_code("cab", entries);
    // A code table of literals and random pairs over them, some of them nesting.
    std::map<int, std::pair<int, int>> pairs;
    for (int x = 256; x < CODE_COUNT; ++x) {
      if (pick(4) == 0) continue;
      pairs[x] = {pick(x), pick(x)};
    }
    if (trial % 10 == 0) pairs[300 + pick(500)] = {pick(CODE_COUNT), pick(CODE_COUNT)};  // cycles
    // Codes: mostly literals, some random pairs in between.
    std::vector<std::uint16_t> codes;
    for (std::uint8_t b : decoded) {
      if (pick(8) == 0 && !pairs.empty()) {
        auto it = pairs.begin();
        std::advance(it, pick(static_cast<int>(pairs.size())));
        codes.push_back(static_cast<std::uint16_t>(it->first));
      }
      codes.push_back(b);
    }
    if (codes.size() > 408) codes.resize(408);
    int byte_count = static_cast<int>(decoded.size());
    switch (pick(6)) {
      case 0:
        byte_count -= pick(8);
        break;
      case 1:
        byte_count += pick(8);
        break;
      case 2:
        byte_count = pick(0x10000);
        break;
      default:
        break;
    }
    FixtureFiles f = odd_block(static_cast<std::uint16_t>(byte_count), codes, pairs);
    if (trial % 7 == 0) {
      for (int n = 0; n < 3; ++n)
        f.disk[static_cast<std::size_t>(BLOCK_SIZE + 2 + pick(510))] ^= 1u << pick(8);
    }
    Pair pair(testing::memory_files(f));
    texts.push_back("cab");
    texts.push_back("cz");
    for (const std::string& t : texts) {
      for (const std::string& word : near_misses(t)) {
        pair.check(word, pick(4), pick(4));
        if (HasFatalFailure()) return;
      }
    }
    searches += pair.searches;
  }
  EXPECT_GT(searches, 10000);
}

// Fully random bytes in every block and every table: the searches end and agree.
TEST(FastSearch, RandomBytesAgreeWithTheBytewiseSearch) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 40; ++trial) {
    FixtureFiles f = testing::make_fixture({"", "b", "c", "d"}, {});
    for (auto& b : f.comp) b = static_cast<std::uint8_t>(random());
    // Keep a share of literals so that some codes end.
    for (int x = 0; x < CODE_COUNT; x += 2) {
      encode_le16(&f.comp[static_cast<std::size_t>(2048 + 2 * x)], LITERAL_MARK);
    }
    for (int x = 1; x < CODE_COUNT; x += 2) {
      const auto l = static_cast<std::uint16_t>(random() % (trial % 2 ? 1100 : CODE_COUNT));
      const auto r = static_cast<std::uint16_t>(random() % CODE_COUNT);
      encode_le16(&f.comp[static_cast<std::size_t>(2 * x)], l);
      encode_le16(&f.comp[static_cast<std::size_t>(2048 + 2 * x)], r);
    }
    for (auto& b : f.disk) b = static_cast<std::uint8_t>(random());
    Pair pair(testing::memory_files(f));
    for (int n = 0; n < 300; ++n) {
      std::string word(1 + random() % 6, 'a');
      for (char& c : word) c = static_cast<char>("abcde"[random() % 5]);
      pair.check(word, static_cast<int>(random() % 4), static_cast<int>(random() % 4));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace lexigard
