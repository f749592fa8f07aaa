// The scanner against a byte-at-a-time split of the same text, over every byte value.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

// The tokens of a text by the rules, one byte at a time: carriage returns dropped, the text
// ending at the first Ctrl-Z, runs between whitespace cut into pieces of at most 40.
std::vector<std::string> plain_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  for (unsigned char c : text) {
    if (c == 0x1A) break;
    if (c == 0x0D) continue;
    const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
    if (space) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      continue;
    }
    token.push_back(static_cast<char>(c));
    if (token.size() == 40) {
      tokens.push_back(token);
      token.clear();
    }
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

std::vector<std::string> scanned_tokens(std::string text) {
  std::vector<std::string> tokens;
  std::FILE* f = fmemopen(text.data(), text.size(), "rb");
  if (f == nullptr) return tokens;
  static Scanner scanner;
  start_scanner(&scanner, f);
  std::array<char, WORD_CAPACITY> token;
  for (int n; (n = next_token(&scanner, token.data())) != 0;) {
    tokens.emplace_back(token.data(), static_cast<std::size_t>(n));
  }
  std::fclose(f);
  return tokens;
}

// The words of a text, trimmed the plain way: what a token shows up to a NUL, from its first
// letter to its last, and whether a full stop follows, written behind a '|'.
std::vector<std::string> plain_words(const std::string& text) {
  static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> words;
  for (const std::string& token : plain_tokens(text)) {
    const std::string shown = token.substr(0, token.find('\0'));
    const std::size_t first = shown.find_first_of(letters);
    if (first == std::string::npos) continue;
    const std::size_t last = shown.find_last_of(letters);
    const bool retry = last + 1 < shown.size() && shown[last + 1] == '.';
    words.push_back(shown.substr(first, last + 1 - first) + (retry ? "|." : ""));
  }
  return words;
}

std::vector<std::string> scanned_words(std::string text) {
  std::vector<std::string> words;
  std::FILE* f = fmemopen(text.data(), text.size(), "rb");
  if (f == nullptr) return words;
  static Scanner scanner;
  start_scanner(&scanner, f);
  std::array<char, WORD_CAPACITY> token;
  Word word;
  while (next_word(&scanner, token.data(), &word) != 0) {
    EXPECT_EQ(word.length, std::strlen(word.text));
    EXPECT_EQ(word.key, word_key(word.text, word.length)) << word.text;
    words.push_back(std::string(word.text) + (word.retry ? "|." : ""));
    if (word.retry) {
      restore_full_stop(&word);
      EXPECT_EQ(word.key, word_key(word.text, word.length)) << word.text;
    }
  }
  std::fclose(f);
  return words;
}

// The words of a text as the checking loop takes them: WORD_BATCH at a time with cut_words,
// each handed on as it is cut and made a Word only after the whole batch is cut, and
// next_word_slowly wherever a batch cannot go on.
std::vector<std::string> batched_words(std::string text) {
  std::vector<std::string> words;
  std::FILE* f = fmemopen(text.data(), text.size(), "rb");
  if (f == nullptr) return words;
  static Scanner scanner;
  start_scanner(&scanner, f);
  std::array<char, WORD_CAPACITY> token;
  std::array<CutWord, WORD_BATCH> batch;
  const auto take = [&words](Word* word) {
    EXPECT_EQ(word->length, std::strlen(word->text));
    EXPECT_EQ(word->key, word_key(word->text, word->length)) << word->text;
    words.push_back(std::string(word->text) + (word->retry ? "|." : ""));
    if (word->retry) {
      restore_full_stop(word);
      EXPECT_EQ(word->key, word_key(word->text, word->length)) << word->text;
    }
  };
  for (;;) {
    std::size_t handed = 0;
    const std::size_t count =
        cut_words(&scanner, batch.data(), [&](std::size_t i, const CutWord& w) {
          EXPECT_EQ(i, handed++);
          EXPECT_EQ(&w, &batch[i]);
        });
    EXPECT_EQ(handed, count);
    // Every word of a batch is taken after the whole batch is cut, as the loop does, and only
    // then made a Word, its full stop put back where it has one, the words behind it waiting.
    for (std::size_t i = 0; i < count; ++i) {
      const CutWord& cut = batch[i];
      EXPECT_GE(cut.length, 1u);
      EXPECT_LE(cut.length, static_cast<std::size_t>(ANSWER_KEY_BYTES));
      Word word;
      take_cut_word(cut, &word);
      EXPECT_EQ(word.key, cut.key);
      take(&word);
    }
    if (count != 0) continue;
    Word word;
    if (next_word_slowly(&scanner, token.data(), &word) == 0) break;
    take(&word);
  }
  std::fclose(f);
  return words;
}

