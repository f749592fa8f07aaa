// Builds the four data files from a word list: code table, blocks and keys, RAM table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "builder/builder.h"
#include "builder/code_table.h"
#include "builder/format_check.h"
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
// book, while the codes it frees let far more of the list fit. At this worth the whole of
// the bundled list fits.
constexpr double RAM_CODE_WORTH = 8e-5;

// The case classes a text is listed in: bit k for class k.
using ClassSet = unsigned;

constexpr ClassSet class_bit(int case_class) { return 1u << case_class; }
constexpr bool lists(ClassSet classes, int case_class) {
  return (classes & class_bit(case_class)) != 0;
}

// The RAM table holds a word in lower case or capitalised, so only a text with such an entry
// can be in it. It answers no mixed-case word: a text with a mixed entry keeps that entry in
// the blocks.
constexpr bool ram_may_hold(ClassSet c) { return lists(c, CASE_LOWER) || lists(c, CASE_CAPITAL); }
constexpr bool ram_may_answer_alone(ClassSet c) { return !lists(c, CASE_MIXED); }

// The search reports the class of the last entry of a text that it meets, so a capitalised
// entry is redundant beside a lower-case one only when no mixed one follows; a word in
// capitals throughout is allowed by an entry of any class.
constexpr bool capital_redundant(ClassSet c) {
  return lists(c, CASE_LOWER) && !lists(c, CASE_MIXED);
}
constexpr bool upper_redundant(ClassSet c) { return (c & ~class_bit(CASE_UPPER)) != 0; }

// A lower-case entry accepts a capitalised word and one in capitals as written, so a text with
// neither a lower-case nor a mixed entry may keep a lower-case entry instead of its own.
constexpr bool may_lower(ClassSet c) { return !lists(c, CASE_LOWER) && !lists(c, CASE_MIXED); }

// The bytes a text holds.
std::array<bool, 256> bytes_held(const std::string& text) {
  std::array<bool, 256> held{};
  for (char ch : text) held[static_cast<unsigned char>(ch)] = true;
  return held;
}

// The text entry i is front-coded against: the entry before it, nothing for the first.
const std::string& text_before(const std::vector<Entry>& entries, std::size_t i) {
  static const std::string nothing;
  return i == 0 ? nothing : entries[i - 1].text;
}

