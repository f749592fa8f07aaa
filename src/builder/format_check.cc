// Reads a dictionary back from its four files and checks every rule of the format.
#include "builder/format_check.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "builder/word_list.h"
#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

constexpr std::size_t FAULT_LIMIT = 100;  // faults listed before the rest are only counted

// Writes into a vector owned by the caller, which must outlive this object. The limit is judged by
// that vector's size, so a second Faults over the same report, as check_accepted_words makes,
// carries on from the lines already there.
class Faults {
 public:
  explicit Faults(std::vector<std::string>* out) : out_(out) {}
  // Calls 1 to 100 store their line and call 101 stores the closing note, which brings the size to
  // 101. Later calls then match neither branch and leave the list as it is.
  void add(const std::string& line) {
    if (out_->size() < FAULT_LIMIT) {
      out_->push_back(line);
    } else if (out_->size() == FAULT_LIMIT) {
      out_->push_back("further faults not listed");
    }
  }
  bool any() const { return !out_->empty(); }

 private:
  std::vector<std::string>* out_;
};

// The bytes each code stands for, once the table is known to be sound.
struct Codes {
  // For a pair, the codes of its two halves. For a literal, right holds LITERAL_MARK and the low
  // eight bits of left are the byte itself.
  std::array<std::uint16_t, CODE_COUNT> left{};
  std::array<std::uint16_t, CODE_COUNT> right{};
  // Indexed by code and filled by check_code_table. Complete only if that function returned true,
  // which is why check_format decodes no block otherwise.
  std::vector<std::string> expansion;
};

// Works in three passes: halves in range, then cycles while the expansions are built, then nesting
// depth. Each pass relies on the one before it. `comp` must already be known to hold both tables,
// since the reads below are not bounded.
bool check_code_table(const std::vector<std::uint8_t>& comp, Codes* codes, Faults* faults) {
  for (int x = 0; x < CODE_COUNT; ++x) {
    // All left halves come first, then all right halves from PAIR_TABLE_BYTES on, both
    // little-endian.
    codes->left[static_cast<std::size_t>(x)] = decode_le16(&comp[static_cast<std::size_t>(2 * x)]);
    codes->right[static_cast<std::size_t>(x)] =
        decode_le16(&comp[static_cast<std::size_t>(PAIR_TABLE_BYTES + 2 * x)]);
  }
  bool sound = true;
  for (int x = 0; x < CODE_COUNT; ++x) {
    const auto l = codes->left[static_cast<std::size_t>(x)];
    const auto r = codes->right[static_cast<std::size_t>(x)];
    // A literal's left half is exempt because only its low byte is used. For pairs this has to
    // come before the walk below, which uses the halves as indexes into its arrays.
    if (r != LITERAL_MARK && (l >= CODE_COUNT || r >= CODE_COUNT)) {
      faults->add("comp.dat: code " + std::to_string(x) + " is a pair with a half (" +
                  std::to_string(l) + ", " + std::to_string(r) + ") beyond the 1024 codes");
      sound = false;
    }
  }
  if (!sound) return false;
  // Depth-first over the pairs: a code met again while it is being expanded is a cycle.
  enum : char { NEW, OPEN, DONE };
  // NEW has not been expanded, OPEN is a pair on the stack waiting for its halves, DONE has its
  // expansion and depth filled in.
  std::vector<char> state(CODE_COUNT, NEW);
  std::vector<int> pending(CODE_COUNT, 0);  // right halves waiting at once in its expansion
  codes->expansion.assign(CODE_COUNT, std::string());
  for (int root = 0; root < CODE_COUNT; ++root) {
    if (state[static_cast<std::size_t>(root)] != NEW) continue;
    // The walk keeps its own stack instead of recursing, so a chain of pairs as long as the whole
    // table does not deepen the call stack.
    std::vector<int> stack{root};
    while (!stack.empty() && sound) {
      const int x = stack.back();
      const auto ux = static_cast<std::size_t>(x);
      if (state[ux] == DONE) {  // pushed twice before it was reached
        stack.pop_back();
        continue;
      }
      if (codes->right[ux] == LITERAL_MARK) {
        codes->expansion[ux] = std::string(1, static_cast<char>(codes->left[ux] & 0xFF));
        state[ux] = DONE;
        stack.pop_back();
        continue;
      }
      const auto l = codes->left[ux];
      const auto r = codes->right[ux];
      // A pair is seen at least twice: first to open it and push its halves, then again once both
      // are DONE. It is marked before its halves are examined, so a pair that names itself, such
      // as code 5 = (5, 9), is caught as a cycle.
      if (state[ux] == NEW) state[ux] = OPEN;
      bool waiting = false;
      for (std::uint16_t half : {l, r}) {
        if (state[half] == OPEN) {
          faults->add("comp.dat: code " + std::to_string(x) +
                      " takes part in a cycle of pairs, so it stands for no finite text");
          sound = false;
          break;
        }
        if (state[half] == NEW) {
          stack.push_back(half);
          waiting = true;
        }
      }
      if (!sound || waiting) continue;
      // While the left half is expanded the right one waits, hence the added 1; by the time the
      // right half is expanded, nothing of this pair waits. A pair of two literals gives max(0 +
      // 1, 0) = 1. With that pair as the left half of another the result is 2, as the right half
      // it stays 1.
      pending[ux] = std::max(pending[l] + 1, pending[r]);
      codes->expansion[ux] = codes->expansion[l] + codes->expansion[r];
      // Each level of pairs can double the length, so uncut text could grow exponentially. A
      // block's count is a signed 16-bit number, at most 32767, so its counted bytes never need
      // more than this. Cutting a half first does not alter the leading bytes of the whole.
      if (codes->expansion[ux].size() > 0x7FFF) codes->expansion[ux].resize(0x7FFF);
      state[ux] = DONE;
      stack.pop_back();
    }
    if (!sound) return false;
  }
  for (int x = 0; x < CODE_COUNT; ++x) {
    // Looks at every code, so all that nest too deep are reported rather than just the first.
    if (pending[static_cast<std::size_t>(x)] > PENDING_LIMIT) {
      faults->add("comp.dat: code " + std::to_string(x) + " nests " +
                  std::to_string(pending[static_cast<std::size_t>(x)]) +
                  " right halves deep, more than the 99 the search can hold");
      sound = false;
    }
  }
  return sound;
}

