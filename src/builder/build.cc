// Builds the four data files from a word list: code table, blocks and keys, RAM table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "builder/builder.h"
#include "builder/format_check.h"
#include "builder/code_table.h"
#include "builder/packing.h"
#include "builder/prefix_choice.h"
#include "builder/ram_select.h"
#include "builder/word_list.h"
#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"

namespace lexigard {
namespace {

// Times the code table is trained again on the entries that stay, when some must go.
constexpr int RETRAINING_PASSES = 2;
// Rounds of exchanges weighed exactly, and the candidate pairs each round weighs, when the
// table is trained on a list that does not fit whole.
constexpr int SEARCH_ROUNDS = 30;
constexpr int SEARCH_CANDIDATES = 8000;
// Times the code table is trained again on the prefix lengths the last one codes best.
constexpr int PREFIX_ROUNDS = 2;
// A header byte that fewer entries than this take loses its literal when the code table is
// full: its entries take a shorter prefix, and the slot goes to a pair, which saves more codes
// than they lose.
constexpr int RARE_HEADER_USES = 32;
// Words that hold a byte no more words hold are left out together, when words must go, as if
// each took a share of what the byte's literal is worth as a pair: about what the least used
// pair of a full table saves.
constexpr std::size_t BYTE_GROUP_WORDS = 16;
constexpr double LITERAL_WORTH = 20;
// Trials of letting words left out back in, one removal or one text at a time: enough for a
// list that fits but for a few hundred words; one far too big would take long and gain little.
constexpr int LET_BACK_TRIALS = 300;
// Frequencies within this ratio count as about equal when the RAM table is filled.
constexpr double RAM_BAND = 4.0;
// What a code of the blocks that a word in the RAM table frees is worth, as a share of all
// running words. The checker keeps the answers of every word it has met, so the RAM table
// spares a text's frequent words only their first lookup: a table that settles a few points
// fewer of a real text's running words costs a few hundred more block searches in a whole
// book, and far more of the list fits: with 8 in a hundred thousand the whole of the bundled
// list does (none of it from 7 to 10, 9 words left out at 5 and 6).
constexpr double RAM_CODE_WORTH = 8e-5;

// The bytes a text holds.
std::array<bool, 256> bytes_held(const std::string& text) {
  std::array<bool, 256> held{};
  for (char ch : text) held[static_cast<unsigned char>(ch)] = true;
  return held;
}

// Codes each text takes in the blocks: the entries front-coded one after the other, and each
// code of their fewest-codes parse shared out over the entries whose bytes it holds. An entry
// also answers for the bytes the entry after it would need more without it.
// `prefixes` holds the prefix length of each entry.
std::vector<double> text_costs(const CodeTable& table, const std::vector<Entry>& entries,
                               const std::vector<int>& prefixes, const std::vector<int>& group_of) {
  std::vector<std::uint8_t> bytes;
  std::vector<int> owner;  // entry of each byte
  static const std::string nothing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    front_code(i == 0 ? nothing : entries[i - 1].text, entries[i],
               static_cast<std::size_t>(prefixes[i]), table.literal, &bytes);
    owner.resize(bytes.size(), static_cast<int>(i));
  }
  const CodeParser parser(table);
  const std::vector<std::uint16_t> codes = parser.parse(bytes);
  std::vector<double> cost(entries.size(), 0);
  std::size_t at = 0;
  for (std::uint16_t c : codes) {
    const std::size_t n = std::min(table.expansion[c].size(), bytes.size() - at);
    for (std::size_t k = 0; k < n; ++k) {
      cost[static_cast<std::size_t>(owner[at + k])] += 1.0 / static_cast<double>(n);
    }
    at += n;
  }
  const double per_byte = static_cast<double>(codes.size()) / static_cast<double>(bytes.size());
  const int groups = entries.empty() ? 0 : group_of.back() + 1;
  std::vector<double> text(static_cast<std::size_t>(groups), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    double c = cost[i];
    const std::size_t next = i + 1;
    if (i > 0 && next < entries.size() && group_of[next] != group_of[i]) {
      const auto with = static_cast<std::size_t>(prefixes[next]);
      const std::size_t without = std::min(common_prefix(entries[i - 1].text, entries[next].text),
                                           static_cast<std::size_t>(MAX_PREFIX));
      c -= per_byte * static_cast<double>(with - std::min(with, without));
    }
    text[static_cast<std::size_t>(group_of[i])] += c;
  }
  return text;
}

// Lays the packed blocks, their keys, the code table and the RAM table out as the four files.
DictionaryFiles lay_out(const CodeTable& table, const CodeParser& parser, const Packing& packing,
                        const RamTable& ram, BuildSummary* summary) {
  DictionaryFiles f;
  std::vector<std::string> keys;
  for (const Block& b : packing.blocks) keys.push_back(b.key);
  for (const std::string& key : padding_keys(KEY_COUNT - static_cast<int>(keys.size()))) {
    keys.push_back(key);
  }
  for (const std::string& key : keys) {
    f.bisrch.insert(f.bisrch.end(), key.begin(), key.end());
    f.bisrch.push_back(0);
  }
  summary->key_bytes = static_cast<int>(f.bisrch.size());
  f.bisrch.resize(KEY_TEXT_SIZE, 0);

  f.comp.assign(2 * PAIR_TABLE_BYTES, 0);
  for (int x = 0; x < CODE_COUNT; ++x) {
    encode_le16(&f.comp[static_cast<std::size_t>(2 * x)],
                table.pair_left[static_cast<std::size_t>(x)]);
    encode_le16(&f.comp[static_cast<std::size_t>(PAIR_TABLE_BYTES + 2 * x)],
                table.pair_right[static_cast<std::size_t>(x)]);
  }
  f.ram.assign(RAM_TABLE_BYTES, 0);
  for (int s = 0; s < RAM_SLOTS; ++s)
    encode_le16(&f.ram[static_cast<std::size_t>(2 * s)], ram.slots[static_cast<std::size_t>(s)]);

  // Blocks: the big-endian count of decoded bytes, then the codes, most significant bit first.
  // Zero bits pad the stream, so the one code read after the counted bytes is code 0, the
  // literal of NUL: a lone header byte, which completes no entry.
  f.disk.assign(DISK_SIZE, 0);
  summary->codes_per_block.assign(KEY_COUNT, 0);
  for (std::size_t k = 0; k < packing.blocks.size(); ++k) {
    const Block& b = packing.blocks[k];
    std::uint8_t* block = &f.disk[k * BLOCK_SIZE];
    encode_be16(block, static_cast<std::uint16_t>(b.bytes.size()));
    const std::vector<std::uint16_t> codes = parser.parse(b.bytes);
    std::size_t bit = 0;
    for (std::uint16_t c : codes) {
      for (int i = CODE_BITS - 1; i >= 0; --i, ++bit) {
        if ((c >> i) & 1)
          block[BLOCK_HEADER + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      }
    }
    summary->codes_per_block[k] = static_cast<int>(codes.size());
  }
  summary->blocks_used = static_cast<int>(packing.blocks.size());
  summary->ram_slots_filled = static_cast<int>(ram.placed.size());
  summary->literal_codes = table.literals;
  return f;
}

}  // namespace

BuildResult build_dictionary(std::string_view word_list, std::string_view frequency_list,
                             const BuildOptions& options) {
  BuildResult result;
  auto progress = [&](const char* stage, double fraction) {
    if (options.progress) options.progress(stage, fraction);
  };
  WordList list = read_word_list(word_list);
  result.summary.words_asked = list.words;
  if (list.status != BUILD_OK) {
    result.status = list.status;
    result.message = list.message;
    return result;
  }
  const std::vector<Entry>& all = list.entries;
  result.summary.entries_asked = static_cast<int>(all.size());
  const auto frequency = read_frequency_list(frequency_list);
  auto weight_of = [&](const Entry& e) {
    if (frequency.empty()) return -static_cast<double>(e.line);  // earlier lines weigh more
    const auto it = frequency.find(e.text);
    return it == frequency.end() ? 0.0 : it->second;
  };

  // Classes present for each text, and the RAM table over the texts with a lower-case or
  // capitalised entry.
  std::vector<int> group_of(all.size());
  std::vector<unsigned> classes;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || all[i].text != all[i - 1].text) classes.push_back(0);
    group_of[i] = static_cast<int>(classes.size()) - 1;
    classes.back() |= 1u << all[i].case_class;
  }
  // The code table is trained on the entries it is to pack; when some must be left out, it
  // is trained again on those that stay, which front-code and pair differently.
  // `search_rounds` rounds of exchanges weighed exactly end the training.
  auto train = [](const std::vector<Entry>& entries, int search_rounds) {
    // A literal for each character of the entries, whatever prefixes they take; headers have
    // literals where the entries take them.
    std::vector<std::uint8_t> extra;
    {
      std::array<bool, 256> seen{};
      for (const Entry& e : entries) {
        for (char ch : e.text) seen[static_cast<unsigned char>(ch)] = true;
      }
      for (int b = 0; b < 256; ++b) {
        if (seen[static_cast<std::size_t>(b)]) extra.push_back(static_cast<std::uint8_t>(b));
      }
    }
    // Headers are written as for a table with just those literals, which the trained table
    // then has: it gives no literal to a header that shares the byte of a character.
    const std::array<int, 256> text_literal = literals_of(extra);
    // Runs of entries about as long as a block decodes to, for refining the table.
    constexpr std::size_t SEGMENT_BYTES = 1700;
    // First on the longest prefixes, then again on the prefixes that table codes best.
    std::vector<int> prefixes = longest_prefixes(entries);
    CodeTable table;
    for (int round = 0; round <= PREFIX_ROUNDS; ++round) {
      if (round > 0) {
        prefixes = choose_prefixes(table, entries);
        // Only a full table has no slot to spare for a rare header.
        if (static_cast<int>(table.expansion.size()) == CODE_COUNT)
          avoid_rare_headers(entries, extra, RARE_HEADER_USES, &prefixes);
      }
      std::vector<std::vector<std::uint8_t>> segments(1);
      static const std::string nothing;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        front_code(i == 0 ? nothing : entries[i - 1].text, entries[i],
                   static_cast<std::size_t>(prefixes[i]), text_literal, &segments.back());
        if (segments.back().size() >= SEGMENT_BYTES) segments.emplace_back();
      }
      std::vector<std::uint8_t> stream;
      for (const auto& segment : segments)
        stream.insert(stream.end(), segment.begin(), segment.end());
      table = train_code_table(stream, extra);
      refine_code_table(&table, segments, 8);
      improve_code_table(&table, segments, 2000);
      if (round == PREFIX_ROUNDS && search_rounds > 0) {
        search_code_table(&table, segments, search_rounds, SEARCH_CANDIDATES);
      }
    }
    return table;
  };
  progress("code table", 0.0);
  CodeTable table = train(all, 0);
  // Codes each text takes in the blocks, for choosing among words of about equal frequency.
  const std::vector<int> all_prefixes = choose_prefixes(table, all);
  const std::vector<double> text_cost = text_costs(table, all, all_prefixes, group_of);

  double total_weight = 0;
  for (const auto& [text, weight] : frequency) total_weight += std::max(weight, 0.0);
  progress("RAM table", 0.1);
  std::vector<RamCandidate> candidates;
  std::vector<int> candidate_group;
  // The texts that hold each byte: a byte that few texts hold takes a literal of the code table
  // for them alone, and each of them that the RAM table answers alone frees a share of it.
  std::array<int, 256> byte_holders{};
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && group_of[i] == group_of[i - 1]) continue;
    const std::array<bool, 256> held = bytes_held(all[i].text);
    for (std::size_t b = 0; b < 256; ++b) byte_holders[b] += held[b] ? 1 : 0;
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && group_of[i] == group_of[i - 1]) continue;
    const unsigned c = classes[static_cast<std::size_t>(group_of[i])];
    if ((c & 3u) == 0) continue;
    // Codes of the blocks a word the table answers alone frees; a text with a mixed entry
    // keeps it in the blocks.
    double saved = 0.0;
    if ((c & 8u) == 0) {
      saved = text_cost[static_cast<std::size_t>(group_of[i])];
      const std::array<bool, 256> held = bytes_held(all[i].text);
      for (std::size_t b = 0; b < 256; ++b) {
        const auto holders = static_cast<std::size_t>(byte_holders[b]);
        if (held[b] && holders <= BYTE_GROUP_WORDS)
          saved += LITERAL_WORTH / static_cast<double>(holders);
      }
    }
    double w = frequency.empty() ? 0.0 : std::max(weight_of(all[i]), 0.0);
    // Among words of about equal frequency, those that free the most codes first.
    if (w > 0) {
      w = std::pow(RAM_BAND, std::floor(std::log(w) / std::log(RAM_BAND))) *
          (1.0 + std::min(saved, 60.0) / 1000.0);
    }
    // Each code freed counts as a few running words in a million, which lets a rare word
    // that would take many codes in before a rare one that takes few; without a frequency
    // list, the codes freed alone decide.
    w += (frequency.empty() ? 1.0 : RAM_CODE_WORTH * total_weight) * saved;
    candidates.push_back({all[i].text, (c & 1u) != 0 ? 0 : 1, w});
    candidate_group.push_back(group_of[i]);
  }
  const RamTable ram = select_ram_table(candidates);
  std::vector<bool> in_ram(classes.size(), false);
  for (int index : ram.placed)
    in_ram[static_cast<std::size_t>(candidate_group[static_cast<std::size_t>(index)])] = true;

  // What to leave out of the blocks when they cannot hold everything, in this order:
  // entries another entry of the same text already accepts (a capitalised form beside a
  // lower-case one, an upper-case form beside any other); words the RAM
  // table answers alone, in every class they are listed in; then whole families of words, the
  // least frequent first (added once the code table is trained).
  std::vector<std::vector<int>> removals;
  for (std::size_t i = 0; i < all.size();) {
    const unsigned c = classes[static_cast<std::size_t>(group_of[i])];
    // The search reports the class of the last entry of the word's text that it meets, so a
    // capitalised entry can go only when no mixed one follows, and together with any
    // upper-case one; a word in capitals throughout is allowed by an entry of any class.
    std::vector<int> redundant;
    const int group = group_of[i];
    for (; i < all.size() && group_of[i] == group; ++i) {
      const int k = all[i].case_class;
      if ((k == CASE_CAPITAL && (c & 1u) && (c & 8u) == 0) || (k == CASE_UPPER && (c & ~4u))) {
        redundant.push_back(static_cast<int>(i));
      }
    }
    if (!redundant.empty()) removals.push_back(std::move(redundant));
  }
  const std::size_t harmless_removals = removals.size();
  {
    std::vector<std::pair<std::size_t, std::vector<int>>> ram_only;
    for (std::size_t i = 0; i < all.size();) {
      std::size_t j = i;
      std::vector<int> members;
      while (j < all.size() && group_of[j] == group_of[i]) members.push_back(static_cast<int>(j++));
      const unsigned c = classes[static_cast<std::size_t>(group_of[i])];
      if (in_ram[static_cast<std::size_t>(group_of[i])] && (c & 8u) == 0) {
        ram_only.emplace_back(all[i].text.size(), members);
      }
      i = j;
    }
    std::stable_sort(ram_only.begin(), ram_only.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& r : ram_only) removals.push_back(r.second);
  }
  const std::size_t lossless_removals = removals.size();
  // Then words kept with an entry of the lower-case class instead of their own: a lower-case
  // entry accepts a capitalised word and one in capitals as written, so the word stays
  // accepted in its own case, and the blocks need fewer distinct headers. Only a text that
  // has no lower-case and no mixed entry, and that the RAM table does not answer alone; its
  // one remaining entry (the others went as redundant) is lowered, the least frequent first.
  std::vector<bool> lowers(removals.size(), false);
  {
    std::vector<std::pair<double, int>> order;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i > 0 && group_of[i] == group_of[i - 1]) continue;
      const unsigned c = classes[static_cast<std::size_t>(group_of[i])];
      if ((c & 9u) != 0 || in_ram[static_cast<std::size_t>(group_of[i])]) continue;
      order.emplace_back(weight_of(all[i]), static_cast<int>(i));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return a.second > b.second;
    });
    for (const auto& o : order) {
      removals.push_back({o.second});
      lowers.push_back(true);
    }
  }
  const std::size_t kept_removals = removals.size();
  // Entries let back in after the removals that leave them out.
  std::vector<char> let_back(all.size(), 0);
  // The entries that stay after the first `count` removals, less those let back in;
  // `index_of`, when given, receives the place of each entry of the list among them, or -1.
  auto kept_after = [&](std::size_t count, std::vector<int>* index_of = nullptr) {
    std::vector<char> fate(all.size(), 0);  // 1: left out, 2: lowered
    for (std::size_t r = 0; r < count; ++r) {
      for (int i : removals[r]) {
        char& f = fate[static_cast<std::size_t>(i)];
        if (r >= kept_removals && let_back[static_cast<std::size_t>(i)]) continue;
        if (f != 1) f = lowers[r] ? 2 : 1;
      }
    }
    std::vector<Entry> kept;
    if (index_of != nullptr) index_of->assign(all.size(), -1);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (fate[i] == 1) continue;
      if (index_of != nullptr) (*index_of)[i] = static_cast<int>(kept.size());
      kept.push_back(all[i]);
      if (fate[i] == 2) kept.back().case_class = CASE_LOWER;
    }
    return kept;
  };
  auto fits_after = [&](const CodeTable& t, std::size_t count) {
    bool fits = false;
    const std::vector<Entry> kept = kept_after(count);
    best_packing(t, kept, choose_prefixes(t, kept), false, &fits);
    return fits;
  };
  // The fewest removals in [lo, hi] with which the rest fits, by bisection; hi must fit, and
  // lo must not unless it is 0.
  auto fewest_removals = [&](const CodeTable& t, std::size_t lo, std::size_t hi, double from,
                             double to) {
    if (lo == 0 && fits_after(t, 0)) return std::size_t{0};
    const double span = static_cast<double>(hi - lo);
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      progress("blocks", from + (to - from) * (1.0 - static_cast<double>(hi - lo) / span));
      (fits_after(t, mid) ? hi : lo) = mid;
    }
    return hi;
  };

  struct Family {
    double weight;
    int first;
    std::vector<int> members;
    double cost = 0;     // codes each member takes
    bool frees = false;  // the words that alone hold some byte
  };
  std::vector<Family> families;
  auto order_families = [&families] {
    std::stable_sort(families.begin(), families.end(), [](const Family& a, const Family& b) {
      if (a.weight != b.weight) return a.weight < b.weight;
      if (a.cost != b.cost) return a.cost > b.cost;
      return a.first > b.first;
    });
  };
  {
    // Words go in families, runs of entries that share their first FAMILY_PREFIX characters
    // (all of a shorter one): a family is left out whole, since a word left out of the middle
    // of one leaves its neighbours to be front-coded against less. A family weighs as much as
    // its most frequent word; among equals, the later family goes first.
    constexpr std::size_t FAMILY_PREFIX = 6;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool joins = i > 0 && common_prefix(all[i - 1].text, all[i].text) >=
                                      std::min(FAMILY_PREFIX, all[i - 1].text.size());
      if (!joins) families.push_back({-1e300, static_cast<int>(i), {}});
      families.back().members.push_back(static_cast<int>(i));
      families.back().weight = std::max(families.back().weight, weight_of(all[i]));
    }
    // Among families equally frequent, those whose words take the most codes each go first.
    const CodeParser parser(table);
    std::vector<std::uint8_t> bytes;
    for (Family& f : families) {
      bytes.clear();
      for (int i : f.members) {
        const auto u = static_cast<std::size_t>(i);
        static const std::string nothing;
        front_code(u == 0 ? nothing : all[u - 1].text, all[u],
                   static_cast<std::size_t>(all_prefixes[u]), table.literal, &bytes);
      }
      f.cost =
          static_cast<double>(parser.parse(bytes).size()) / static_cast<double>(f.members.size());
    }
    // The few words that hold a byte no other word holds go together too, when the code table
    // is full: leaving them all out frees that byte's literal for a pair.
    if (static_cast<int>(table.expansion.size()) == CODE_COUNT) {
      std::array<std::vector<int>, 256> holders;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const std::array<bool, 256> held = bytes_held(all[i].text);
        for (std::size_t b = 0; b < 256; ++b) {
          if (held[b] && holders[b].size() <= BYTE_GROUP_WORDS)
            holders[b].push_back(static_cast<int>(i));
        }
      }
      for (const std::vector<int>& members : holders) {
        if (members.empty() || members.size() > BYTE_GROUP_WORDS) continue;
        Family f{-1e300, members.front(), members, LITERAL_WORTH, true};
        for (std::size_t k = 0; k < members.size(); ++k) {
          const auto u = static_cast<std::size_t>(members[k]);
          f.weight = std::max(f.weight, weight_of(all[u]));
          if (k == 0 || group_of[u] != group_of[static_cast<std::size_t>(members[k - 1])])
            f.cost += text_cost[static_cast<std::size_t>(group_of[u])];
        }
        f.cost /= static_cast<double>(members.size());
        families.push_back(std::move(f));
      }
    }
    order_families();
    for (const Family& f : families) removals.push_back(f.members);
    lowers.resize(removals.size(), false);
  }

  progress("blocks", 0.2);
  std::size_t removed = 0;
  if (!fits_after(table, 0)) {
    // The table that decides is trained on what stays once every step that keeps each word
    // accepted is taken, with exchanges weighed exactly; then again on what stays once the
    // fewest families that must go are left out, kept when it holds more.
    progress("code table", 0.2);
    table = train(kept_after(kept_removals), SEARCH_ROUNDS);
    {
      // The families weighed again by this table, on the entries as they stay before any is
      // left out: the codes of each text that stays, for each of its words that stays.
      std::vector<int> index_of;
      const std::vector<Entry> kept = kept_after(kept_removals, &index_of);
      std::vector<int> kept_group(kept.size(), 0);
      for (std::size_t i = 1; i < kept.size(); ++i)
        kept_group[i] = kept_group[i - 1] + (kept[i].text != kept[i - 1].text ? 1 : 0);
      const std::vector<double> cost =
          text_costs(table, kept, choose_prefixes(table, kept), kept_group);
      for (Family& f : families) {
        double codes = f.frees ? LITERAL_WORTH : 0.0;
        int staying = 0;
        int last_group = -1;
        for (int i : f.members) {
          const int k = index_of[static_cast<std::size_t>(i)];
          if (k < 0) continue;
          ++staying;
          const int g = kept_group[static_cast<std::size_t>(k)];
          if (g != last_group) codes += cost[static_cast<std::size_t>(g)];
          last_group = g;
        }
        f.cost = staying == 0 ? 0.0 : codes / staying;
      }
      order_families();
      for (std::size_t k = 0; k < families.size(); ++k)
        removals[kept_removals + k] = families[k].members;
    }
    removed = fewest_removals(table, 0, removals.size(), 0.3, 0.4);
    for (int pass = 0; pass < RETRAINING_PASSES; ++pass) {
      const double from = 0.4 + 0.5 * pass / RETRAINING_PASSES;
      const double to = 0.4 + 0.5 * (pass + 1) / RETRAINING_PASSES;
      progress("code table", from);
      CodeTable retrained = train(kept_after(removed), SEARCH_ROUNDS);
      // Words with a byte the new table has no literal for come back only at the start of a
      // block: their families go first among those left out, which leaves out the same words
      // as before.
      std::stable_partition(
          removals.begin() + static_cast<std::ptrdiff_t>(kept_removals),
          removals.begin() + static_cast<std::ptrdiff_t>(removed), [&](const std::vector<int>& r) {
            return std::any_of(r.begin(), r.end(), [&](int i) {
              return literal_reach(retrained, all[static_cast<std::size_t>(i)].text) != 0;
            });
          });
      std::size_t again = removed;
      if (fits_after(retrained, removed)) {
        again = fewest_removals(retrained, 0, removed, from, to);
      } else {
        again = fewest_removals(retrained, removed, removals.size(), from, to);
      }
      if (again >= removed) break;  // this table holds no more than the last
      table = std::move(retrained);
      removed = again;
    }
  }
  if (removed > kept_removals) {
    // The bisection leaves out whole families up to the last one that must go; the words left
    // out before it may still fit one by one. Each removal is let back in whole, the most
    // frequent first, and then each text of one that does not fit, while the rest still fits.
    // A word with a byte the table has no literal for comes back only where a prefix can carry it.
    auto codable = [&](int i) {
      return codable_text(table, all[static_cast<std::size_t>(i)].text);
    };
    // A trial takes the prefix lengths chosen for the entries as they stand, and chooses again
    // only around the entries let back in, whose neighbours front-code differently.
    constexpr std::size_t REACH = 8;   // entries chosen again on each side of one let back
    constexpr std::size_t MARGIN = 4;  // of those, the outermost keep their length
    std::vector<int> base_index;
    std::vector<int> base_prefixes = choose_prefixes(table, kept_after(removed, &base_index));
    auto fits_with_back = [&](const std::vector<int>& fresh) {
      std::vector<int> index_of;
      const std::vector<Entry> trial = kept_after(removed, &index_of);
      std::vector<int> prefixes(trial.size(), 0);
      std::vector<char> changed(trial.size(), 0);
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (index_of[i] >= 0 && base_index[i] >= 0)
          prefixes[static_cast<std::size_t>(index_of[i])] =
              base_prefixes[static_cast<std::size_t>(base_index[i])];
      }
      for (int i : fresh) {
        // An entry that an earlier step leaves out, such as a word the RAM table answers
        // alone, stays out.
        const int at = index_of[static_cast<std::size_t>(i)];
        if (at >= 0) changed[static_cast<std::size_t>(at)] = 1;
      }
      std::size_t k = 0;
      while (k < trial.size()) {
        if (!changed[k]) {
          ++k;
          continue;
        }
        // One window around a run of entries let back in, near enough to share it.
        std::size_t last = k;
        for (std::size_t j = k; j < trial.size() && j <= last + REACH; ++j) {
          if (changed[j]) last = j;
        }
        const std::size_t from = k >= REACH ? k - REACH : 0;
        const std::size_t to = std::min(trial.size(), last + REACH + 2);
        const std::vector<Entry> window(trial.begin() + static_cast<std::ptrdiff_t>(from),
                                        trial.begin() + static_cast<std::ptrdiff_t>(to));
        const std::vector<int> chosen = choose_prefixes(table, window);
        const std::size_t keep_from = from == 0 ? 0 : from + MARGIN;
        const std::size_t keep_to = to == trial.size() ? to : to - MARGIN;
        for (std::size_t j = keep_from; j < keep_to; ++j) prefixes[j] = chosen[j - from];
        k = last + 1;
      }
      bool fits = false;
      best_packing(table, trial, prefixes, false, &fits);
      if (fits) {
        base_index = std::move(index_of);
        base_prefixes = std::move(prefixes);
      }
      return fits;
    };
    std::vector<std::vector<int>> taken;  // the entries let back in, in order
    int trials = 0;
    auto try_back = [&](const std::vector<int>& members) {
      if (trials == LET_BACK_TRIALS) return false;
      std::vector<int> fresh;
      for (int i : members) {
        if (let_back[static_cast<std::size_t>(i)] == 0) fresh.push_back(i);
      }
      if (fresh.empty() || !std::all_of(fresh.begin(), fresh.end(), codable)) return false;
      for (int i : fresh) let_back[static_cast<std::size_t>(i)] = 1;
      ++trials;
      if (fits_with_back(fresh)) {
        taken.push_back(fresh);
        return true;
      }
      for (int i : fresh) let_back[static_cast<std::size_t>(i)] = 0;
      return false;
    };
    for (std::size_t r = removed; r-- > kept_removals;) {
      progress("blocks", 0.9 + 0.05 * static_cast<double>(removed - r) /
                                   static_cast<double>(removed - kept_removals));
      const std::vector<int>& members = removals[r];
      if (try_back(members) || members.size() < 2) continue;
      for (std::size_t k = 0; k < members.size();) {
        std::vector<int> text{members[k]};
        const int group = group_of[static_cast<std::size_t>(members[k])];
        while (++k < members.size() && group_of[static_cast<std::size_t>(members[k])] == group)
          text.push_back(members[k]);
        try_back(text);
      }
    }
    // The prefix lengths chosen afresh over the whole list can pack differently: the last
    // entries let back in go out again until it fits.
    while (!taken.empty() && !fits_after(table, removed)) {
      for (int i : taken.back()) let_back[static_cast<std::size_t>(i)] = 0;
      taken.pop_back();
    }
  }
  std::vector<Entry> kept = kept_after(removed);
  bool fits = false;
  const std::vector<int> prefixes = choose_prefixes(table, kept);
  Packing packing = best_packing(table, kept, prefixes, true, &fits);
  if (kept.empty() && ram.placed.empty()) {
    result.status = BUILD_CANNOT_FIT;
    result.message = "not a single word of the list fits into a dictionary";
    return result;
  }

  progress("writing", 0.95);
  result.files = lay_out(table, CodeParser(table), packing, ram, &result.summary);

  // Words left out: those the checker no longer accepts in the case they are written in.
  if (removed > 0) {
    std::vector<std::string> words;
    for (const Entry& e : all) words.push_back(e.written);
    const std::vector<bool> accepted = accepted_words(result.files, words);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!accepted[i]) result.summary.dropped.push_back(all[i].written);
    }
  }
  for (std::size_t r = harmless_removals; r < std::min(removed, lossless_removals); ++r) {
    ++result.summary.words_in_ram_only;
  }
  for (std::size_t r = lossless_removals; r < std::min(removed, kept_removals); ++r) {
    ++result.summary.words_lowered;
  }
  result.summary.entries_written = static_cast<int>(kept.size());
  progress("done", 1.0);
  return result;
}

}  // namespace lexigard