// Codes each text takes in the blocks: the entries front-coded one after the other, and each
// code of their fewest-codes parse shared out over the entries whose bytes it holds. An entry
// also answers for the bytes the entry after it would need more without it.
// `prefixes` holds the prefix length of each entry.
std::vector<double> text_costs(const CodeTable& table, const std::vector<Entry>& entries,
                               const std::vector<int>& prefixes, const std::vector<int>& group_of) {
  std::vector<std::uint8_t> bytes;
  std::vector<int> owner;  // entry of each byte
  for (std::size_t i = 0; i < entries.size(); ++i) {
    front_code(text_before(entries, i), entries[i], static_cast<std::size_t>(prefixes[i]),
               table.literal, &bytes);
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

// A run of entries left out of the blocks together, or kept as lower-case entries.
struct Removal {
  std::vector<int> entries;  // indices into the list
  bool lowers = false;       // the entries stay, as lower-case entries
};

// Runs of entries that go together when words must be left out for good.
struct Family {
  double weight;             // of the most frequent member
  int first;                 // first member, for ordering equals
  std::vector<int> members;  // indices into the list
  double cost = 0;           // codes each member takes
  bool frees = false;        // the words that alone hold some byte
};

// What the steps of a build share: the list, the tables chosen for it and what the blocks
// leave out. A text is a run of entries with the same lower-case text, one for each class.
struct BuildState {
  const BuildOptions* options = nullptr;
  std::vector<Entry> all;                             // the list, ascending
  std::unordered_map<std::string, double> frequency;  // weight of each text, may be empty
  std::vector<int> group_of;                          // text of each entry
  std::vector<ClassSet> classes;                      // the classes each text is listed in
  CodeTable table;                                    // the code table as it stands
  std::vector<int> all_prefixes;  // prefix lengths of the whole list under the first table
  std::vector<double> text_cost;  // codes each text takes under the first table
  RamTable ram;
  std::vector<bool> in_ram;  // texts the RAM table answers
  // What the blocks may leave out, in the order it goes: entries another entry of the same
  // text accepts, up to `redundant_end`; words the RAM table answers alone, up to
  // `ram_only_end`; texts kept as a lower-case entry, up to `accepting_end`. Every word stays
  // accepted in its own case after any of those; whole families follow, which lose words.
  std::vector<Removal> removals;
  std::size_t redundant_end = 0;
  std::size_t ram_only_end = 0;
  std::size_t accepting_end = 0;
  std::vector<Family> families;  // the families, in the order they go
  std::size_t removed = 0;       // removals taken
  std::vector<char> let_back;    // entries of families taken that are let back in
};

void report(const BuildState& b, const char* stage, double fraction) {
  if (b.options->progress) b.options->progress(stage, fraction);
}

double weight_of(const BuildState& b, const Entry& e) {
  if (b.frequency.empty()) return -static_cast<double>(e.line);  // earlier lines weigh more
  const auto it = b.frequency.find(e.text);
  return it == b.frequency.end() ? 0.0 : it->second;
}

// Whether entry i is the first of its text.
bool starts_text(const BuildState& b, std::size_t i) {
  return i == 0 || b.group_of[i] != b.group_of[i - 1];
}

ClassSet classes_of(const BuildState& b, std::size_t i) {
  return b.classes[static_cast<std::size_t>(b.group_of[i])];
}

// The texts of the list and the classes each is listed in.
void group_texts(BuildState* b) {
  b->group_of.assign(b->all.size(), 0);
  for (std::size_t i = 0; i < b->all.size(); ++i) {
    if (i == 0 || b->all[i].text != b->all[i - 1].text) b->classes.push_back(0);
    b->group_of[i] = static_cast<int>(b->classes.size()) - 1;
    b->classes.back() |= class_bit(b->all[i].case_class);
  }
}

// The entries front-coded one after the other, in runs about as long as a block decodes to,
// for refining the table.
std::vector<std::vector<std::uint8_t>> front_coded_runs(const std::vector<Entry>& entries,
                                                        const std::vector<int>& prefixes,
                                                        const std::array<int, 256>& literal) {
  constexpr std::size_t SEGMENT_BYTES = 1700;
  std::vector<std::vector<std::uint8_t>> segments(1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    front_code(text_before(entries, i), entries[i], static_cast<std::size_t>(prefixes[i]), literal,
               &segments.back());
    if (segments.back().size() >= SEGMENT_BYTES) segments.emplace_back();
  }
  return segments;
}

// The code table is trained on the entries it is to pack; when some must be left out, it
// is trained again on those that stay, which front-code and pair differently.
// `search_rounds` rounds of exchanges weighed exactly end the training.
CodeTable train_table(const std::vector<Entry>& entries, int search_rounds) {
  // A literal for each character of the entries, whatever prefixes they take; headers have
  // literals where the entries take them.
  std::array<bool, 256> seen{};
  for (const Entry& e : entries) {
    for (char ch : e.text) seen[static_cast<unsigned char>(ch)] = true;
  }
  std::vector<std::uint8_t> extra;
  for (int b = 0; b < 256; ++b) {
    if (seen[static_cast<std::size_t>(b)]) extra.push_back(static_cast<std::uint8_t>(b));
  }
  // Headers are written as for a table with just those literals, which the trained table
  // then has: it gives no literal to a header that shares the byte of a character.
  const std::array<int, 256> text_literal = literals_of(extra);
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
    const std::vector<std::vector<std::uint8_t>> segments =
        front_coded_runs(entries, prefixes, text_literal);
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
}

// What a word in the RAM table is worth: its frequency, and the codes of the blocks it frees
// when the table answers it alone. `byte_holders` counts the texts that hold each byte: a
// byte that few texts hold takes a literal of the code table for them alone, and each of
// them that the RAM table answers alone frees a share of it.
double ram_weight(const BuildState& b, std::size_t i, const std::array<int, 256>& byte_holders,
                  double total_weight) {
  // Codes of the blocks a word the table answers alone frees.
  double saved = 0.0;
  if (ram_may_answer_alone(classes_of(b, i))) {
    saved = b.text_cost[static_cast<std::size_t>(b.group_of[i])];
    const std::array<bool, 256> held = bytes_held(b.all[i].text);
    for (std::size_t k = 0; k < 256; ++k) {
      const auto holders = static_cast<std::size_t>(byte_holders[k]);
      if (held[k] && holders <= BYTE_GROUP_WORDS)
        saved += LITERAL_WORTH / static_cast<double>(holders);
    }
  }
  double w = b.frequency.empty() ? 0.0 : std::max(weight_of(b, b.all[i]), 0.0);
  // Among words of about equal frequency, those that free the most codes first.
  if (w > 0) {
    w = std::pow(RAM_BAND, std::floor(std::log(w) / std::log(RAM_BAND))) *
        (1.0 + std::min(saved, 60.0) / 1000.0);
  }
  // Each code freed counts as a few running words in a million, which lets a rare word
  // that would take many codes in before a rare one that takes few; without a frequency
  // list, the codes freed alone decide.
  w += (b.frequency.empty() ? 1.0 : RAM_CODE_WORTH * total_weight) * saved;
  return w;
}

// The RAM table over the texts with a lower-case or capitalised entry.
void choose_ram_table(BuildState* b) {
  double total_weight = 0;
  for (const auto& [text, weight] : b->frequency) total_weight += std::max(weight, 0.0);
  std::array<int, 256> byte_holders{};
  for (std::size_t i = 0; i < b->all.size(); ++i) {
    if (!starts_text(*b, i)) continue;
    const std::array<bool, 256> held = bytes_held(b->all[i].text);
    for (std::size_t k = 0; k < 256; ++k) byte_holders[k] += held[k] ? 1 : 0;
  }
  std::vector<RamCandidate> candidates;
  std::vector<int> candidate_group;
  for (std::size_t i = 0; i < b->all.size(); ++i) {
    if (!starts_text(*b, i)) continue;
    const ClassSet c = classes_of(*b, i);
    if (!ram_may_hold(c)) continue;
    candidates.push_back({b->all[i].text, lists(c, CASE_LOWER) ? 0 : 1,
                          ram_weight(*b, i, byte_holders, total_weight)});
    candidate_group.push_back(b->group_of[i]);
  }
  b->ram = select_ram_table(candidates);
  b->in_ram.assign(b->classes.size(), false);
  for (int index : b->ram.placed)
    b->in_ram[static_cast<std::size_t>(candidate_group[static_cast<std::size_t>(index)])] = true;
}

// Entries another entry of the same text already accepts: a capitalised form beside a
// lower-case one, an upper-case form beside any other.
void plan_redundant(BuildState* b) {
  for (std::size_t i = 0; i < b->all.size();) {
    const ClassSet c = classes_of(*b, i);
    std::vector<int> redundant;
    const int group = b->group_of[i];
    for (; i < b->all.size() && b->group_of[i] == group; ++i) {
      const int k = b->all[i].case_class;
      if ((k == CASE_CAPITAL && capital_redundant(c)) || (k == CASE_UPPER && upper_redundant(c))) {
        redundant.push_back(static_cast<int>(i));
      }
    }
    if (!redundant.empty()) b->removals.push_back({std::move(redundant)});
  }
  b->redundant_end = b->removals.size();
}

// Words the RAM table answers alone, in every class they are listed in, the longest first.
void plan_ram_only(BuildState* b) {
  std::vector<std::pair<std::size_t, std::vector<int>>> ram_only;
  for (std::size_t i = 0; i < b->all.size();) {
    std::size_t j = i;
    std::vector<int> members;
    while (j < b->all.size() && b->group_of[j] == b->group_of[i])
      members.push_back(static_cast<int>(j++));
    if (b->in_ram[static_cast<std::size_t>(b->group_of[i])] &&
        ram_may_answer_alone(classes_of(*b, i))) {
      ram_only.emplace_back(b->all[i].text.size(), members);
    }
    i = j;
  }
  std::stable_sort(ram_only.begin(), ram_only.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  for (auto& r : ram_only) b->removals.push_back({std::move(r.second)});
  b->ram_only_end = b->removals.size();
}

// Words kept with an entry of the lower-case class instead of their own: the word stays
// accepted in its own case, and the blocks need fewer distinct headers. Only a text that has
// no lower-case and no mixed entry, and that the RAM table does not answer alone; its one
// remaining entry (the others went as redundant) is lowered, the least frequent first.
void plan_lowered(BuildState* b) {
  std::vector<std::pair<double, int>> order;
  for (std::size_t i = 0; i < b->all.size(); ++i) {
    if (!starts_text(*b, i)) continue;
    if (!may_lower(classes_of(*b, i)) || b->in_ram[static_cast<std::size_t>(b->group_of[i])])
      continue;
    order.emplace_back(weight_of(*b, b->all[i]), static_cast<int>(i));
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return x.second > y.second;
  });
  for (const auto& o : order) b->removals.push_back({{o.second}, true});
  b->accepting_end = b->removals.size();
}

// The least frequent family first; among equals, the one whose words take the most codes
// each, then the later one.
void order_families(std::vector<Family>* families) {
  std::stable_sort(families->begin(), families->end(), [](const Family& x, const Family& y) {
    if (x.weight != y.weight) return x.weight < y.weight;
    if (x.cost != y.cost) return x.cost > y.cost;
    return x.first > y.first;
  });
}

// Words go in families, runs of entries that share their first FAMILY_PREFIX characters
// (all of a shorter one): a family is left out whole, since a word left out of the middle
// of one leaves its neighbours to be front-coded against less. A family weighs as much as
// its most frequent word, and costs the codes its words take each under the first table.
void prefix_families(BuildState* b) {
  constexpr std::size_t FAMILY_PREFIX = 6;
  const std::vector<Entry>& all = b->all;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool joins = i > 0 && common_prefix(all[i - 1].text, all[i].text) >=
                                    std::min(FAMILY_PREFIX, all[i - 1].text.size());
    if (!joins) b->families.push_back({-1e300, static_cast<int>(i), {}});
    b->families.back().members.push_back(static_cast<int>(i));
    b->families.back().weight = std::max(b->families.back().weight, weight_of(*b, all[i]));
  }
  const CodeParser parser(b->table);
  std::vector<std::uint8_t> bytes;
  for (Family& f : b->families) {
    bytes.clear();
    for (int i : f.members) {
      const auto u = static_cast<std::size_t>(i);
      front_code(text_before(all, u), all[u], static_cast<std::size_t>(b->all_prefixes[u]),
                 b->table.literal, &bytes);
    }
    f.cost =
        static_cast<double>(parser.parse(bytes).size()) / static_cast<double>(f.members.size());
  }
}

// The few words that hold a byte no other word holds go together too, when the code table
// is full: leaving them all out frees that byte's literal for a pair.
void byte_families(BuildState* b) {
  if (static_cast<int>(b->table.expansion.size()) != CODE_COUNT) return;
  std::array<std::vector<int>, 256> holders;
  for (std::size_t i = 0; i < b->all.size(); ++i) {
    const std::array<bool, 256> held = bytes_held(b->all[i].text);
    for (std::size_t k = 0; k < 256; ++k) {
      if (held[k] && holders[k].size() <= BYTE_GROUP_WORDS)
        holders[k].push_back(static_cast<int>(i));
    }
  }
  for (const std::vector<int>& members : holders) {
    if (members.empty() || members.size() > BYTE_GROUP_WORDS) continue;
    Family f{-1e300, members.front(), members, LITERAL_WORTH, true};
    for (std::size_t k = 0; k < members.size(); ++k) {
      const auto u = static_cast<std::size_t>(members[k]);
      f.weight = std::max(f.weight, weight_of(*b, b->all[u]));
      if (k == 0 || b->group_of[u] != b->group_of[static_cast<std::size_t>(members[k - 1])])
        f.cost += b->text_cost[static_cast<std::size_t>(b->group_of[u])];
    }
    f.cost /= static_cast<double>(members.size());
    b->families.push_back(std::move(f));
  }
}

// What to leave out of the blocks when they cannot hold everything, in the order it goes.
void plan_removals(BuildState* b) {
  plan_redundant(b);
  plan_ram_only(b);
  plan_lowered(b);
  prefix_families(b);
  byte_families(b);
  order_families(&b->families);
  for (const Family& f : b->families) b->removals.push_back({f.members});
  b->let_back.assign(b->all.size(), 0);
}

// The entries that stay after the first `count` removals, less those let back in;
// `index_of`, when given, receives the place of each entry of the list among them, or -1.
std::vector<Entry> kept_after(const BuildState& b, std::size_t count,
                              std::vector<int>* index_of = nullptr) {
  std::vector<char> fate(b.all.size(), 0);  // 1: left out, 2: lowered
  for (std::size_t r = 0; r < count; ++r) {
    for (int i : b.removals[r].entries) {
      char& f = fate[static_cast<std::size_t>(i)];
      if (r >= b.accepting_end && b.let_back[static_cast<std::size_t>(i)]) continue;
      if (f != 1) f = b.removals[r].lowers ? 2 : 1;
    }
  }
  std::vector<Entry> kept;
  if (index_of != nullptr) index_of->assign(b.all.size(), -1);
  for (std::size_t i = 0; i < b.all.size(); ++i) {
    if (fate[i] == 1) continue;
    if (index_of != nullptr) (*index_of)[i] = static_cast<int>(kept.size());
    kept.push_back(b.all[i]);
    if (fate[i] == 2) kept.back().case_class = CASE_LOWER;
  }
  return kept;
}

bool fits_after(const BuildState& b, const CodeTable& table, std::size_t count) {
  bool fits = false;
  const std::vector<Entry> kept = kept_after(b, count);
  best_packing(table, kept, choose_prefixes(table, kept), false, &fits);
  return fits;
}

// The fewest removals in [lo, hi] with which the rest fits, by bisection; hi must fit, and
// lo must not unless it is 0. Reports progress from `from` to `to`.
std::size_t fewest_removals(const BuildState& b, const CodeTable& table, std::size_t lo,
                            std::size_t hi, double from, double to) {
  if (lo == 0 && fits_after(b, table, 0)) return 0;
  const double span = static_cast<double>(hi - lo);
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    report(b, "blocks", from + (to - from) * (1.0 - static_cast<double>(hi - lo) / span));
    (fits_after(b, table, mid) ? hi : lo) = mid;
  }
  return hi;
}

