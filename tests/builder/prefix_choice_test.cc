// The choice of each entry's prefix length: the fewest codes, within the bounds of the format.
#include "builder/prefix_choice.h"

#include <random>

#include "builder/word_list.h"
#include "builder_helpers.h"

namespace lexigard {
namespace {

using testing::entries_of;
using testing::table_of;
using Bytes = std::vector<std::uint8_t>;

Bytes front_coded(const std::vector<Entry>& entries, const std::vector<int>& prefixes) {
  Bytes b;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    b.push_back(static_cast<std::uint8_t>(prefixes[i] | entries[i].case_class << 5));
    b.insert(b.end(), entries[i].text.begin() + prefixes[i], entries[i].text.end());
    b.push_back(0);
  }
  return b;
}

const std::string H0(1, '\x00');
const std::string H2(1, '\x02');
const std::string H3(1, '\x03');
const std::string H4(1, '\x04');
const std::string H6(1, '\x06');

TEST(PrefixChoice, AShorterPrefixWhoseBytesOneCodeCovers) {
  // "ability" after "abilities" shares six characters; with four, its bytes are the header 4,
  // "ity" and the NUL, which the table holds as one code.
  const std::string alphabet = H4 + H6 + "abeilsty";
  CodeTable t = table_of(alphabet, {{"i", "t"}, {"it", "y"}, {H4, "ity"}, {H4 + "ity", H0}});
  const auto entries = entries_of({"abilities", "ability"});
  EXPECT_EQ(longest_prefixes(entries), (std::vector<int>{0, 6}));
  const std::vector<int> chosen = choose_prefixes(t, entries);
  EXPECT_EQ(chosen, (std::vector<int>{0, 4}));
  const CodeParser parser(t);
  EXPECT_LT(parser.parse(front_coded(entries, chosen)).size(),
            parser.parse(front_coded(entries, longest_prefixes(entries))).size());
}

TEST(PrefixChoice, HeadersWithoutALiteralAreNotTaken) {
  // The same table without a literal for the header 4: the prefix stays at six.
  const std::string alphabet = H6 + "abeilsty";
  CodeTable t = table_of(alphabet, {{"i", "t"}, {"it", "y"}});
  const auto entries = entries_of({"abilities", "ability"});
  EXPECT_EQ(choose_prefixes(t, entries), (std::vector<int>{0, 6}));
}

TEST(PrefixChoice, BeyondTheShortestConsideredOnlyWhenNoNearerHeaderHasALiteral) {
  // "abilities" after "abilitie" shares eight characters; headers 5 to 8 have no literal, so
  // the entry takes the longest shorter length whose header has one, 4, and every byte of the
  // entries can be coded.
  const std::string alphabet = H3 + H4 + "abeilst";
  CodeTable t = table_of(alphabet, {});
  const auto entries = entries_of({"abilitie", "abilities"});
  EXPECT_EQ(longest_prefixes(entries), (std::vector<int>{0, 8}));
  const std::vector<int> chosen = choose_prefixes(t, entries);
  EXPECT_EQ(chosen, (std::vector<int>{0, 4}));
  EXPECT_EQ(CodeParser(t).parse(front_coded(entries, chosen)).size(), 8u + 2 + 7);
}

TEST(PrefixChoice, ACharacterWithoutALiteralComesFromTheKeyOfABlock) {
  // "abdq" after "abd": q has no literal, so the entry can only begin a block whose key holds
  // it, and takes its whole text as prefix (header 4). The entries before it keep the lengths
  // that code them best ("abd" after "abc" shares two characters; header 2).
  const std::string alphabet = H2 + H4 + "abcd";
  CodeTable t = table_of(alphabet, {});
  const auto entries = entries_of({"abc", "abd", "abdq", "abdqa"});
  EXPECT_EQ(longest_prefixes(entries), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(choose_prefixes(t, entries), (std::vector<int>{0, 2, 4, 4}));
  // Without a literal for the header of the whole text, no entry's choice can be trusted.
  CodeTable no_header = table_of(H2 + "abcd", {});
  EXPECT_EQ(choose_prefixes(no_header, entries), longest_prefixes(entries));
}

TEST(PrefixChoice, AHeaderWithoutALiteralTakesTheByteWithBit7Set) {
  // Capitalised prefix 3 is 0x23; bit 7 is not read, so 0xA3 (the second byte of a-tilde)
  // writes it as well when only that byte has a literal.
  std::array<int, 256> literal;
  literal.fill(-1);
  EXPECT_EQ(header_byte(3, CASE_CAPITAL, literal), 0x23);
  literal[0xA3] = 5;
  EXPECT_EQ(header_byte(3, CASE_CAPITAL, literal), 0xA3);
  literal[0x23] = 6;
  EXPECT_EQ(header_byte(3, CASE_CAPITAL, literal), 0x23);
  EXPECT_EQ(header_byte(3, CASE_UPPER, literal), 0x43);
}

TEST(PrefixChoice, RareHeadersGiveWayToTheLongestShorterOneThatStays) {
  // Texts and their prefix lengths, the bytes that have literals anyway, and what the prefix
  // lengths become when a header must be taken by at least two entries to stay.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> entries;  // text (class from a leading '^') and prefix
    std::vector<std::uint8_t> literal_bytes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"a header taken once goes to the longest shorter one that stays",
       {{"ab", 0},
        {"abc", 2},
        {"abd", 2},
        {"abcdef", 2},
        {"abcdeg", 5},
        {"abcdeh", 5},
        {"abcdehij", 6}},
       {},
       {0, 2, 2, 2, 5, 5, 5}},
      {"with nothing shorter but the NUL, prefix 0",
       {{"ab", 0}, {"abc", 2}, {"abd", 1}},
       {},
       {0, 0, 0}},
      {"a header among the bytes with literals stays however rare",
       {{"ab", 0}, {"abc", 2}, {"abd", 2}, {"abcdef", 6}},
       {6},
       {0, 2, 2, 6}},
      {"a class with no shorter header keeps its rare one, which then stays",
       {{"ab", 0}, {"^ab", 2}, {"^abc", 3}, {"^abcd", 3}},
       {},
       {0, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    std::vector<int> prefixes;
    for (const auto& [text, prefix] : c.entries) {
      const bool capital = text[0] == '^';
      const std::string t = capital ? text.substr(1) : text;
      entries.push_back({t, capital ? CASE_CAPITAL : CASE_LOWER, t, 0});
      prefixes.push_back(prefix);
    }
    avoid_rare_headers(entries, c.literal_bytes, 2, &prefixes);
    EXPECT_EQ(prefixes, c.expected) << c.name;
  }
}

TEST(PrefixChoice, TrainedTablesOnRandomListsNeverCostMoreAndStayInBounds) {
  std::mt19937 rng(41);
  for (int count : {1, 50, 3000}) {
    WordList list = read_word_list(testing::join_lines(testing::random_words(&rng, count, 10)));
    ASSERT_EQ(list.status, BUILD_OK);
    const std::vector<Entry>& entries = list.entries;
    const std::vector<int> longest = longest_prefixes(entries);
    Bytes extra;
    for (unsigned k = 0; k < 4; ++k) extra.push_back(static_cast<std::uint8_t>(k << 5));
    const CodeTable t = train_code_table(front_coded(entries, longest), extra);
    const std::vector<int> chosen = choose_prefixes(t, entries);
    ASSERT_EQ(chosen.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_LE(chosen[i], longest[i]) << i;
      EXPECT_GE(chosen[i], std::max(0, longest[i] - PREFIX_SHORTENING)) << i;
    }
    const CodeParser parser(t);
    EXPECT_LE(parser.parse(front_coded(entries, chosen)).size(),
              parser.parse(front_coded(entries, longest)).size())
        << count;
  }
}

}  // namespace
}  // namespace lexigard
