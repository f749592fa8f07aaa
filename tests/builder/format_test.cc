// The bytes the builder writes for a known list, pinned literally.
#include "builder_helpers.h"

namespace lexigard {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// cab, cabin and Cable: no pair of bytes occurs twice, so the code table is literals only, and
// the evened-out blocks hold one entry each.
TEST(Format, KnownListGivesKnownBytes) {
  const BuildResult r = build_dictionary("cab\ncabin\nCable\n", "");
  ASSERT_EQ(r.status, BUILD_OK) << r.message;
  ASSERT_EQ(r.files.bisrch.size(), 2460u);
  ASSERT_EQ(r.files.comp.size(), 4096u);
  ASSERT_EQ(r.files.ram.size(), 8192u);
  ASSERT_EQ(r.files.disk.size(), 120320u);

  // Keys: the first entry, then the shortest prefixes that sort after the block before
  // ("cabi" after "cab", "cabl" after "cabin"), then one-byte keys above every letter.
  EXPECT_EQ(slice(r.files.bisrch, 0, 18), (Bytes{'c', 'a', 'b', 0, 'c', 'a', 'b', 'i', 0, 'c', 'a',
                                                 'b', 'l', 0, '{', 0, '|', 0}));

  // Literals in byte order, NUL first: the headers the entries take, 0x03 and 0x23 (prefix
  // 3, class 1), then the letters; no header that no entry takes. pair_right marks each as a
  // literal; the unused codes after them are zero.
  EXPECT_EQ(slice(r.files.comp, 0, 22), (Bytes{0x00, 0, 0x03, 0, 0x23, 0, 'a', 0, 'b',  0, 'c', 0,
                                               'e',  0, 'i',  0, 'l',  0, 'n', 0, 0x00, 0}));
  EXPECT_EQ(slice(r.files.comp, 2048, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

  // Block 0: count 2; codes 1 (header 0x03: all of key "cab") and 0 (NUL).
  EXPECT_EQ(slice(r.files.disk, 0, 6), (Bytes{0x00, 0x02, 0x00, 0x40, 0x00, 0x00}));
  // Block 1: count 4; header 0x03 (no literal for prefix 4), i, n, NUL: codes 1, 7, 9, 0.
  EXPECT_EQ(slice(r.files.disk, 512, 7), (Bytes{0x00, 0x04, 0x00, 0x40, 0x70, 0x24, 0x00}));
  // Block 2: count 4; header 0x23 (capitalised), l, e, NUL: codes 2, 8, 6, 0.
  EXPECT_EQ(slice(r.files.disk, 1024, 7), (Bytes{0x00, 0x04, 0x00, 0x80, 0x80, 0x18, 0x00}));
  // Blocks without entries are zero throughout.
  EXPECT_EQ(std::count(r.files.disk.begin() + 1536, r.files.disk.end(), 0), 120320 - 1536);

  // RAM table: each word's signature in one of its probe slots, with bit 15 for Cable.
  std::vector<std::pair<int, int>> filled;
  for (int s = 0; s < RAM_SLOTS; ++s) {
    const int v = r.files.ram[2 * static_cast<std::size_t>(s)] |
                  r.files.ram[2 * static_cast<std::size_t>(s) + 1] << 8;
    if (v != 0) filled.emplace_back(s, v);
  }
  EXPECT_EQ(filled,
            (std::vector<std::pair<int, int>>{{29, 0x1316}, {495, 0xA7F9}, {3826, 0x38F3}}));
}

// The same list and a word with an a-tilde, whose second byte 0xA3 is also the header of prefix
// 3 in the capitalised class with bit 7 set: the literal serves both, and 0x23 has none.
TEST(Format, AHeaderSharesTheLiteralOfACharacter) {
  const BuildResult r = build_dictionary("cab\ncabin\nCable\ncab\xC3\xA3o\n", "");
  ASSERT_EQ(r.status, BUILD_OK) << r.message;
  EXPECT_EQ(slice(r.files.comp, 0, 26),
            (Bytes{0x00, 0,   0x03, 0,   'a', 0,   'b', 0,    'c', 0,    'e', 0,    'i',
                   0,    'l', 0,    'n', 0,   'o', 0,   0xA3, 0,   0xC3, 0,   0x00, 0}));
  // Block 2: count 4; header 0xA3 (code 10), l, e, NUL: codes 10, 7, 5, 0.
  EXPECT_EQ(slice(r.files.disk, 1024, 7), (Bytes{0x00, 0x04, 0x02, 0x80, 0x70, 0x14, 0x00}));
  testing::MemoryFiles files = testing::memory_files(r.files);
  testing::Loaded d = testing::load(&files);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(verify_word("Cable", d.get()), VERIFY_OK);
  EXPECT_EQ(verify_word("cable", d.get()), VERIFY_BAD_CASE);
  EXPECT_EQ(verify_word("cab\xC3\xA3o", d.get()), VERIFY_OK);
}

TEST(Format, SummaryOfTheKnownList) {
  const BuildResult r = build_dictionary("cab\ncabin\n\n  Cable  \r\ncab\n", "");
  ASSERT_EQ(r.status, BUILD_OK) << r.message;
  EXPECT_EQ(r.summary.words_asked, 4);
  EXPECT_EQ(r.summary.entries_asked, 3);
  EXPECT_EQ(r.summary.entries_written, 3);
  EXPECT_EQ(r.summary.blocks_used, 3);
  EXPECT_EQ(r.summary.key_bytes, 14 + 133 * 2 + 99 * 3);
  EXPECT_EQ(r.summary.ram_slots_filled, 3);
  EXPECT_EQ(r.summary.codes_per_block[0], 2);
  EXPECT_EQ(r.summary.codes_per_block[1], 4);
  EXPECT_TRUE(r.summary.dropped.empty());
}

}  // namespace
}  // namespace lexigard