// Reads 10-bit codes of a block, most significant bit first; past byte 511 bits read as 0.
struct CodeStream {
  // Not owned; must point to BLOCK_SIZE readable bytes.
  const std::uint8_t* block;
  int bit = BLOCK_HEADER * 8;
  // The first code takes all eight bits of the byte after the header and the top two of the next
  // byte, and the second code starts at that byte's third bit. Ten bits give at most 1023, so the
  // result is always a valid index into the code table.
  std::uint16_t next() {
    unsigned c = 0;
    for (int i = 0; i < CODE_BITS; ++i, ++bit) {
      const int byte = bit / 8;
      const unsigned b = byte < BLOCK_SIZE ? (block[byte] >> (7 - bit % 8)) & 1u : 0u;
      c = (c << 1) | b;
    }
    return static_cast<std::uint16_t>(c);
  }
};

// Decodes the counted bytes into one string, then walks it as entries: a header byte, the
// characters that follow the shared prefix, and a NUL. A fault that leaves an entry's text unknown
// or too long ends the walk, since the next entry builds on it; other faults are noted and the
// walk goes on. Needs expansions from a successful check_code_table and all KEY_COUNT keys.
void check_block(int k, const std::uint8_t* block, const Codes& codes,
                 const std::vector<std::string>& keys, CheckReport* report, Faults* faults) {
  const std::string where = "disk.tab block " + std::to_string(k) + ": ";
  // Big-endian, unlike the tables of comp.dat. A negative count leaves this block's entry in
  // codes_per_block at 0.
  const auto byte_count = static_cast<std::int16_t>(decode_be16(block));
  if (byte_count < 0) {
    faults->add(where + "its count of decoded bytes, " + std::to_string(byte_count) +
                ", is negative");
    return;
  }
  // The decoded bytes as the search sees them: the counted bytes, then the code after them.
  CodeStream stream{block};
  std::string counted;
  std::string after;
  int used = 0;
  // Every expansion has at least one byte, so this ends even when the codes run past the block and
  // read as zeros. The last expansion is cut to the count: with 8 of 10 bytes decoded, a four-byte
  // expansion adds just its first two.
  while (static_cast<int>(counted.size()) < byte_count) {
    const std::string& e = codes.expansion[stream.next()];
    ++used;
    counted += e.substr(0, static_cast<std::size_t>(byte_count) - counted.size());
  }
  after = codes.expansion[stream.next()];
  if (used > MAX_CODES) {
    faults->add(where + "its count of decoded bytes, " + std::to_string(byte_count) + ", needs " +
                std::to_string(used) + " codes, more than the block's 408");
  }
  report->codes_per_block[static_cast<std::size_t>(k)] = used;

  // The first entry takes its prefix from the block's key, later ones from the entry before. After
  // "apple", a prefix of 3 and the characters "ly" give "apply".
  std::string before = keys[static_cast<std::size_t>(k)];
  if (before.size() > static_cast<std::size_t>(MAX_TEXT)) before.resize(MAX_TEXT);
  int previous_class = -1;
  std::string previous_text;
  int index = 0;
  std::size_t pos = 0;
  while (pos < counted.size()) {
    const auto header = static_cast<unsigned char>(counted[pos]);
    // The search starts after the header, because a header byte can itself be zero: no shared
    // prefix and class lower.
    const std::size_t nul = counted.find('\0', pos + 1);
    const std::string at = where + "entry " + std::to_string(index) + ": ";
    if (nul == std::string::npos) {
      faults->add(where + "its counted bytes end inside entry " + std::to_string(index) +
                  ", so its count of decoded bytes is wrong");
      break;
    }
    const std::size_t prefix = header & MAX_PREFIX;
    // Bits 5 and 6 of the header: 0x43 shifted right by 5 is 2, which case_class_name calls upper.
    const int case_class = (header >> 5) & 3;
    if (prefix > before.size()) {
      faults->add(at + "takes " + std::to_string(prefix) + " characters from " +
                  printable(before, QUOTED) + ", which has only " + std::to_string(before.size()));
      break;
    }
    std::string text = before.substr(0, prefix) + counted.substr(pos + 1, nul - pos - 1);
    if (text.size() > static_cast<std::size_t>(MAX_TEXT)) {
      faults->add(at + printable(text.substr(0, 50), QUOTED) + "... is longer than 41 characters");
      break;
    }
    for (unsigned char c : text) {
      // Case is kept in the class, not in the text. The break leaves only this letter loop, so an
      // entry is reported once and the walk continues.
      if (c >= 'A' && c <= 'Z') {
        faults->add(at + printable(text, QUOTED) +
                    " holds a capital letter, so no word can ever match it");
        break;
      }
    }
    if (text.empty()) faults->add(at + "has an empty text");
    if (index > 0 &&
        (text < previous_text || (text == previous_text && case_class <= previous_class))) {
      // Order is by text, then by class, and strictly rising: "polish" as lower (0) may be
      // followed by "polish" as capital (1), but not by the same class again.
      faults->add(at + printable(text, QUOTED) + " (class " + std::to_string(case_class) +
                  ") does not sort after the entry before it, " + printable(previous_text, QUOTED) +
                  " (class " + std::to_string(previous_class) + ")");
    }
    // Only the first entry is compared, as the order check covers those after it. Block 0 is
    // exempt, so its entries may sort before its key.
    if (index == 0 && k > 0 && text < keys[static_cast<std::size_t>(k)]) {
      faults->add(at + printable(text, QUOTED) + " sorts before the block's key " +
                  printable(keys[static_cast<std::size_t>(k)], QUOTED) +
                  ", so no search reaches it");
    }
    // An entry equal to its own block's key is allowed, but one equal to the next key belongs to
    // the next block. The last block has no upper bound.
    if (k + 1 < KEY_COUNT && text >= keys[static_cast<std::size_t>(k) + 1]) {
      faults->add(at + printable(text, QUOTED) + " does not sort before the next block's key " +
                  printable(keys[static_cast<std::size_t>(k) + 1], QUOTED) +
                  ", so no search reaches it");
    }
    // Entries with an order, case or key fault are recorded too, so that dump can still list them.
    report->entries.push_back({text, case_class, k});
    previous_text = text;
    previous_class = case_class;
    before = text;
    pos = nul + 1;
    ++index;
  }
  // The search expands one more code after the counted bytes; an entry it completed would be
  // compared with the word as if it were stored.
  if (after.size() >= 2 && after.find('\0', 1) != std::string::npos) {
    faults->add(where +
                "the code read after its counted bytes completes an entry, which the "
                "search would compare with the word as if it were stored");
  }
}

}  // namespace