// The families weighed again by the table trained on what stays once every removal that
// keeps each word accepted is taken, on the entries as they stand then: the codes of each
// text that stays, for each of its words that stays.
void reweigh_families(BuildState* b) {
  std::vector<int> index_of;
  const std::vector<Entry> kept = kept_after(*b, b->accepting_end, &index_of);
  std::vector<int> kept_group(kept.size(), 0);
  for (std::size_t i = 1; i < kept.size(); ++i)
    kept_group[i] = kept_group[i - 1] + (kept[i].text != kept[i - 1].text ? 1 : 0);
  const std::vector<double> cost =
      text_costs(b->table, kept, choose_prefixes(b->table, kept), kept_group);
  for (Family& f : b->families) {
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
  order_families(&b->families);
  for (std::size_t k = 0; k < b->families.size(); ++k)
    b->removals[b->accepting_end + k].entries = b->families[k].members;
}

// The fewest removals with which the rest fits. The table that decides is trained on what
// stays once every step that keeps each word accepted is taken, with exchanges weighed
// exactly; then again on what stays once the fewest families that must go are left out,
// kept when it holds more.
void fit(BuildState* b) {
  report(*b, "code table", 0.2);
  b->table = train_table(kept_after(*b, b->accepting_end), SEARCH_ROUNDS);
  reweigh_families(b);
  b->removed = fewest_removals(*b, b->table, 0, b->removals.size(), 0.3, 0.4);
  for (int pass = 0; pass < RETRAINING_PASSES; ++pass) {
    const double from = 0.4 + 0.5 * pass / RETRAINING_PASSES;
    const double to = 0.4 + 0.5 * (pass + 1) / RETRAINING_PASSES;
    report(*b, "code table", from);
    CodeTable retrained = train_table(kept_after(*b, b->removed), SEARCH_ROUNDS);
    // Words with a byte the new table has no literal for come back only at the start of a
    // block: their families go first among those left out, which leaves out the same words
    // as before.
    std::stable_partition(
        b->removals.begin() + static_cast<std::ptrdiff_t>(b->accepting_end),
        b->removals.begin() + static_cast<std::ptrdiff_t>(b->removed), [&](const Removal& r) {
          return std::any_of(r.entries.begin(), r.entries.end(), [&](int i) {
            return literal_reach(retrained, b->all[static_cast<std::size_t>(i)].text) != 0;
          });
        });
    const std::size_t again =
        fits_after(*b, retrained, b->removed)
            ? fewest_removals(*b, retrained, 0, b->removed, from, to)
            : fewest_removals(*b, retrained, b->removed, b->removals.size(), from, to);
    if (again >= b->removed) break;  // this table holds no more than the last
    b->table = std::move(retrained);
    b->removed = again;
  }
}

// Letting the words of families left out back in, one removal or one text at a time. A trial
// takes the prefix lengths chosen for the entries as they stand, and chooses again only
// around the entries let back in, whose neighbours front-code differently.
struct LetBack {
  std::vector<int> base_index;          // place of each entry among those that stay
  std::vector<int> base_prefixes;       // their prefix lengths
  std::vector<std::vector<int>> taken;  // the entries let back in, in order
  int trials = 0;
};

// Chooses the prefix lengths again around each run of entries of `trial` marked `changed`.
void choose_again_around(const CodeTable& table, const std::vector<Entry>& trial,
                         const std::vector<char>& changed, std::vector<int>* prefixes) {
  constexpr std::size_t REACH = 8;   // entries chosen again on each side of one let back
  constexpr std::size_t MARGIN = 4;  // of those, the outermost keep their length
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
    for (std::size_t j = keep_from; j < keep_to; ++j) (*prefixes)[j] = chosen[j - from];
    k = last + 1;
  }
}

