// Counts which stage settles the running words of a text: the RAM table, the recent-word cache
// or a block search, and how much of each block a search decodes.
//
//   lexigard_word_stats FILE    (run in the folder that holds the four data files)
//
// Runs the stages of verify_word one by one on one record and verify_word itself on a second,
// and stops with a message if the two verdicts ever differ.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/dictionary.h"
#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

struct Counts {
  long words = 0;                    // words checked, a retry counted again
  long ram = 0;                      // settled by the RAM table
  long cache = 0;                    // answered by the cache probe
  long search = 0;                   // went on to a block search
  long unknown = 0;                  // verdict VERIFY_UNKNOWN
  std::array<long, 4> word_cases{};  // words by case class
  std::array<long, KEY_COUNT> block_searches{};
  std::map<std::string, long> searched;  // folded words that went on to a block search
  std::map<std::string, long> cached;    // folded words the cache answered
};

bool allowed(const Dictionary* d) {
  return case_compatible[static_cast<std::size_t>(d->word_case * 4 + d->found_case)] != 0;
}

// verify_word, stage by stage, counting where the word is settled.
int staged_verdict(const char* word, Dictionary* d, Counts* counts) {
  d->word_case = static_cast<std::int16_t>(classify_case(word));
  ++counts->word_cases[static_cast<std::size_t>(d->word_case)];
  std::array<char, WORD_CAPACITY> folded{};
  std::size_t i = 0;
  for (; word[i] != '\0' && i + 1 < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  const int in_ram_table = lookup_ram_table(folded.data(), d);
  if (in_ram_table != 0 && allowed(d)) {
    ++counts->ram;
    return VERIFY_OK;
  }
  if (word_cache(d, CACHE_PROBE, folded.data()) != 0) {
    ++counts->cache;
    ++counts->cached[folded.data()];
  } else {
    ++counts->search;
    ++counts->searched[folded.data()];
    // The block the search will choose: the last key among 1 to 234 not after the word.
    int lo = 0;
    int hi = KEY_COUNT;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      if (std::strcmp(d->keys[static_cast<std::size_t>(mid)], folded.data()) > 0) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    ++counts->block_searches[static_cast<std::size_t>(lo)];
  }
  if (search_disk_table(folded.data(), d) != 0) return allowed(d) ? VERIFY_OK : VERIFY_BAD_CASE;
  return in_ram_table != 0 ? VERIFY_BAD_CASE : VERIFY_UNKNOWN;
}

double share(long part, long whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// The ten words counted most often, with their shares of all words checked.
void print_most(const char* what, const std::map<std::string, long>& counted, long words) {
  std::vector<std::pair<long, std::string>> most;
  for (const auto& [word, n] : counted) most.emplace_back(-n, word);
  std::sort(most.begin(), most.end());
  std::printf("%s", what);
  for (std::size_t i = 0; i < most.size() && i < 10; ++i) {
    std::printf(" %s %.2f%%", most[i].second.c_str(), share(-most[i].first, words));
  }
  std::printf("\n");
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lexigard_word_stats FILE\n", stderr);
    return 2;
  }
  std::FILE* input = std::fopen(argv[1], "rb");
  if (input == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  Dictionary* staged = nullptr;
  Dictionary* plain = nullptr;
  const LoadStatus a = load_dictionary(&staged);
  const LoadStatus b = load_dictionary(&plain);
  if (a != LOAD_OK || b != LOAD_OK) {
    std::fputs(load_message(a != LOAD_OK ? a : b), stderr);
    return 2;
  }
  static Scanner scanner;
  start_scanner(&scanner, input);
  std::array<char, WORD_CAPACITY> token{};
  Counts counts;
  long tokens = 0;
  while (next_token(&scanner, token.data()) != 0) {
    Word word;
    if (!trim_token(token.data(), &word)) continue;
    ++tokens;
    for (;;) {
      ++counts.words;
      const int verdict = staged_verdict(word.text, staged, &counts);
      const int expected = verify_word(word.text, plain);
      if (verdict != expected) {
        std::fprintf(stderr, "verdicts differ on \"%s\": %d against %d\n", word.text, verdict,
                     expected);
        return 1;
      }
      if (verdict != VERIFY_UNKNOWN) break;
      if (!word.retry) {
        ++counts.unknown;
        break;
      }
      restore_full_stop(&word);
    }
  }
  std::fclose(input);
  int blocks_touched = 0;
  for (long n : counts.block_searches) blocks_touched += n > 0;
  int flat = 0;
  int with_checkpoints = 0;
  for (const BlockIndex& index : staged->block_index) {
    flat += index.mode == BLOCK_FLAT;
    with_checkpoints += index.mode == BLOCK_FLAT && index.checkpoint_count > 0;
  }
  std::printf("words checked      %ld (%ld running words, %ld unknown)\n", counts.words, tokens,
              counts.unknown);
  std::printf("case classes       lower %.1f%%, capital %.1f%%, upper %.1f%%, mixed %.1f%%\n",
              share(counts.word_cases[0], counts.words), share(counts.word_cases[1], counts.words),
              share(counts.word_cases[2], counts.words), share(counts.word_cases[3], counts.words));
  std::printf("RAM table settles  %.1f%%\n", share(counts.ram, counts.words));
  std::printf("cache answers      %.1f%% of all, %.1f%% of those it is asked about\n",
              share(counts.cache, counts.words), share(counts.cache, counts.cache + counts.search));
  std::printf("block searches     %.1f%%, in %d blocks, of %zu different words\n",
              share(counts.search, counts.words), blocks_touched, counts.searched.size());
  std::printf("blocks examined    %d flat, %d of them with checkpoints\n", flat, with_checkpoints);
  print_most("most searched words ", counts.searched, counts.words);
  print_most("most cached words   ", counts.cached, counts.words);
  release_dictionary(staged);
  release_dictionary(plain);
  return 0;
}

}  // namespace
}  // namespace lexigard

int main(int argc, char** argv) { return lexigard::run(argc, argv); }
