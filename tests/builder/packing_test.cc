// Packing entries into blocks: where a character without a literal comes from a block's key.
#include "builder/packing.h"

#include <algorithm>

#include "builder/prefix_choice.h"
#include "builder_helpers.h"

namespace lexigard {
namespace {

using testing::entries_of;

bool holds_byte(const Block& b, char c) {
  return std::find(b.bytes.begin(), b.bytes.end(), static_cast<std::uint8_t>(c)) != b.bytes.end();
}

TEST(Packing, ACharacterWithoutALiteralBeginsABlockWhoseKeyHoldsIt) {
  // q has no literal: "abdq" begins a block keyed "abdq" (header 4 and the NUL), and "abdqa"
  // takes the q with its prefix from it. No block codes a q.
  const CodeTable t = testing::table_of(std::string("\x02\x04", 2) + "abcd", {});
  const auto entries = entries_of({"abc", "abd", "abdq", "abdqa"});
  bool fits = false;
  const Packing p = best_packing(t, entries, choose_prefixes(t, entries), false, &fits);
  ASSERT_TRUE(fits);
  ASSERT_EQ(p.blocks.size(), 2u);
  EXPECT_EQ(p.blocks[0].end, 2);
  EXPECT_EQ(p.blocks[1].first, 2);
  EXPECT_EQ(p.blocks[1].key, "abdq");
  EXPECT_EQ(p.blocks[1].bytes, (std::vector<std::uint8_t>{0x04, 0x00, 0x04, 'a', 0x00}));
  for (const Block& b : p.blocks) EXPECT_FALSE(holds_byte(b, 'q'));
}

TEST(Packing, ACharacterNoHeaderCanCarryLeavesTheListUnfit) {
  // Without a literal for header 4, no prefix that a key gives can carry the q: the packing
  // stops before "abdq" rather than code a byte the table cannot.
  const CodeTable t = testing::table_of(std::string("\x02\x03", 2) + "abcd", {});
  const auto entries = entries_of({"abc", "abd", "abdq"});
  bool fits = true;
  const Packing p = best_packing(t, entries, longest_prefixes(entries), false, &fits);
  EXPECT_FALSE(fits);
  EXPECT_EQ(p.placed, 2);
}

}  // namespace
}  // namespace lexigard