// Whether the blocks still hold everything with the entries `fresh` let back in; when they
// do, the trial's prefix lengths become the base of the next.
bool fits_with_back(const BuildState& b, LetBack* lb, const std::vector<int>& fresh) {
  std::vector<int> index_of;
  const std::vector<Entry> trial = kept_after(b, b.removed, &index_of);
  std::vector<int> prefixes(trial.size(), 0);
  std::vector<char> changed(trial.size(), 0);
  for (std::size_t i = 0; i < b.all.size(); ++i) {
    if (index_of[i] >= 0 && lb->base_index[i] >= 0)
      prefixes[static_cast<std::size_t>(index_of[i])] =
          lb->base_prefixes[static_cast<std::size_t>(lb->base_index[i])];
  }
  for (int i : fresh) {
    // An entry that an earlier step leaves out, such as a word the RAM table answers
    // alone, stays out.
    const int at = index_of[static_cast<std::size_t>(i)];
    if (at >= 0) changed[static_cast<std::size_t>(at)] = 1;
  }
  choose_again_around(b.table, trial, changed, &prefixes);
  bool fits = false;
  best_packing(b.table, trial, prefixes, false, &fits);
  if (fits) {
    lb->base_index = std::move(index_of);
    lb->base_prefixes = std::move(prefixes);
  }
  return fits;
}

