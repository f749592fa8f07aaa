// lexigard-lint --mode=text --whole-tokens --format=words against lexigard over the same
// texts, random and hostile ones: the same bytes out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lint_run.h"
#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using lint_testing::Result;
using lint_testing::run_lint;
using lint_testing::run_program;
using lint_testing::TempDir;
using lint_testing::write_text;
namespace fs = std::filesystem;

// Pieces texts are made of: words the dictionary knows in several cases, misspellings, full
// stops, compounds, long runs, control bytes, high bytes and whitespace of every kind.
const std::vector<std::string> PIECES = {
    "the",
    "The",
    "THE",
    "tHe",
    "hello",
    "world",
    "recieve",
    "seperate",
    "Teh",
    "e.g.",
    "i.e.",
    "etc.",
    "U.S.",
    "Mr.",
    "end.",
    "xyzzy.",
    "xyzzy...",
    "(Hello),",
    "don't",
    "DON'T",
    "well-known",
    "and/or",
    "caf\xC3\xA9",
    "na\xC3\xAFve",
    "\xE2\x82\xAC",
    "\xFF",
    "\x80",
    "abc\x1B[31mdef",
    "\r",
    "\r\n",
    "\n",
    "\t",
    "\v",
    "\f",
    " ",
    "  ",
    "\x01",
    "--",
    "...",
    "1984",
    "B2B",
    "McDonald",
    "antidisestablishmentarianismantidisestablishmentarianism",
    "a",
    "I",
    "x.",
    "Paris.",
    "NASA",
    "'quoted'",
    "\"dq\"",
    "http://example.com/path",
    "me@example.org",
};

std::string random_text(std::mt19937* rng, std::size_t pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
  std::uniform_int_distribution<int> space(0, 3);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    text += PIECES[pick(*rng)];
    if (space(*rng) != 0) text += ' ';
  }
  return text;
}

class SameAsLexigard : public ::testing::Test {
 protected:
  void SetUp() override {
    dict = testing::bundled_dictionary();
    if (!fs::exists(dict / "disk.tab")) GTEST_SKIP() << "no bundled dictionary in " << dict;
  }
  // lexigard in its dictionary's folder and lexigard-lint with -d, over the same file.
  void expect_same(const std::string& name, const std::string& text) {
    const fs::path file = work.path / name;
    write_text(file, text);
    const Result classic = run_program(LEXIGARD_BINARY, dict, {file.string()});
    const Result lint = run_lint(work.path, {"-d", dict.string(), "--mode=text", "--whole-tokens",
                                             "--format=words", file.string()});
    EXPECT_EQ(lint.out, classic.out) << name;
    EXPECT_EQ(lint.status, classic.status) << name << "\n" << lint.err;
    EXPECT_EQ(lint.err, "") << name;
  }
  fs::path dict;
  TempDir work;
};

TEST_F(SameAsLexigard, RandomTexts) {
  std::mt19937 rng(18);
  for (int i = 0; i < 40; ++i) {
    expect_same("random" + std::to_string(i) + ".txt", random_text(&rng, 50 + 200 * i));
  }
}

TEST_F(SameAsLexigard, HostileTexts) {
  std::mt19937 rng(1818);
  const std::string words = random_text(&rng, 3000);
  static const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"ctrl-z",
       "hello wrold\x1A"
       "after the end qqq\n"},
      {"nul-late", std::string(9000, 'x') + " " + std::string("tset\0wrold more", 15) + " qqq"},
      {"cr-only", "one\rtwo\r\rthree\r\n"},
      {"tokens-over-40",
       std::string(95, 'q') + " " + std::string(40, 'z') + ". " + std::string(41, 'b')},
      {"full-stops", "Mr. Smith etc. xyzzy... e.g. U.S.A. ETC. .hello. x.y.z."},
      {"no-newline", std::string(200000, 'a') + words},
      {"long-line", words + words + words},
      {"high-bytes",
       "\xC3\xA9t\xC3\xA9 \xFF\xFE oops\x80 \xE2\x82\xAC"
       "5 na\xC3\xAFve\n"},
      // Pieces of the read that end inside a token, around 64 KiB.
      {"chunk-edges", std::string(65536 - 20, ' ') + std::string(60, 'k') + " " + words},
  };
  for (const auto& c : cases) expect_same(std::string(c.name) + ".txt", c.text);
}

}  // namespace
}  // namespace lexigard
