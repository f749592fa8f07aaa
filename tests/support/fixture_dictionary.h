// Small data files made by hand for tests: literal codes, front-coded entries, chosen keys.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"

namespace lexigard::testing {

using Bytes = std::vector<std::uint8_t>;

struct FixtureEntry {
  std::string text;  // lower-case text of the entry
  int case_class;    // CASE_LOWER .. CASE_MIXED
};

// The four files of a dictionary, as bytes.
struct FixtureFiles {
  Bytes bisrch;  // key text
  Bytes comp;    // pair_left then pair_right
  Bytes ram;     // RAM table
  Bytes disk;    // blocks
};

// Packs 10-bit codes most significant bit first, as a block's code stream.
inline Bytes pack_codes(const std::vector<std::uint16_t>& codes) {
  Bytes out;
  unsigned bits = 0;
  int have = 0;
  for (std::uint16_t c : codes) {
    bits = (bits << 10) | (c & 0x3FFu);
    have += 10;
    while (have >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits >> (have - 8)));
      have -= 8;
      bits &= (1u << have) - 1;
    }
  }
  if (have > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - have)));
  return out;
}

// Front-codes entries against the text before the first (the block's key).
inline Bytes front_code(const std::string& key, const std::vector<FixtureEntry>& entries) {
  Bytes out;
  std::string before = key;
  for (const auto& e : entries) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < e.text.size() && prefix < 31 &&
           before[prefix] == e.text[prefix]) {
      ++prefix;
    }
    out.push_back(static_cast<std::uint8_t>(prefix | (static_cast<unsigned>(e.case_class) << 5)));
    for (std::size_t i = prefix; i < e.text.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(e.text[i]));
    }
    out.push_back(0);
    before = e.text;
  }
  return out;
}

// A block: big-endian byte_count and the codes.
inline Bytes make_block(std::uint16_t byte_count, const std::vector<std::uint16_t>& codes) {
  Bytes block(BLOCK_SIZE, 0);
  encode_be16(block.data(), byte_count);
  Bytes stream = pack_codes(codes);
  std::copy_n(stream.begin(), std::min<std::size_t>(stream.size(), 510), block.begin() + 2);
  return block;
}

// A code table in which codes 0 to 255 are the literals of their own byte and every further
// code the literal of byte 0, with `pairs` (code -> left, right) laid over it.
inline Bytes make_code_table(const std::map<int, std::pair<int, int>>& pairs = {}) {
  Bytes comp(4096, 0);
  for (int x = 0; x < CODE_COUNT; ++x) {
    encode_le16(&comp[static_cast<std::size_t>(2 * x)],
                static_cast<std::uint16_t>(x < 256 ? x : 0));
    encode_le16(&comp[static_cast<std::size_t>(2048 + 2 * x)], LITERAL_MARK);
  }
  for (const auto& [x, halves] : pairs) {
    encode_le16(&comp[static_cast<std::size_t>(2 * x)], static_cast<std::uint16_t>(halves.first));
    encode_le16(&comp[static_cast<std::size_t>(2048 + 2 * x)],
                static_cast<std::uint16_t>(halves.second));
  }
  return comp;
}

// The key text of `keys` (fewer than 235 are padded with keys after them, "~~0", "~~1", ...,
// which sort after every word of lower-case letters).
inline Bytes make_key_text(std::vector<std::string> keys) {
  for (int k = static_cast<int>(keys.size()); k < KEY_COUNT; ++k) {
    char pad[16];
    std::snprintf(pad, sizeof pad, "~~%03d", k);
    keys.push_back(pad);
  }
  Bytes text;
  for (const auto& k : keys) {
    text.insert(text.end(), k.begin(), k.end());
    text.push_back(0);
  }
  text.resize(KEY_TEXT_SIZE, 0);
  return text;
}

// A dictionary of literal codes whose block k holds blocks[k], front-coded against keys[k].
// Blocks beyond those given hold no entry: byte_count 0, and their one code is a header.
inline FixtureFiles make_fixture(const std::vector<std::string>& keys,
                                 const std::vector<std::vector<FixtureEntry>>& blocks) {
  FixtureFiles f;
  f.bisrch = make_key_text(keys);
  f.comp = make_code_table();
  f.ram.assign(RAM_TABLE_BYTES, 0);
  for (int k = 0; k < KEY_COUNT; ++k) {
    Bytes block(BLOCK_SIZE, 0);
    if (k < static_cast<int>(blocks.size())) {
      const std::string key =
          k < static_cast<int>(keys.size()) ? keys[static_cast<std::size_t>(k)] : "";
      const Bytes decoded = front_code(key, blocks[static_cast<std::size_t>(k)]);
      std::vector<std::uint16_t> codes(decoded.begin(), decoded.end());
      block = make_block(static_cast<std::uint16_t>(decoded.size()), codes);
    }
    f.disk.insert(f.disk.end(), block.begin(), block.end());
  }
  return f;
}