// Lets the entries of `members` not let back in yet back in, when they all can be coded and
// the rest still fits. A word with a byte the table has no literal for comes back only where
// a prefix can carry it.
bool try_back(BuildState* b, LetBack* lb, const std::vector<int>& members) {
  if (lb->trials == LET_BACK_TRIALS) return false;
  std::vector<int> fresh;
  for (int i : members) {
    if (b->let_back[static_cast<std::size_t>(i)] == 0) fresh.push_back(i);
  }
  const auto codable = [b](int i) {
    return codable_text(b->table, b->all[static_cast<std::size_t>(i)].text);
  };
  if (fresh.empty() || !std::all_of(fresh.begin(), fresh.end(), codable)) return false;
  for (int i : fresh) b->let_back[static_cast<std::size_t>(i)] = 1;
  ++lb->trials;
  if (fits_with_back(*b, lb, fresh)) {
    lb->taken.push_back(fresh);
    return true;
  }
  for (int i : fresh) b->let_back[static_cast<std::size_t>(i)] = 0;
  return false;
}

// The bisection leaves out whole families up to the last one that must go; the words left
// out before it may still fit one by one. Each removal is let back in whole, the most
// frequent first, and then each text of one that does not fit, while the rest still fits.
void let_words_back(BuildState* b) {
  LetBack lb;
  lb.base_prefixes = choose_prefixes(b->table, kept_after(*b, b->removed, &lb.base_index));
  for (std::size_t r = b->removed; r-- > b->accepting_end;) {
    report(*b, "blocks",
           0.9 + 0.05 * static_cast<double>(b->removed - r) /
                     static_cast<double>(b->removed - b->accepting_end));
    const std::vector<int>& members = b->removals[r].entries;
    if (try_back(b, &lb, members) || members.size() < 2) continue;
    for (std::size_t k = 0; k < members.size();) {
      std::vector<int> text{members[k]};
      const int group = b->group_of[static_cast<std::size_t>(members[k])];
      while (++k < members.size() && b->group_of[static_cast<std::size_t>(members[k])] == group)
        text.push_back(members[k]);
      try_back(b, &lb, text);
    }
  }
  // The prefix lengths chosen afresh over the whole list can pack differently: the last
  // entries let back in go out again until it fits.
  while (!lb.taken.empty() && !fits_after(*b, b->table, b->removed)) {
    for (int i : lb.taken.back()) b->let_back[static_cast<std::size_t>(i)] = 0;
    lb.taken.pop_back();
  }
}