// The order of the names is that of the two-bit class in an entry's header. The strings are
// static, so callers need not copy them.
const char* case_class_name(int case_class) {
  static constexpr std::array<const char*, 4> NAMES = {"lower", "capital", "upper", "mixed"};
  return case_class >= 0 && case_class < 4 ? NAMES[static_cast<std::size_t>(case_class)] : "?";
}

// Goes from sizes to keys, code table, blocks and RAM table, and returns early with what it has
// found when a later stage would read out of bounds or could not decode. Keys that are too long or
// out of order are reported without stopping the check.
CheckReport check_format(const DictionaryFiles& files) {
  CheckReport report;
  Faults faults(&report.faults);
  // Done before the first return, so the vector has one element per block even in a report that
  // ends early.
  report.codes_per_block.assign(KEY_COUNT, 0);
  struct Size {
    const char* name;
    std::size_t have;
    std::size_t need;
  };
  for (const Size& s : {Size{DATA_FILE_NAMES[FILE_BISRCH], files.bisrch.size(), KEY_TEXT_SIZE},
                        Size{DATA_FILE_NAMES[FILE_COMP], files.comp.size(), 2 * PAIR_TABLE_BYTES},
                        Size{DATA_FILE_NAMES[FILE_RAM], files.ram.size(), RAM_TABLE_BYTES},
                        Size{DATA_FILE_NAMES[FILE_DISK], files.disk.size(), DISK_SIZE}}) {
    // Only short files are faults here. A longer one passes and its extra bytes are not read;
    // check_files in the command line tool reports it.
    if (s.have < s.need) {
      faults.add(std::string(s.name) + ": " + std::to_string(s.have) + " bytes, fewer than the " +
                 std::to_string(s.need) + " it must hold");
    }
  }
  // Waits until all four sizes are compared, so each short file is named. Past this point the
  // fixed offsets used below lie inside their files.
  if (faults.any()) return report;

  // Keys. bisrch.dat is read as text, so a carriage return or Ctrl-Z would shift or cut it.
  std::vector<std::string> keys;
  // Start of the next key within the key text.
  std::size_t p = 0;
  for (std::size_t i = 0; i < KEY_TEXT_SIZE; ++i) {
    const std::uint8_t b = files.bisrch[i];
    if (b == CARRIAGE_RETURN || b == END_OF_TEXT) {
      faults.add("bisrch.dat: byte " + std::to_string(i) +
                 (b == CARRIAGE_RETURN ? " is a carriage return, which reading drops"
                                       : " is a Ctrl-Z, at which reading stops"));
      return report;
    }
  }
  for (int k = 0; k < KEY_COUNT; ++k) {
    const void* nul = std::memchr(&files.bisrch[p], 0, KEY_TEXT_SIZE - p);
    if (nul == nullptr) {
      faults.add("bisrch.dat: the 2460 bytes of key text end inside key " + std::to_string(k) +
                 "; they must hold 235 keys, each ended by a NUL");
      return report;
    }
    const auto end =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - files.bisrch.data());
    keys.emplace_back(reinterpret_cast<const char*>(&files.bisrch[p]), end - p);
    // Steps over the NUL, which is not part of the stored key.
    p = end + 1;
    if (keys.back().size() > static_cast<std::size_t>(MAX_TEXT)) {
      faults.add("bisrch.dat: key " + std::to_string(k) + " has " +
                 std::to_string(keys.back().size()) + " characters, more than 41");
    }
    // Equal keys are a fault too: keys must rise strictly, since each block covers the texts from
    // its own key up to, but not including, the next.
    if (k > 0 && keys[static_cast<std::size_t>(k) - 1] >= keys.back()) {
      faults.add("bisrch.dat: key " + std::to_string(k) + " " + printable(keys.back(), QUOTED) +
                 " does not sort after key " + std::to_string(k - 1) + " " +
                 printable(keys[static_cast<std::size_t>(k) - 1], QUOTED));
    }
  }

  Codes codes;
  if (!check_code_table(files.comp, &codes, &faults)) return report;
  for (int k = 0; k < KEY_COUNT; ++k) {
    check_block(k, &files.disk[static_cast<std::size_t>(k) * BLOCK_SIZE], codes, keys, &report,
                &faults);
  }
  for (int s = 0; s < RAM_SLOTS; ++s) {
    // The top bit is masked off, so a slot with nothing but that bit set counts as empty. This
    // stage only counts and adds no faults.
    if ((decode_le16(&files.ram[static_cast<std::size_t>(2 * s)]) & 0x7FFF) != 0)
      ++report.ram_slots_filled;
  }
  return report;
}

