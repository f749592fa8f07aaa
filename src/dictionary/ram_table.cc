// Hashes a word and looks it up in the RAM table.
//
// Reads the table whose words and slots src/builder/ram_select.cc chooses.
#include "dictionary/dictionary.h"
#include "dictionary/hashed_lookups.h"

namespace lexigard {

void hash_word(const char* word, std::uint16_t* signature, std::uint16_t* position) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  unsigned pos = w[0];
  unsigned sig = w[0];
  if (w[0] != 0) {
    for (++w; *w != 0; ++w) {
      // Position times 256 modulo 32749, without the multiply overflowing: 128 * 256 is
      // 32768, which is 19 more than the modulus. The signature takes raw before reduction.
      const unsigned raw = (pos & 0x7F) * 256 + (pos >> 7) * 19 + *w;
      sig ^= raw;
      pos = raw >= HASH_MODULUS ? raw - HASH_MODULUS : raw;
    }
  }
  *signature = static_cast<std::uint16_t>(sig);
  *position = static_cast<std::uint16_t>(pos);
}

int lookup_ram_table_hashed(WordHash hash, Dictionary* dictionary) {
  const unsigned signature = hash.signature;
  // An entry whose low 15 bits are 0 marks an empty slot, so signature 0 is never looked up.
  if (signature == 0) return 0;
  const unsigned first = ram_first_slot(hash.position);
  const unsigned second = ram_second_slot(first, signature);
  // Both slots are read at once; the first one holding the signature answers.
  const std::uint16_t a = dictionary->ram_table[first];
  const std::uint16_t b = dictionary->ram_table[second];
  const bool in_first = (a & 0x7FFFu) == signature;
  const bool in_second = (b & 0x7FFFu) == signature;
  if (!(in_first || in_second)) return 0;
  dictionary->found_case = static_cast<std::int16_t>((in_first ? a : b) >> 15);
  return 1;
}

int lookup_ram_table(const char* word, Dictionary* dictionary) {
  WordHash hash{};
  hash_word(word, &hash.signature, &hash.position);
  return lookup_ram_table_hashed(hash, dictionary);
}

}  // namespace lexigard
