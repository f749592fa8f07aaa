// Micro-benchmarks of the word hash, the RAM table, the block search, the scanner and the
// verdict, on the bundled dictionary and on words drawn from the frequency list.
//
//   lexigard_micro_bench [--benchmark_filter=...]     (LEXIGARD_DICT overrides the dictionary)
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/disk_search_internal.h"
#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

std::string dictionary_dir() {
  const char* dir = std::getenv("LEXIGARD_DICT");
  return dir != nullptr ? dir : LEXIGARD_DICT_DIR;
}

std::FILE* open_in_dir(const char* name, void*) {
  return std::fopen((dictionary_dir() + "/" + name).c_str(), "rb");
}

// One loaded dictionary for every benchmark of the run.
Dictionary* dictionary() {
  static Dictionary* d = [] {
    Dictionary* loaded = nullptr;
    if (load_dictionary(&loaded, open_in_dir, nullptr) != LOAD_OK) {
      std::fprintf(stderr, "cannot load the dictionary in %s\n", dictionary_dir().c_str());
      std::exit(2);
    }
    return loaded;
  }();
  return d;
}

// The texts of block k's complete entries, decoded the straightforward way.
std::vector<std::string> block_entries(const Dictionary* d, int k) {
  const std::uint8_t* block = d->disk_image + k * BLOCK_SIZE;
  const int byte_count = static_cast<std::int16_t>((block[0] << 8) | block[1]);
  std::string decoded;
  for (int j = 0; j < MAX_CODES && static_cast<int>(decoded.size()) < byte_count; ++j) {
    const int bit = j * CODE_BITS;
    const unsigned pair = (block[2 + bit / 8] << 8) | block[3 + bit / 8];
    std::vector<unsigned> stack{(pair >> (6 - bit % 8)) & 0x3FF};
    while (!stack.empty()) {
      const unsigned c = stack.back();
      stack.pop_back();
      if (d->pair_right[c] == LITERAL_MARK) {
        decoded.push_back(static_cast<char>(d->pair_left[c] & 0xFF));
      } else {
        stack.push_back(d->pair_right[c]);
        stack.push_back(d->pair_left[c]);
      }
    }
  }
  decoded.resize(static_cast<std::size_t>(byte_count));
  std::vector<std::string> texts;
  std::string text = d->keys[static_cast<std::size_t>(k)];
  for (std::size_t at = 0; at < decoded.size();) {
    const std::size_t nul = decoded.find('\0', at + 1);
    if (nul == std::string::npos) break;
    const std::size_t prefix = static_cast<std::uint8_t>(decoded[at]) & 0x1F;
    text = text.substr(0, prefix) + decoded.substr(at + 1, nul - at - 1);
    texts.push_back(text);
    at = nul + 1;
  }
  return texts;
}

// Running words as a text has them: drawn from the frequency list by their counts, the first
// of a sentence capitalised now and then.
const std::vector<std::string>& word_mix() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    std::vector<double> weights;
    std::FILE* f = std::fopen(LEXIGARD_FREQUENCY_LIST, "r");
    char word[128];
    double count = 0;
    while (f != nullptr && list.size() < 20000 && std::fscanf(f, "%127s %lf", word, &count) == 2) {
      list.emplace_back(word);
      weights.push_back(count);
    }
    if (f != nullptr) std::fclose(f);
    if (list.empty()) list = {"the", "and", "of", "lexigard"};
    if (weights.size() != list.size()) weights.assign(list.size(), 1.0);
    std::mt19937 random(1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<std::string> mix;
    for (int i = 0; i < 8192; ++i) {
      std::string w = list[pick(random)];
      if (random() % 12 == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
      if (w.size() <= 40) mix.push_back(w);
    }
    return mix;
  }();
  return words;
}