// Packs what stays and lays the four files out, with what the build left out; false when not
// a single word fits.
bool write_files(const BuildState& b, BuildResult* result) {
  const std::vector<Entry> kept = kept_after(b, b.removed);
  bool fits = false;
  const std::vector<int> prefixes = choose_prefixes(b.table, kept);
  const Packing packing = best_packing(b.table, kept, prefixes, true, &fits);
  if (kept.empty() && b.ram.placed.empty()) return false;
  report(b, "writing", 0.95);
  result->files = lay_out(b.table, CodeParser(b.table), packing, b.ram, &result->summary);
  // Words left out: those the checker no longer accepts in the case they are written in.
  if (b.removed > 0) {
    std::vector<std::string> words;
    for (const Entry& e : b.all) words.push_back(e.written);
    const std::vector<bool> accepted = accepted_words(result->files, words);
    for (std::size_t i = 0; i < b.all.size(); ++i) {
      if (!accepted[i]) result->summary.dropped.push_back(b.all[i].written);
    }
  }
  const auto taken_between = [&b](std::size_t from, std::size_t to) {
    const std::size_t end = std::min(b.removed, to);
    return static_cast<int>(end > from ? end - from : 0);
  };
  result->summary.words_in_ram_only = taken_between(b.redundant_end, b.ram_only_end);
  result->summary.words_lowered = taken_between(b.ram_only_end, b.accepting_end);
  result->summary.entries_written = static_cast<int>(kept.size());
  return true;
}

}  // namespace

