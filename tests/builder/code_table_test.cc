// The code table: literals and pairs as trained, and the fewest-codes parse of a block's bytes.
#include "builder/code_table.h"

#include <random>

#include "builder_helpers.h"

namespace lexigard {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Literals for the bytes of `alphabet`, NUL first, then the given pairs (by the codes of their
// halves), in order.
CodeTable hand_table(const std::string& alphabet, const std::vector<std::pair<int, int>>& pairs) {
  CodeTable t;
  t.pair_left.fill(0);
  t.pair_right.fill(LITERAL_MARK);
  t.literal.fill(-1);
  for (char c : std::string(1, '\0') + alphabet) {
    const int code = static_cast<int>(t.expansion.size());
    t.pair_left[static_cast<std::size_t>(code)] = static_cast<unsigned char>(c);
    t.literal[static_cast<unsigned char>(c)] = code;
    t.expansion.emplace_back(1, c);
  }
  t.literals = static_cast<int>(t.expansion.size());
  for (const auto& [l, r] : pairs) {
    const auto code = t.expansion.size();
    t.pair_left[code] = static_cast<std::uint16_t>(l);
    t.pair_right[code] = static_cast<std::uint16_t>(r);
    t.expansion.push_back(t.expansion[static_cast<std::size_t>(l)] +
                          t.expansion[static_cast<std::size_t>(r)]);
  }
  return t;
}

std::string expand(const CodeTable& t, const std::vector<std::uint16_t>& codes) {
  std::string s;
  for (auto c : codes) s += t.expansion[c];
  return s;
}

TEST(CodeParse, FewestCodesWhereTheLongestFirstCodeIsWrong) {
  // Codes 1..4 are a b c d; 5 = ab, 6 = bc, 7 = bcd.
  const CodeTable t = hand_table("abcd", {{1, 2}, {2, 3}, {6, 4}});
  const CodeParser p(t);
  static const struct {
    const char* run;
    std::vector<std::uint16_t> codes;
  } cases[] = {
      {"abcd", {1, 7}},  // not ab, c, d
      {"abcdab", {1, 7, 5}},
      {"dbc", {4, 6}},
      {"xb", {}},  // x has no code
  };
  for (const auto& c : cases) EXPECT_EQ(p.parse(bytes_of(c.run)), c.codes) << c.run;
}

TEST(CodeParse, TheLastCodeMayRunPastTheEnd) {
  const CodeTable t = hand_table("abcd", {{2, 3}, {5, 4}});  // 5 = bc, 6 = bcd
  const CodeParser p(t);
  const std::vector<std::uint16_t> codes = p.parse(bytes_of("dabc"));
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{4, 1, 5}));
  const std::vector<std::uint16_t> cut = p.parse(bytes_of("dab"));
  ASSERT_EQ(cut.size(), 3u);  // d, a, then a code that begins with b: b, bc or bcd
  EXPECT_EQ(expand(t, cut).substr(0, 3), "dab");
}

TEST(CodeParse, APieceOfARunCountedWithAndWithoutRunningPastItsEnd) {
  const CodeTable t = hand_table("abcd", {{2, 3}, {5, 4}, {1, 6}});  // bc, bcd, abcd
  const CodeParser p(t);
  const Bytes run = bytes_of("dabcbcd");
  static const struct {
    std::size_t from, size;
    bool open_end;
    long codes;
  } cases[] = {
      {0, 7, true, 4},   // d, a, bc, bcd
      {0, 7, false, 4},  // the same: nothing runs past
      {1, 3, false, 2},  // a, bc
      {1, 3, true, 1},   // abcd, past the end
      {0, 5, false, 4},  // d, a, bc, b
      {4, 2, false, 1},  // bc
      {2, 0, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.count(run.data() + c.from, c.size, c.open_end), c.codes)
        << c.from << " " << c.size << " " << c.open_end;
  }
}

