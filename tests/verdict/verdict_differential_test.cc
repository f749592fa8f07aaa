// verify_word, which keeps each word's answers, against the stages run one by one each time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary/disk_search_internal.h"
#include "support/fixture_dictionary.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

// The verdict as the stages give it, each lookup hashing the word itself and the search
// decoding its block byte by byte.
int verify_by_reference(const std::string& word, Dictionary* d) {
  std::string folded = word;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  d->word_case = static_cast<std::int16_t>(classify_case(word.c_str()));
  const auto allowed = [d] { return case_compatible[d->word_case * 4 + d->found_case] != 0; };
  const bool in_ram_table = lookup_ram_table(folded.c_str(), d) != 0;
  if (in_ram_table && allowed()) return VERIFY_OK;
  if (search_disk_table_reference(folded.c_str(), d) != 0) {
    return allowed() ? VERIFY_OK : VERIFY_BAD_CASE;
  }
  return in_ram_table ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

// A word in one of the ways text writes it.
std::string written(std::string text, unsigned how) {
  switch (how % 5) {
    case 1:
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      break;
    case 2:
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 3:
      text.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
      break;
    case 4:
      if (text.size() > 1) text.pop_back();  // a near miss
      break;
    default:
      break;
  }
  return text;
}

TEST(KeptAnswers, SameVerdictsFoundCaseAndCacheAsTheStagesOnALongRun) {
  const auto dir = testing::bundled_dictionary();
  if (!std::filesystem::exists(dir / "disk.tab")) GTEST_SKIP() << "no dictionary at " << dir;
  testing::MemoryFiles files = testing::read_files(dir);
  Dictionary* kept = nullptr;
  Dictionary* plain = nullptr;
  ASSERT_EQ(load_dictionary(&kept, testing::open_memory_file, &files), LOAD_OK);
  ASSERT_EQ(load_dictionary(&plain, testing::open_memory_file, &files), LOAD_OK);
  const std::set<std::string> texts = testing::entry_texts(plain);
  std::vector<std::string> vocabulary;
  for (const std::string& t : texts) {
    if (t.size() <= 40 && t[0] >= 'a' && t[0] <= 'z') vocabulary.push_back(t);
  }
  ASSERT_GT(vocabulary.size(), 20000u);

  // More different words than the answers can keep, the frequent ones met again and again,
  // so that words go to their second sets and are dropped and kept anew; long words too, which
  // are never kept. Each is
  // verified from a buffer with other text behind it, as the run's token buffers hold.
  std::mt19937 random(11);
  std::geometric_distribution<std::size_t> rank(0.0005);
  unsigned carried = 0;
  for (int n = 0; n < 300000; ++n) {
    std::string word = written(vocabulary[rank(random) % vocabulary.size()], random());
    if (random() % 50 == 0) word += "xyzzyxyzzyxyzzy";
    if (word.size() > 40) word.resize(40);
    std::array<char, WORD_CAPACITY + ANSWER_KEY_BYTES> buffer;
    for (char& c : buffer) c = static_cast<char>('a' + random() % 26);
    std::copy(word.begin(), word.end(), buffer.begin());
    buffer[word.size()] = '\0';

    const int expected = verify_by_reference(word, plain);
    const WordKey key = word_key(buffer.data(), word.size());
    int verdict = 0;
    const int mode = (n / 64) % 4;
    // The forms that take found_case from the record take it from where the batches left it.
    if (mode < 2) kept->found_case = static_cast<std::int16_t>(carried);
    switch (mode) {
      case 0:
        verdict = n % 2 == 0 ? verify_keyed_word(buffer.data(), word.size(), key, kept)
                             : verify_word(word.c_str(), kept);
        carried = static_cast<unsigned>(kept->found_case);
        break;
      case 1:
        verdict = verify_in_set(buffer.data(), word.size(), key, kept_answer_set(key), kept);
        carried = static_cast<unsigned>(kept->found_case);
        break;
      case 2:
        // Runs of words verified as the checking loop does, found_case held between them.
        verdict =
            verify_next_word(buffer.data(), word.size(), key, kept_answer_set(key), kept, &carried);
        ASSERT_EQ(carried, static_cast<unsigned>(plain->found_case)) << n << ": " << word;
        break;
      default:
        // And as its batches do: a word of up to a key's length with text and no NUL behind
        // it, its first set found ahead; a longer one the long way.
        if (word.size() <= static_cast<std::size_t>(ANSWER_KEY_BYTES)) {
          buffer[word.size()] = 'q';
          verdict = verify_short_word(buffer.data(), word.size(), key, first_answer_set(key, kept),
                                      kept, &carried);
        } else {
          verdict = verify_next_word(buffer.data(), word.size(), key, kept_answer_set(key), kept,
                                     &carried);
        }
        ASSERT_EQ(carried, static_cast<unsigned>(plain->found_case)) << n << ": " << word;
        break;
    }
    ASSERT_EQ(verdict, expected) << n << ": " << word;
    // The batches' form keeps the record's cases only where a lookup runs.
    if (mode != 3) {
      ASSERT_EQ(kept->found_case, plain->found_case) << n << ": " << word;
      ASSERT_EQ(kept->word_case, plain->word_case) << n << ": " << word;
    }
    ASSERT_TRUE(kept->cache == plain->cache) << n << ": " << word;
  }
  release_dictionary(kept);
  release_dictionary(plain);
}

}  // namespace
}  // namespace lexigard