// Puts a word's RAM-table entry into its first probe slot.
inline void put_in_ram_table(FixtureFiles* f, const char* word, int case_bit, int probe = 0) {
  std::uint16_t signature = 0;
  std::uint16_t position = 0;
  hash_word(word, &signature, &position);
  unsigned slot = position & 0xFFFu;
  if (probe == 1) slot = (slot + (signature & 0xFu) + 3) & 0xFFFu;
  encode_le16(&f->ram[2 * slot],
              static_cast<std::uint16_t>((signature & 0x7FFF) | (case_bit << 15)));
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void write_fixture(const std::filesystem::path& dir, const FixtureFiles& f) {
  write_file(dir / "bisrch.dat", f.bisrch);
  write_file(dir / "comp.dat", f.comp);
  write_file(dir / "ram.tab", f.ram);
  write_file(dir / "disk.tab", f.disk);
}

// Serves the four files from memory to load_dictionary; a name missing from the map cannot
// be opened.
struct MemoryFiles {
  std::map<std::string, Bytes> files;
};

inline std::FILE* open_memory_file(const char* name, void* context) {
  auto* m = static_cast<MemoryFiles*>(context);
  auto it = m->files.find(name);
  if (it == m->files.end()) return nullptr;
  if (it->second.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(it->second.data(), it->second.size(), "rb");
}

inline MemoryFiles memory_files(const FixtureFiles& f) {
  return MemoryFiles{
      {{"bisrch.dat", f.bisrch}, {"comp.dat", f.comp}, {"ram.tab", f.ram}, {"disk.tab", f.disk}}};
}

// The texts of every complete entry of every block, read the straightforward way from the
// decoded bytes of each block's codes.
inline std::set<std::string> entry_texts(const Dictionary* d) {
  std::set<std::string> texts;
  for (int k = 0; k < KEY_COUNT; ++k) {
    const std::uint8_t* block = d->disk_image + k * BLOCK_SIZE;
    std::string text = d->keys[static_cast<std::size_t>(k)];
    std::string decoded;
    for (int j = 0; j < MAX_CODES; ++j) {
      const int bit = j * CODE_BITS;
      const unsigned pair = (block[2 + bit / 8] << 8) | block[3 + bit / 8];
      std::vector<unsigned> stack{(pair >> (6 - bit % 8)) & 0x3FF};
      while (!stack.empty() && decoded.size() < 4096) {
        const unsigned c = stack.back();
        stack.pop_back();
        if (d->pair_right[c] == LITERAL_MARK) {
          decoded.push_back(static_cast<char>(d->pair_left[c] & 0xFF));
        } else if (d->pair_left[c] < CODE_COUNT && d->pair_right[c] < CODE_COUNT) {
          stack.push_back(d->pair_right[c]);
          stack.push_back(d->pair_left[c]);
        }
      }
    }
    std::size_t at = 0;
    while (at < decoded.size()) {
      const std::size_t nul = decoded.find('\0', at + 1);
      if (nul == std::string::npos) break;
      const std::size_t prefix = static_cast<std::uint8_t>(decoded[at]) & 0x1F;
      text = text.substr(0, std::min(prefix, text.size())) + decoded.substr(at + 1, nul - at - 1);
      if (!text.empty() && text.size() <= 41) texts.insert(text);
      at = nul + 1;
    }
  }
  return texts;
}

// The small dictionary of the front ends' tests: it knows and, e.g. (with its stop), end, hello,
// known, NASA in capitals, or, Paris capitalised, well and world.
inline FixtureFiles small_dictionary() {
  return make_fixture({"", "a", "e", "h", "k", "n", "o", "p", "w"},
                      {{},
                       {{"and", CASE_LOWER}},
                       {{"e.g.", CASE_LOWER}, {"end", CASE_LOWER}},
                       {{"hello", CASE_LOWER}},
                       {{"known", CASE_LOWER}},
                       {{"nasa", CASE_UPPER}},
                       {{"or", CASE_LOWER}},
                       {{"paris", CASE_CAPITAL}},
                       {{"well", CASE_LOWER}, {"world", CASE_LOWER}}});
}

// The bundled dictionary, built beside the test binary.
inline std::filesystem::path bundled_dictionary() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "en_US";
}

inline MemoryFiles read_files(const std::filesystem::path& dir) {
  MemoryFiles m;
  for (const char* name : {"bisrch.dat", "comp.dat", "ram.tab", "disk.tab"}) {
    std::FILE* f = std::fopen((dir / name).c_str(), "rb");
    if (f == nullptr) continue;
    Bytes bytes;
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    m.files[name] = bytes;
  }
  return m;
}

}  // namespace lexigard::testing