TEST(CodeParse, GrowingRunCostsWhatAFullParseFinds) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> byte('a', 'f');
  Bytes training;
  for (int i = 0; i < 20000; ++i) training.push_back(static_cast<std::uint8_t>(byte(rng)));
  const CodeTable t = train_code_table(training, {});
  CodeParser growing(t);
  const CodeParser full(t);
  Bytes run;
  for (int step = 0; step < 300; ++step) {
    Bytes piece(static_cast<std::size_t>(1 + step % 7));
    for (auto& b : piece) b = static_cast<std::uint8_t>(byte(rng));
    growing.append(piece.data(), piece.size());
    run.insert(run.end(), piece.begin(), piece.end());
    const std::vector<std::uint16_t> codes = full.parse(run);
    ASSERT_EQ(growing.cost(), static_cast<int>(codes.size())) << step;
    ASSERT_EQ(expand(t, codes).substr(0, run.size()), std::string(run.begin(), run.end()));
  }
}

// Right halves waiting at once while a code is expanded, as the search counts them.
int pending_of(const CodeTable& t, int code) {
  if (t.pair_right[static_cast<std::size_t>(code)] == LITERAL_MARK) return 0;
  return std::max(pending_of(t, t.pair_left[static_cast<std::size_t>(code)]) + 1,
                  pending_of(t, t.pair_right[static_cast<std::size_t>(code)]));
}

TEST(CodeTrain, LiteralsFirstAndNestingWithinTheSearchsLimit) {
  // A long run of one byte merges into ever longer codes, nested deeper and deeper; no code
  // may nest more right halves than the search holds.
  Bytes stream(300000, 'a');
  for (std::size_t i = 0; i < stream.size(); i += 1000) stream[i] = 'b';
  CodeTable t = train_code_table(stream, {0x20});
  EXPECT_EQ(t.literals, 4);  // NUL, space, a, b
  EXPECT_EQ(t.expansion[0], std::string(1, '\0'));
  EXPECT_EQ(t.literal['a'], 2);
  EXPECT_EQ(t.literal['c'], -1);
  std::vector<std::vector<std::uint8_t>> segments = {Bytes(stream.begin(), stream.begin() + 5000)};
  refine_code_table(&t, segments, 4);
  for (std::size_t c = 0; c < t.expansion.size(); ++c) {
    EXPECT_LE(pending_of(t, static_cast<int>(c)), PENDING_LIMIT) << c;
  }
}

// Codes of the fewest-codes parses of the runs; counting them gives the same number.
std::size_t total_codes(const CodeTable& t, const std::vector<Bytes>& segments) {
  const CodeParser p(t);
  std::size_t n = 0;
  for (const auto& s : segments) {
    const std::size_t codes = p.parse(s).size();
    EXPECT_EQ(p.count(s), static_cast<long>(codes));
    n += codes;
  }
  return n;
}

// Words as the builder's runs hold entries: a header byte, the word and its NUL, with a new run
// after 1500 bytes.
template <typename Header>
std::vector<Bytes> runs_of(const std::vector<std::string>& words, Header header) {
  std::vector<Bytes> runs(1);
  for (const auto& w : words) {
    runs.back().push_back(static_cast<std::uint8_t>(header(w)));
    runs.back().insert(runs.back().end(), w.begin(), w.end());
    runs.back().push_back(0);
    if (runs.back().size() > 1500) runs.emplace_back();
  }
  return runs;
}

Bytes joined(const std::vector<Bytes>& runs) {
  Bytes stream;
  for (const auto& r : runs) stream.insert(stream.end(), r.begin(), r.end());
  return stream;
}

TEST(CodeTrain, RefiningNeverCostsCodes) {
  std::mt19937 rng(23);
  const std::vector<std::string> words = testing::random_words(&rng, 3000, 9);
  const std::vector<Bytes> segments = runs_of(words, [](const std::string&) { return 0x03; });
  CodeTable t = train_code_table(joined(segments), {});
  const std::size_t before = total_codes(t, segments);
  refine_code_table(&t, segments, 8);
  EXPECT_LE(total_codes(t, segments), before);
}