BuildResult build_dictionary(std::string_view word_list, std::string_view frequency_list,
                             const BuildOptions& options) {
  BuildResult result;
  WordList list = read_word_list(word_list);
  result.summary.words_asked = list.words;
  if (list.status != BUILD_OK) {
    result.status = list.status;
    result.message = list.message;
    return result;
  }
  result.summary.entries_asked = static_cast<int>(list.entries.size());
  BuildState b;
  b.options = &options;
  b.all = std::move(list.entries);
  b.frequency = read_frequency_list(frequency_list);
  group_texts(&b);

  report(b, "code table", 0.0);
  b.table = train_table(b.all, 0);
  // Codes each text takes in the blocks, for choosing among words of about equal frequency.
  b.all_prefixes = choose_prefixes(b.table, b.all);
  b.text_cost = text_costs(b.table, b.all, b.all_prefixes, b.group_of);

  report(b, "RAM table", 0.1);
  choose_ram_table(&b);
  plan_removals(&b);

  report(b, "blocks", 0.2);
  if (!fits_after(b, b.table, 0)) fit(&b);
  if (b.removed > b.accepting_end) let_words_back(&b);

  if (!write_files(b, &result)) {
    result.status = BUILD_CANNOT_FIT;
    result.message = build_status_text(BUILD_CANNOT_FIT);
    return result;
  }
  report(b, "done", 1.0);
  return result;
}

}  // namespace lexigard