std::vector<std::string> lower_mix() {
  std::vector<std::string> out = word_mix();
  for (auto& w : out) {
    for (char& c : w) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

void BM_hash_word(benchmark::State& state) {
  const auto words = lower_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint16_t signature = 0;
    std::uint16_t position = 0;
    hash_word(words[i++ % words.size()].c_str(), &signature, &position);
    benchmark::DoNotOptimize(signature);
    benchmark::DoNotOptimize(position);
  }
}
BENCHMARK(BM_hash_word);

void BM_lookup_ram_table(benchmark::State& state) {
  const auto words = lower_mix();
  Dictionary* d = dictionary();
  std::size_t i = 0;
  long hits = 0;
  for (auto _ : state) hits += lookup_ram_table(words[i++ % words.size()].c_str(), d);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_lookup_ram_table);

// Words for the block search: the first, a middle or the last entry of every block, or a miss
// next to a middle entry. Every search decodes: the cache probe answers no while found_case
// is CASE_MIXED.
enum SearchWords { FIRST_ENTRY, MIDDLE_ENTRY, LAST_ENTRY, NEAR_MISS };

std::vector<std::string> search_words(SearchWords which) {
  Dictionary* d = dictionary();
  std::vector<std::string> words;
  for (int k = 1; k < KEY_COUNT; ++k) {
    const auto entries = block_entries(d, k);
    if (entries.empty()) continue;
    const std::string& middle = entries[entries.size() / 2];
    switch (which) {
      case FIRST_ENTRY:
        words.push_back(entries.front());
        break;
      case MIDDLE_ENTRY:
        words.push_back(middle);
        break;
      case LAST_ENTRY:
        words.push_back(entries.back());
        break;
      case NEAR_MISS:
        words.push_back(middle + "qx");
        break;
    }
  }
  return words;
}

template <int (*SEARCH)(const char*, Dictionary*)>
void search_benchmark(benchmark::State& state, SearchWords which) {
  const auto words = search_words(which);
  Dictionary* d = dictionary();
  std::size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    // found_case CASE_MIXED makes the cache probe answer no without reading the cache.
    d->found_case = CASE_MIXED;
    d->word_case = CASE_LOWER;
    found += SEARCH(words[i++ % words.size()].c_str(), d);
  }
  state.counters["found_share"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_search_disk_table(benchmark::State& state) {
  search_benchmark<search_disk_table>(state, static_cast<SearchWords>(state.range(0)));
}
void BM_search_disk_table_reference(benchmark::State& state) {
  search_benchmark<search_disk_table_reference>(state, static_cast<SearchWords>(state.range(0)));
}
// 0: first entry of a block, 1: a middle entry, 2: the last entry, 3: a miss.
BENCHMARK(BM_search_disk_table)->DenseRange(FIRST_ENTRY, NEAR_MISS);
BENCHMARK(BM_search_disk_table_reference)->DenseRange(FIRST_ENTRY, NEAR_MISS);

// The first search of a block examines it: every block in turn, as a run meets them.
void BM_index_block(benchmark::State& state) {
  Dictionary* d = dictionary();
  int k = 0;
  for (auto _ : state) {
    index_block(d, k);
    benchmark::DoNotOptimize(d->block_index[static_cast<std::size_t>(k)]);
    k = k + 1 == KEY_COUNT ? 0 : k + 1;
  }
  state.counters["checkpoints"] = [&] {
    double sum = 0;
    for (const BlockIndex& index : d->block_index) sum += index.checkpoint_count;
    return sum / KEY_COUNT;
  }();
}
BENCHMARK(BM_index_block);

// A search whose block has not been examined yet, for a middle entry of every block.
void BM_search_disk_table_first(benchmark::State& state) {
  const auto words = search_words(MIDDLE_ENTRY);
  Dictionary* d = dictionary();
  std::vector<int> blocks;
  for (const std::string& word : words) blocks.push_back(choose_block(word.c_str(), d));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t n = i++ % words.size();
    d->found_case = CASE_MIXED;
    d->word_case = CASE_LOWER;
    d->block_index[static_cast<std::size_t>(blocks[n])].mode = BLOCK_UNEXAMINED;
    benchmark::DoNotOptimize(search_disk_table(words[n].c_str(), d));
  }
  // Leave every block examined for the benchmarks after this one.
  for (int k = 0; k < KEY_COUNT; ++k) index_block(d, k);
}
BENCHMARK(BM_search_disk_table_first);

// 4 MiB of text made of the word mix, with full stops, commas and line ends.
std::string mix_text() {
  std::string text;
  const auto& words = word_mix();
  for (std::size_t i = 0; text.size() < (4u << 20); ++i) {
    text += words[i % words.size()];
    text += i % 11 == 0 ? ".\n" : (i % 7 == 0 ? ", " : " ");
  }
  return text;
}

// The scanner and trimming over 4 MiB of text made of the word mix, in memory.
void BM_scanner(benchmark::State& state) {
  std::string text = mix_text();
  long tokens = 0;
  for (auto _ : state) {
    std::FILE* f = fmemopen(text.data(), text.size(), "rb");
    static Scanner scanner;
    start_scanner(&scanner, f);
    std::array<char, WORD_CAPACITY> token;
    while (next_token(&scanner, token.data()) != 0) {
      Word word;
      tokens += trim_token(token.data(), &word);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  benchmark::DoNotOptimize(tokens);
}
BENCHMARK(BM_scanner)->Unit(benchmark::kMillisecond);

// The same text cut into words the way the run cuts it: whitespace marked once per chunk, most
// words cut and keyed inline.
void BM_next_word(benchmark::State& state) {
  std::string text = mix_text();
  long found = 0;
  for (auto _ : state) {
    std::FILE* f = fmemopen(text.data(), text.size(), "rb");
    static Scanner scanner;
    start_scanner(&scanner, f);
    std::array<char, WORD_CAPACITY> token;
    Word word;
    while (next_word(&scanner, token.data(), &word) != 0) found += static_cast<long>(word.length);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_next_word)->Unit(benchmark::kMillisecond);

// The whole verdict on the word mix, with the cache warm as in a run.
void BM_verify_word(benchmark::State& state) {
  const auto& words = word_mix();
  Dictionary* d = dictionary();
  d->cache.fill(CACHE_EMPTY);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(verify_word(words[i++ % words.size()].c_str(), d));
}
BENCHMARK(BM_verify_word);

// The verdict as the run asks for it, with each word's key made by the scanner beforehand.
void BM_verify_keyed_word(benchmark::State& state) {
  const auto& words = word_mix();
  std::vector<WordKey> keys;
  for (const std::string& w : words) keys.push_back(word_key(w.c_str(), w.size()));
  Dictionary* d = dictionary();
  d->cache.fill(CACHE_EMPTY);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % words.size();
    benchmark::DoNotOptimize(verify_keyed_word(words[k].c_str(), words[k].size(), keys[k], d));
  }
}
BENCHMARK(BM_verify_keyed_word);

}  // namespace
}  // namespace lexigard

BENCHMARK_MAIN();
