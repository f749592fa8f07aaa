// Case classes and the case table.
#include "verdict/verdict.h"

#include <gtest/gtest.h>

namespace lexigard {
namespace {

TEST(ClassifyCase, Examples) {
  static const struct {
    const char* word;
    int expected;
  } cases[] = {
      {"hello", CASE_LOWER},       {"don't", CASE_LOWER},    {"e.g", CASE_LOWER},
      {"hELLO", CASE_MIXED},       {"Hello", CASE_CAPITAL},  {"A", CASE_CAPITAL},
      {"I", CASE_CAPITAL},         {"HELLO", CASE_UPPER},    {"HeLLO", CASE_MIXED},
      {"DON'T", CASE_MIXED},       {"B2B", CASE_MIXED},      {"Mr.", CASE_CAPITAL},
      {"ETC.", CASE_MIXED},        {"ETC", CASE_UPPER},      {"h\xC3\xA9", CASE_LOWER},
      {"H\xC3\xA9", CASE_CAPITAL}, {"McDonald", CASE_MIXED}, {"x", CASE_LOWER},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_case(c.word), c.expected) << c.word;
}

TEST(CaseCompatible, RowsAreWordClassesColumnsEntryClasses) {
  // Lower only by lower; capital by lower or capital; upper by any; mixed only by mixed.
  const int allowed[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 1}};
  for (int w = 0; w < 4; ++w) {
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(case_compatible[static_cast<std::size_t>(w * 4 + e)] != 0, allowed[w][e] != 0)
          << w << " " << e;
    }
  }
}

}  // namespace
}  // namespace lexigard
