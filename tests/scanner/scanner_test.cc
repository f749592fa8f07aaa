// Scanning text into tokens and trimming tokens to words.
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/text_stream.h"

namespace lexigard {
namespace {

// Checks tokens, trimmed words and the text rules against results written out by hand. The token
// tests read a text as a stream, calling start_scanner once and then next_token until it returns
// 0. The trimming tests skip the scanner: they give trim_token a zero-filled buffer and call
// restore_full_stop only on a word that came back with retry set. The last test runs
// apply_text_rules on a buffer in memory.
std::vector<std::string> tokens_of(const std::string& text) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  // fmemopen may refuse a size of zero, so an empty text is read from /dev/null, which ends at
  // once.
  if (text.empty()) f = std::fopen("/dev/null", "rb");
  auto* s = new Scanner;
  start_scanner(s, f);
  std::vector<std::string> out;
  char token[WORD_CAPACITY];
  // The returned length bounds the token, since a token may itself hold a NUL: "a\0b" comes back
  // with length 3.
  for (int n; (n = next_token(s, token)) != 0;)
    out.emplace_back(token, static_cast<std::size_t>(n));
  delete s;
  std::fclose(f);
  return out;
}

TEST(Scanner, CutsTokens) {
  using V = std::vector<std::string>;
  static const struct {
    std::string text;
    V expected;
  } cases[] = {
      {"", V{}},
      {" \t\n\v\f ", V{}},
      {"one two\tthree\nfour", V{"one", "two", "three", "four"}},
      {"one\r\ntwo\r\n", V{"one", "two"}},
      {"one\rtwo", V{"onetwo"}},  // a lone carriage return separates nothing
      {"one\x1atwo three", V{"one"}},
      {"a\xa0"
       "b \x85x",
       V{"a\xa0"
         "b",
         "\x85x"}},  // bytes from 0x80 up are not whitespace
      {std::string(95, 'x'), V{std::string(40, 'x'), std::string(40, 'x'), std::string(15, 'x')}},
      {std::string(40, 'y') + " z", V{std::string(40, 'y'), "z"}},
      {std::string("a\0b c", 5), V{std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens_of(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(Scanner, TokensSpanChunkBoundaries) {
  // With this padding abc ends at offset SCAN_CHUNK and def starts there. The carriage returns
  // then put ghi and jk more than a chunk apart, yet they must join into one token.
  std::string text(SCAN_CHUNK - 3, ' ');
  text += "abcdef\r\nghi";
  text += std::string(SCAN_CHUNK, '\r');
  text += "jk";
  EXPECT_EQ(tokens_of(text), (std::vector<std::string>{"abcdef", "ghijk"}));
}

// Only the character right after the last letter decides retry: "end.)" has its stop there, while
// in "end)." the bracket comes first.
TEST(TrimToken, WordsAndRetry) {
  static const struct {
    const char* token;
    const char* word;  // nullptr: dropped
    bool retry;
  } cases[] = {
      {"(Hello),", "Hello", false},  {"Hello,", "Hello", false}, {"123", nullptr, false},
      {"--", nullptr, false},        {"...", nullptr, false},    {"e.g.", "e.g", true},
      {"end.", "end", true},         {"end.)", "end", true},     {"end).", "end", false},
      {"xyzzy...", "xyzzy", true},   {"don't", "don't", false},  {"'tis", "tis", false},
      {"caf\xc3\xa9", "caf", false}, {"B2B.", "B2B", true},      {"x", "x", false},
      {"9a-b9", "a-b", false},
  };
  for (const auto& c : cases) {
    char token[WORD_CAPACITY] = {};
    std::strcpy(token, c.token);
    Word word;
    const bool kept = trim_token(token, &word);
    ASSERT_EQ(kept, c.word != nullptr) << c.token;
    if (!kept) continue;
    EXPECT_STREQ(word.text, c.word) << c.token;
    EXPECT_EQ(word.retry, c.retry) << c.token;
    if (word.retry) {
      restore_full_stop(&word);
      EXPECT_EQ(std::string(word.text), std::string(c.word) + ".");
    }
  }
}

TEST(TrimToken, NulByteEndsTheToken) {
  char token[WORD_CAPACITY] = {};
  std::memcpy(token, "(a.\0bc", 7);
  Word word;
  ASSERT_TRUE(trim_token(token, &word));
  EXPECT_STREQ(word.text, "a");
  EXPECT_TRUE(word.retry);
  // The leading NUL hides the letters behind it, so no word is left.
  std::memcpy(token, "\0abc", 5);
  EXPECT_FALSE(trim_token(token, &word));
}

// 39 letters and the stop make 40 characters, the longest token, and the restored text must hold
// them all.
TEST(TrimToken, FullStopFitsBehindAFullToken) {
  char token[WORD_CAPACITY] = {};
  std::string t = std::string(39, 'a') + ".";
  std::strcpy(token, t.c_str());
  Word word;
  ASSERT_TRUE(trim_token(token, &word));
  ASSERT_TRUE(word.retry);
  restore_full_stop(&word);
  EXPECT_EQ(std::string(word.text), t);
}

TEST(TextRules, DropCarriageReturnsAndStopAtCtrlZ) {
  static const struct {
    std::string raw;
    std::string kept;
    bool ended;
  } cases[] = {
      {"abc", "abc", false},
      {"a\rb\r\rc\r", "abc", false},
      {"ab\x1a"
       "cd",
       "ab", true},
      {"\r\x1a\r", "", true},
      {"\x1a", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::string buf = c.raw;
    bool ended = false;
    // The buffer is changed in place and only its first n bytes count: "a\rb\r\rc\r" shrinks from
    // 7 bytes to n = 3.
    auto n = apply_text_rules(reinterpret_cast<std::uint8_t*>(buf.data()), buf.size(), &ended);
    EXPECT_EQ(buf.substr(0, n), c.kept);
    EXPECT_EQ(ended, c.ended);
  }
}

}  // namespace
}  // namespace lexigard