namespace {

// Loads the files as the checker does, from memory; nullptr with *status on failure.
Dictionary* load_from_memory(const DictionaryFiles& files, LoadStatus* status) {
  struct Named {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
  };
  // The opener below captures nothing and reaches the files through this static table. It is per
  // thread, so loads on different threads do not mix, and it is refilled on each call because the
  // pointers of an earlier one may be stale.
  static thread_local std::array<Named, 4> by_name;
  by_name = {Named{DATA_FILE_NAMES[FILE_BISRCH], &files.bisrch},
             Named{DATA_FILE_NAMES[FILE_COMP], &files.comp},
             Named{DATA_FILE_NAMES[FILE_RAM], &files.ram},
             Named{DATA_FILE_NAMES[FILE_DISK], &files.disk}};
  auto open = [](const char* name, void*) -> std::FILE* {
    for (const Named& n : by_name) {
      // An empty file is reported to the loader as one that cannot be opened.
      if (std::strcmp(n.name, name) == 0 && !n.bytes->empty()) {
        // fmemopen takes a non-const buffer, but the "rb" mode only reads it. The stream uses the
        // vector's own bytes, so `files` must stay alive and unchanged while it is open.
        return fmemopen(const_cast<std::uint8_t*>(n.bytes->data()), n.bytes->size(), "rb");
      }
    }
    return nullptr;
  };
  Dictionary* d = nullptr;
  *status = load_dictionary(&d, open, nullptr);
  // From here the caller owns the dictionary and must pass it to release_dictionary.
  if (*status == LOAD_OK) return d;
  release_dictionary(d);
  return nullptr;
}

// The verdict on one word alone. The recent-word cache answers with the case class that an
// earlier word left behind, so that a word found after another may be told it is known only
// in another case (which the checker accepts too); emptying it judges the word by the files.
int verify_alone(const char* word, Dictionary* d) {
  d->cache.fill(CACHE_EMPTY);
  return verify_word(word, d);
}

}  // namespace

