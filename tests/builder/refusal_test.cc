// Word lists the builder refuses, each with its message and no files.
#include "builder_helpers.h"

namespace lexigard {
namespace {

TEST(Refusal, EachReasonNamesTheLineAndTheWord) {
  const std::string long_word(41, 'a');
  static const struct {
    std::string list;
    BuildStatus status;
    std::string message;
  } cases[] = {
      {"", BUILD_EMPTY_LIST, "the word list holds no word"},
      {"\n  \n\t\n", BUILD_EMPTY_LIST, "the word list holds no word"},
      {"ok\n" + long_word + "\n", BUILD_WORD_TOO_LONG, "line 2: \"" + long_word + "\" is longer"},
      {std::string(40, 'b') + ".\nx\n" + long_word + ".\n", BUILD_WORD_TOO_LONG, "line 3:"},
      {"apple\n1st\n", BUILD_BAD_FIRST_BYTE, "line 2: \"1st\" does not begin with an ASCII letter"},
      {"'tis\n", BUILD_BAD_FIRST_BYTE, "line 1: \"'tis\""},
      {"\xC3\xA9t\xC3\xA9\n", BUILD_BAD_FIRST_BYTE, "line 1: \"\\xC3\\xA9t\\xC3\\xA9\""},
      {"caf\xC3\xA9\n", BUILD_BAD_LAST_BYTE, "does not end with an ASCII letter"},
      {"rock'n'roll\nrock-\n", BUILD_BAD_LAST_BYTE, "line 2: \"rock-\""},
      {"etc..\n", BUILD_BAD_LAST_BYTE, "line 1: \"etc..\""},
      {"a.\n.\n", BUILD_BAD_FIRST_BYTE, "line 2"},
      {"ice cream\n", BUILD_BAD_BYTE, "line 1: \"ice cream\" holds whitespace"},
      {std::string("nu\0ll\n", 6), BUILD_BAD_BYTE, "line 1: \"nu\\x00ll\""},
      {"ctrl\x1Az\n", BUILD_BAD_BYTE, "Ctrl-Z"},
      // The word is shown between quotes as it is, its own quotes and backslashes included,
      // and cut after 60 bytes.
      {"say\\\"\n", BUILD_BAD_LAST_BYTE, "line 1: \"say\\\"\" does not end"},
      {std::string(70, 'z') + "\n", BUILD_WORD_TOO_LONG,
       "line 1: \"" + std::string(60, 'z') + "...\" is longer"},
  };
  for (const auto& c : cases) {
    const BuildResult r = build_dictionary(c.list, "");
    EXPECT_EQ(r.status, c.status) << c.list;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_TRUE(r.files.disk.empty() && r.files.bisrch.empty()) << c.list;
  }
}

TEST(Refusal, LimitsThemselvesAreAccepted) {
  const std::string forty(40, 'q');
  const BuildResult r = build_dictionary("A\na.\n" + forty + "\n" + forty + ".\nx'y\n", "");
  EXPECT_EQ(r.status, BUILD_OK) << r.message;
}

TEST(Refusal, FrequencyListLinesThatAreNotWordsAreSkipped) {
  const BuildResult r = build_dictionary("apple\n", "1 2 3\n\n'x\napple 12\n");
  EXPECT_EQ(r.status, BUILD_OK) << r.message;
}

}  // namespace
}  // namespace lexigard