TEST(ScannerDifferential, EveryByteValueAtEveryPlaceInAWord) {
  // Each byte value stands in a run of letters at each of 16 offsets, so that it meets every
  // position of an 8-byte group.
  for (int c = 1; c < 256; ++c) {
    if (c == 0x1A) continue;  // ends the text; tested below
    std::string text;
    for (int at = 0; at < 16; ++at) {
      std::string word(20, 'a' + static_cast<char>(at));
      word[static_cast<std::size_t>(at)] = static_cast<char>(c);
      text += word + " ";
    }
    // And in short tokens of every length that is trimmed 8 bytes at a time, next to a full
    // stop or not.
    for (std::size_t length = 1; length < 17; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string word(length, at % 2 == 0 ? 'x' : '.');
        word[0] = 'a';
        word[at] = static_cast<char>(c);
        text += word + (at % 3 == 0 ? "\n" : " ");
      }
    }
    ASSERT_EQ(scanned_tokens(text), plain_tokens(text)) << "byte " << c;
    ASSERT_EQ(scanned_words(text), plain_words(text)) << "byte " << c;
    ASSERT_EQ(batched_words(text), plain_words(text)) << "byte " << c;
  }
}

TEST(ScannerDifferential, RandomTextsAcrossChunkEdges) {
  std::mt19937 random(11);
  // A NUL anywhere in a chunk sends every token of it the long way: half of the texts have none.
  const std::string no_nul =
      std::string("abcXYZ.,'-\xE9\xFF\x7F\x08\x0E\x1F\x21", 17) + std::string(" \t\n\v\f\r", 6);
  for (int trial = 0; trial < 120; ++trial) {
    const std::string alphabet = trial < 60 ? no_nul + std::string(1, '\0') : no_nul;
    std::string text;
    const std::size_t size = trial < 30 ? 1 + random() % 300 : SCAN_CHUNK + random() % 5000;
    const int word_bias = static_cast<int>(random() % 4);
    while (text.size() < size) {
      if (random() % 8 == 0) {
        text.append(1 + random() % 90, 'q');  // runs longer than a token, ending anywhere
      } else {
        const std::size_t pick = random() % alphabet.size();
        text.push_back(alphabet[random() % (4 + word_bias) == 0 ? pick : pick % 10]);
      }
    }
    if (trial % 10 == 9) text[random() % text.size()] = 0x1A;
    if (trial % 7 == 3) text.insert(random() % text.size(), 60 + random() % 200, ' ');
    ASSERT_EQ(scanned_tokens(text), plain_tokens(text)) << "trial " << trial;
    ASSERT_EQ(scanned_words(text), plain_words(text)) << "trial " << trial;
    ASSERT_EQ(batched_words(text), plain_words(text)) << "trial " << trial;
  }
}

TEST(ScannerDifferential, BatchesOverManyChunks) {
  // Texts of one to four chunks: words with full stops and marks, runs of letters cut at 40,
  // runs of whitespace longer than a block, carriage returns, and in some texts NULs (their
  // chunks go the long way) or a Ctrl-Z; tokens fall on every kind of chunk and block edge.
  std::mt19937 random(23);
  const char* pieces[] = {"a",   "Word", "the", "LORD", "and.", "(it)",      "e'er",
                          "x.y", "...",  "--",  ".",    "I",    "\xE9t\xE9", "9"};
  const char* gaps[] = {" ", " ", " ", "\n", "\t", "\r\n", "\v", "\f", "  "};
  for (int trial = 0; trial < 48; ++trial) {
    std::string text;
    const std::size_t size = (1 + trial % 4) * SCAN_CHUNK + random() % 3000 - 1500;
    while (text.size() < size) {
      const unsigned pick = random() % 40;
      if (pick == 0) {
        text.append(38 + random() % 6, 'k');  // about TOKEN_LIMIT letters
      } else if (pick == 1) {
        text.append(60 + random() % 130, ' ');
      } else if (pick == 2 && trial % 6 == 5) {
        text.push_back('\0');
      } else {
        text += pieces[random() % std::size(pieces)];
        if (random() % 3 == 0) text += pieces[random() % std::size(pieces)];
      }
      text += gaps[random() % std::size(gaps)];
    }
    if (trial % 8 == 7) text[text.size() / 2 + random() % (text.size() / 2)] = 0x1A;
    ASSERT_EQ(batched_words(text), plain_words(text)) << "trial " << trial;
  }
}

TEST(ScannerDifferential, EveryFormOfTheMarksIsExact) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> bytes(64 * 64);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Every byte value at each place of an 8-byte group, then random bytes.
    bytes[i] = static_cast<std::uint8_t>(i < 256 * 8 ? i / 8 + (i % 8) * 37 : random());
  }
  using Marker = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*);
  for (const Marker mark : {Marker{mark_text_bits}, Marker{mark_text_bits_16},
                            Marker{mark_text_bits_32}, Marker{mark_text_bits_portable}}) {
    std::vector<std::uint8_t> spaces(bytes.size() / 8), letters(bytes.size() / 8);
    mark(bytes.data(), bytes.size(), spaces.data(), letters.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned c = bytes[i];
      const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      const auto bit = [i](const std::vector<std::uint8_t>& map) {
        return ((map[i / 8] >> (i % 8)) & 1) != 0;
      };
      ASSERT_EQ(bit(spaces), space) << "byte " << c;
      ASSERT_EQ(bit(letters), letter) << "byte " << c;
    }
  }
}

}  // namespace
}  // namespace lexigard