// Element i of the result belongs to words[i]. A word known only in another case counts as not
// accepted. If the dictionary cannot be loaded every element is false, which the caller cannot
// tell from a dictionary that rejects all the words.
std::vector<bool> accepted_words(const DictionaryFiles& files,
                                 const std::vector<std::string>& words) {
  std::vector<bool> accepted(words.size(), false);
  LoadStatus status = LOAD_OK;
  Dictionary* d = load_from_memory(files, &status);
  if (d == nullptr) return accepted;
  for (std::size_t i = 0; i < words.size(); ++i) {
    accepted[i] = verify_alone(words[i].c_str(), d) == VERIFY_OK;
  }
  release_dictionary(d);
  return accepted;
}

// Adds to the faults already in `report`. A word list that cannot be parsed or a dictionary that
// cannot be loaded is recorded as a fault as well, so verify then ends with DICT_FAULTS, not
// DICT_TROUBLE.
void check_accepted_words(const DictionaryFiles& files, std::string_view word_list,
                          std::string_view except, CheckReport* report) {
  Faults faults(&report->faults);
  const WordList list = read_word_list(word_list);
  if (list.status != BUILD_OK) {
    faults.add("word list: " + list.message);
    return;
  }
  LoadStatus status = LOAD_OK;
  Dictionary* d = load_from_memory(files, &status);
  if (d == nullptr) {
    const char* message = load_message(status);
    std::string line = message != nullptr ? message : "";
    // Each fault is printed on a line of its own, so a line end carried by the loader's message is
    // dropped.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    faults.add("the checker cannot load the dictionary: " + line);
    return;
  }
  // Holds the lines of `except` as they stand. They are matched with the written form of a word
  // exactly, so "English" does not excuse "english".
  std::set<std::string> excused;
  for (std::size_t start = 0; start < except.size();) {
    std::size_t end = except.find('\n', start);
    // The last line may lack a newline. For "cat\ndog" the second line runs from 4 to the size, 7;
    // start then becomes 8 and the loop ends.
    if (end == std::string_view::npos) end = except.size();
    std::string_view w = except.substr(start, end - start);
    // Without this, a word from a file with CRLF line ends would keep its carriage return and
    // match nothing.
    if (!w.empty() && w.back() == '\r') w.remove_suffix(1);
    excused.emplace(w);
    start = end + 1;
  }
  for (const Entry& e : list.entries) {
    if (excused.count(e.written) != 0) continue;
    const int verdict = verify_alone(e.written.c_str(), d);
    if (verdict != VERIFY_OK) {
      faults.add(
          "word list line " + std::to_string(e.line) + ": " + printable(e.written, QUOTED) +
          (verdict == VERIFY_BAD_CASE ? " is known only in another case" : " is not accepted"));
    }
  }
  release_dictionary(d);
}

}  // namespace lexigard
