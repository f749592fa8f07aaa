// Chooses the words of the RAM table and the slot of each, for the lookup in
// src/dictionary/ram_table.cc (the slot rules: dictionary/format.h).
#include "builder/ram_select.h"

#include <algorithm>
#include <numeric>

namespace lexigard {
namespace {

// Groups of slots joined by the words kept so far.
struct SlotGroups {
  std::vector<int> parent;
  std::vector<int> slots;  // slots in the group at its root
  std::vector<int> words;  // words kept in the group at its root

  explicit SlotGroups(int n)
      : parent(static_cast<std::size_t>(n)),
        slots(static_cast<std::size_t>(n), 1),
        words(static_cast<std::size_t>(n), 0) {
    std::iota(parent.begin(), parent.end(), 0);
  }
  int find(int x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
      parent[static_cast<std::size_t>(x)] =
          parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
      x = parent[static_cast<std::size_t>(x)];
    }
    return x;
  }
  // Keeps a word joining slots a and b if every group still has a slot for each of its words.
  bool add(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) {
      if (words[static_cast<std::size_t>(a)] + 1 > slots[static_cast<std::size_t>(a)]) return false;
      ++words[static_cast<std::size_t>(a)];
      return true;
    }
    const std::size_t ua = static_cast<std::size_t>(a);
    const std::size_t ub = static_cast<std::size_t>(b);
    if (words[ua] + words[ub] + 1 > slots[ua] + slots[ub]) return false;
    parent[ub] = a;
    slots[ua] += slots[ub];
    words[ua] += words[ub] + 1;
    return true;
  }
};

}  // namespace

bool ram_probe_slots(const char* word, int* first, int* second, std::uint16_t* signature) {
  std::uint16_t position = 0;
  hash_word(word, signature, &position);
  if (*signature == 0 || (*signature & 0x8000) != 0) return false;
  *first = static_cast<int>(ram_first_slot(position));
  *second = static_cast<int>(ram_second_slot(ram_first_slot(position), *signature));
  return true;
}

RamTable select_ram_table(const std::vector<RamCandidate>& candidates) {
  struct Word {
    int index;
    int slot[2];
    std::uint16_t value;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Word w{static_cast<int>(i), {0, 0}, 0};
    std::uint16_t signature = 0;
    if (!ram_probe_slots(candidates[i].text.c_str(), &w.slot[0], &w.slot[1], &signature)) continue;
    w.value = static_cast<std::uint16_t>(signature | (candidates[i].case_bit << 15));
    words.push_back(w);
  }
  std::stable_sort(words.begin(), words.end(), [&](const Word& x, const Word& y) {
    return candidates[static_cast<std::size_t>(x.index)].weight >
           candidates[static_cast<std::size_t>(y.index)].weight;
  });

  SlotGroups groups(RAM_SLOTS);
  std::vector<Word> kept;
  for (const Word& w : words) {
    if (static_cast<int>(kept.size()) == RAM_SLOTS) break;
    if (groups.add(w.slot[0], w.slot[1])) kept.push_back(w);
  }

  // Give each kept word a slot: a slot with one word left to it takes that word, which
  // settles every tree; what remains are rings, each slot of which takes the word after it.
  std::vector<std::vector<int>> at(RAM_SLOTS);
  std::vector<int> degree(RAM_SLOTS, 0);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    for (int s : kept[k].slot) {
      at[static_cast<std::size_t>(s)].push_back(static_cast<int>(k));
      ++degree[static_cast<std::size_t>(s)];
    }
  }
  std::vector<int> home(kept.size(), -1);
  auto free_word = [&](int s) {
    for (int k : at[static_cast<std::size_t>(s)]) {
      if (home[static_cast<std::size_t>(k)] < 0) return k;
    }
    return -1;
  };
  auto settle = [&](int k, int s) {
    home[static_cast<std::size_t>(k)] = s;
    for (int t : kept[static_cast<std::size_t>(k)].slot) --degree[static_cast<std::size_t>(t)];
  };
  std::vector<int> leaves;
  for (int s = 0; s < RAM_SLOTS; ++s) {
    if (degree[static_cast<std::size_t>(s)] == 1) leaves.push_back(s);
  }
  std::vector<bool> taken(RAM_SLOTS, false);
  while (!leaves.empty()) {
    const int s = leaves.back();
    leaves.pop_back();
    if (degree[static_cast<std::size_t>(s)] != 1 || taken[static_cast<std::size_t>(s)]) continue;
    const int k = free_word(s);
    const auto& slot = kept[static_cast<std::size_t>(k)].slot;
    const int other = slot[0] == s ? slot[1] : slot[0];
    settle(k, s);
    taken[static_cast<std::size_t>(s)] = true;
    if (degree[static_cast<std::size_t>(other)] == 1) leaves.push_back(other);
  }
  for (int start = 0; start < RAM_SLOTS; ++start) {
    int s = start;
    for (int k = free_word(s); k >= 0; k = free_word(s)) {
      const auto& slot = kept[static_cast<std::size_t>(k)].slot;
      const int next = slot[0] == s ? slot[1] : slot[0];
      settle(k, next);
      taken[static_cast<std::size_t>(next)] = true;
      s = next;
    }
  }

  RamTable table;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    table.slots[static_cast<std::size_t>(home[k])] = kept[k].value;
    table.placed.push_back(kept[k].index);
  }
  return table;
}

}  // namespace lexigard