TEST(CodeTrain, ImprovingGivesAnUnusedPairsSlotToNeighboursAndKeepsTheTableSound) {
  // Codes: NUL, a, b, c, then aa (never used) and bc.
  CodeTable t = hand_table("abc", {{1, 1}, {2, 3}});
  Bytes run;
  for (int i = 0; i < 100; ++i) {
    for (char ch : std::string("abc")) run.push_back(static_cast<std::uint8_t>(ch));
  }
  const std::vector<Bytes> segments = {run, bytes_of("cab")};
  ASSERT_EQ(total_codes(t, segments), 200u + 3u);
  improve_code_table(&t, segments, 50);
  // The slot of aa now stands for a + bc, one code for each abc.
  EXPECT_EQ(total_codes(t, segments), 100u + 2u);
  EXPECT_EQ(t.expansion[4], "abc");
  for (std::size_t c = 0; c < t.expansion.size(); ++c) {
    if (t.pair_right[c] == LITERAL_MARK) continue;
    EXPECT_EQ(t.expansion[c], t.expansion[t.pair_left[c]] + t.expansion[t.pair_right[c]]) << c;
    EXPECT_LE(pending_of(t, static_cast<int>(c)), PENDING_LIMIT) << c;
  }
}

TEST(CodeTrain, ImprovingNeverCostsCodes) {
  std::mt19937 rng(29);
  const std::vector<std::string> words = testing::random_words(&rng, 3000, 9);
  const std::vector<Bytes> segments =
      runs_of(words, [](const std::string& w) { return w.size() % 4; });
  CodeTable t = train_code_table(joined(segments), {});
  refine_code_table(&t, segments, 8);
  const std::size_t before = total_codes(t, segments);
  improve_code_table(&t, segments, 400);
  EXPECT_LE(total_codes(t, segments), before);
}

// Every pair stands for its halves one after the other, each half shorter than the pair (so no
// code is its own half at any depth), and nests within the search's limit.
void expect_sound(const CodeTable& t) {
  for (std::size_t c = 0; c < t.expansion.size(); ++c) {
    if (t.pair_right[c] == LITERAL_MARK) continue;
    const std::string& left = t.expansion[t.pair_left[c]];
    const std::string& right = t.expansion[t.pair_right[c]];
    EXPECT_EQ(t.expansion[c], left + right) << c;
    EXPECT_LT(left.size(), t.expansion[c].size()) << c;
    EXPECT_LT(right.size(), t.expansion[c].size()) << c;
    EXPECT_LE(pending_of(t, static_cast<int>(c)), PENDING_LIMIT) << c;
  }
}

TEST(CodeSearch, FreesAPairOnlyTakenAsAHalfWhenItsTakerSplitsAnotherWay) {
  // Codes: NUL, a, b, c, d, then ab (5), bc (6) and abc (7) as ab + c. ab is never used on its
  // own, but abc also splits as a + bc: its slot can go to dd.
  CodeTable t = hand_table("abcd", {{1, 2}, {2, 3}, {5, 3}});
  Bytes run;
  for (int i = 0; i < 40; ++i) {
    for (char ch : std::string("abcbcdddd")) run.push_back(static_cast<std::uint8_t>(ch));
  }
  const std::vector<Bytes> segments = {run};
  ASSERT_EQ(total_codes(t, segments), 40u * 6u);  // abc, bc, d, d, d, d
  search_code_table(&t, segments, 4, 10);
  EXPECT_EQ(total_codes(t, segments), 40u * 4u);  // abc, bc, dd, dd
  EXPECT_EQ(t.expansion[5], "dd");
  EXPECT_EQ(t.expansion[7], "abc");
  EXPECT_EQ(t.pair_left[7], 1);
  EXPECT_EQ(t.pair_right[7], 6);
  expect_sound(t);
}

TEST(CodeSearch, NeverCostsCodesKeepsTheTableSoundAndGivesTheSameTableEachTime) {
  std::mt19937 rng(31);
  const std::vector<std::string> words = testing::random_words(&rng, 4000, 9);
  const std::vector<Bytes> segments =
      runs_of(words, [](const std::string& w) { return w.size() % 5; });
  CodeTable t = train_code_table(joined(segments), {});
  improve_code_table(&t, segments, 400);
  const std::size_t before = total_codes(t, segments);
  CodeTable again = t;
  search_code_table(&t, segments, 6, 300);
  EXPECT_LT(total_codes(t, segments), before);
  expect_sound(t);
  search_code_table(&again, segments, 6, 300);
  EXPECT_EQ(again.pair_left, t.pair_left);
  EXPECT_EQ(again.pair_right, t.pair_right);
}

}  // namespace
}  // namespace lexigard
