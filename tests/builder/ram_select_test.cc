// The RAM table's choice of words: found where the lookup looks, and the most weight covered.
#include "builder/ram_select.h"

#include <functional>
#include <random>
#include <set>

#include "builder_helpers.h"

namespace lexigard {
namespace {

std::string random_text(std::mt19937* rng) {
  std::uniform_int_distribution<int> length(2, 9);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string w;
  for (int i = length(*rng); i > 0; --i) w += static_cast<char>(letter(*rng));
  return w;
}

TEST(RamSelect, EveryPlacedWordIsFoundWithItsCaseBit) {
  std::mt19937 rng(3);
  std::vector<RamCandidate> candidates;
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string w = random_text(&rng);
    if (seen.insert(w).second) candidates.push_back({w, i % 3 == 0, 20000.0 - i});
  }
  const RamTable t = select_ram_table(candidates);
  Dictionary d{};
  d.ram_table = t.slots;
  EXPECT_GT(t.placed.size(), 4000u);
  for (int index : t.placed) {
    const RamCandidate& c = candidates[static_cast<std::size_t>(index)];
    d.found_case = 7;
    ASSERT_EQ(lookup_ram_table(c.text.c_str(), &d), 1) << c.text;
    EXPECT_EQ(d.found_case, c.case_bit) << c.text;
  }
  // The words a lookup can never find are never placed.
  for (int index : t.placed) {
    int a = 0;
    int b = 0;
    std::uint16_t signature = 0;
    EXPECT_TRUE(ram_probe_slots(candidates[static_cast<std::size_t>(index)].text.c_str(), &a, &b,
                                &signature));
  }
}

// Words whose two probe slots lie among the first few slots, where they compete.
std::vector<RamCandidate> crowded_words(std::mt19937* rng, int count) {
  std::vector<RamCandidate> words;
  std::uniform_real_distribution<double> weight(1, 100);
  while (static_cast<int>(words.size()) < count) {
    const std::string w = random_text(rng);
    int a = 0;
    int b = 0;
    std::uint16_t signature = 0;
    if (ram_probe_slots(w.c_str(), &a, &b, &signature) && a < 6 && b < 24) {
      words.push_back({w, 0, weight(*rng)});
    }
  }
  return words;
}

// The best weight any placement reaches, by trying every one.
double best_weight(const std::vector<RamCandidate>& words) {
  std::vector<bool> used(RAM_SLOTS, false);
  std::function<double(std::size_t)> go = [&](std::size_t i) -> double {
    if (i == words.size()) return 0;
    double best = go(i + 1);
    int slot[2];
    std::uint16_t signature = 0;
    ram_probe_slots(words[i].text.c_str(), &slot[0], &slot[1], &signature);
    for (int s : slot) {
      if (used[static_cast<std::size_t>(s)]) continue;
      used[static_cast<std::size_t>(s)] = true;
      best = std::max(best, words[i].weight + go(i + 1));
      used[static_cast<std::size_t>(s)] = false;
    }
    return best;
  };
  return go(0);
}

TEST(RamSelect, CoversTheMostWeightThatAnyPlacementCan) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const std::vector<RamCandidate> words = crowded_words(&rng, 11);
    const RamTable t = select_ram_table(words);
    double covered = 0;
    for (int index : t.placed) covered += words[static_cast<std::size_t>(index)].weight;
    EXPECT_NEAR(covered, best_weight(words), 1e-9) << round;
  }
}

}  // namespace
}  // namespace lexigard
