// Checks of hand-damaged files: each kind of damage is reported with its place.
#include "builder_helpers.h"

namespace lexigard {
namespace {

using testing::Bytes;
using testing::FixtureEntry;

// Runs the format checker over small hand-made dictionaries and compares the faults it reports
// with the expected text. The sound dictionary is first shown to have no fault, so that a fault
// found after damage comes from the damage. Each damage case then changes bytes in place or
// replaces the fixture, and the result is converted to the builder's file type for check_format().
// A last test builds a real dictionary and checks which words of a list it accepts.
DictionaryFiles from_fixture(const testing::FixtureFiles& f) {
  return DictionaryFiles{f.bisrch, f.comp, f.ram, f.disk};
}

// One fault a line, so an empty string means that nothing was reported.
std::string all_faults(const CheckReport& r) {
  std::string s;
  for (const auto& f : r.faults) s += f + "\n";
  return s;
}

// A sound hand-made dictionary: block 0 below key "m", block 1 from "m" on.
testing::FixtureFiles sound_fixture() {
  // Damage cases below rely on this layout. Key 0 is empty, so bisrch.dat has its NUL at byte 0,
  // "m" at byte 1, a NUL at byte 2 and key 2 from byte 3; other keys here would move those
  // offsets.
  return testing::make_fixture(
      {"", "m"}, {{{"cab", 0}, {"cabin", 0}, {"cable", 1}}, {{"m", 0}, {"mo", 0}, {"moo", 2}}});
}

TEST(FormatCheck, SoundFilesHaveNoFault) {
  const CheckReport r = check_format(from_fixture(sound_fixture()));
  EXPECT_EQ(all_faults(r), "");
  ASSERT_EQ(r.entries.size(), 6u);
  EXPECT_EQ(r.entries[2].text, "cable");
  // The 1 given with "cable" in the fixture is its case class, and the text itself stays in lower
  // case.
  EXPECT_EQ(r.entries[2].case_class, CASE_CAPITAL);
  EXPECT_EQ(r.entries[5].block, 1);
}

TEST(FormatCheck, EachKindOfDamage) {
  static const struct {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so a case can use only the
    // fixture it is handed.
    void (*damage)(testing::FixtureFiles*);
    const char* fault;
  } cases[] = {
      {"short file", [](testing::FixtureFiles* f) { f->ram.resize(8191); },
       "ram.tab: 8191 bytes, fewer than the 8192"},
      {"carriage return in keys", [](testing::FixtureFiles* f) { f->bisrch[1] = 0x0D; },
       "bisrch.dat: byte 1 is a carriage return"},
      {"fewer than 235 keys",
       [](testing::FixtureFiles* f) { std::fill(f->bisrch.begin(), f->bisrch.end(), 'a'); },
       "end inside key 0"},
      {"keys out of order", [](testing::FixtureFiles* f) { f->bisrch[1] = '\xFF'; },
       "key 2 \"~~002\" does not sort after key 1 \"\\xFF\""},
      {"quotes in a key shown escaped",
       [](testing::FixtureFiles* f) {
         // Bytes 3 and 4 are the first two characters of key 2, "~~002". A double quote is 0x22
         // and sorts before "m", so the key is out of order and the message has to show both
         // characters escaped.
         f->bisrch[3] = '"';
         f->bisrch[4] = '\\';
       },
       "key 2 \"\\x22\\x5C002\" does not sort after key 1 \"m\""},
      {"key too long",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", std::string(42, 'm')}, {});
       },
       "key 1 has 42 characters, more than 41"},
      {"half out of range",
       [](testing::FixtureFiles* f) { encode_le16(&f->comp[2048 + 2 * 300], 2000); },
       "code 300 is a pair with a half"},
      {"cycle",
       [](testing::FixtureFiles* f) {
         // Left halves start at byte 0 of comp.dat and right halves at byte 2048, two bytes a
         // code. Codes 300 and 301 become each other's left half, so expanding either would never
         // end.
         encode_le16(&f->comp[2 * 300], 301);
         encode_le16(&f->comp[2048 + 2 * 300], 97);
         encode_le16(&f->comp[2 * 301], 300);
         encode_le16(&f->comp[2048 + 2 * 301], 97);
       },
       "cycle of pairs"},
      {"nesting too deep",
       [](testing::FixtureFiles* f) {
         // Each code takes the one before it as its left half. Expanding 399 walks down to 300 and
         // leaves one right half waiting at each of the 100 codes.
         for (int x = 300; x < 400; ++x) {
           encode_le16(&f->comp[2 * static_cast<std::size_t>(x)],
                       static_cast<std::uint16_t>(x == 300 ? 97 : x - 1));
           encode_le16(&f->comp[2048 + 2 * static_cast<std::size_t>(x)], 98);
         }
       },
       "code 399 nests 100 right halves deep"},
      {"count beyond the codes", [](testing::FixtureFiles* f) { encode_be16(&f->disk[0], 600); },
       "needs 600 codes, more than the block's 408"},
      {"negative count", [](testing::FixtureFiles* f) { encode_be16(&f->disk[0], 0x8001); },
       "disk.tab block 0: its count of decoded bytes, -32767, is negative"},
      {"count ends inside an entry",
       [](testing::FixtureFiles* f) { encode_be16(&f->disk[0], decode_be16(&f->disk[0]) - 1); },
       "block 0: its counted bytes end inside entry 2"},
      {"entries out of order",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{{"cab", 0}, {"cab", 0}}, {}});
       },
       "entry 1: \"cab\" (class 0) does not sort after the entry before it"},
      {"prefix longer than the text before",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{}, {{"mo", 0}}});
         // Codes are 10 bits long, high bits first, after the two count bytes. 0x00 and the top
         // two bits of 0xC0 give 0000000011, code 3; the other six bits are the start of the next
         // code.
         f->disk[512 + 2] = 0x00;  // codes 2, 'o', 0 become header 0x03 ...
         f->disk[512 + 3] = 0xC0;
       },
       "block 1: entry 0: takes 3 characters from \"m\", which has only 1"},
      {"text too long",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{}, {{"m" + std::string(41, 'x'), 0}}});
       },
       "is longer than 41 characters"},
      {"capital letter in a text",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{}, {{"mOo", 0}}});
       },
       "holds a capital letter"},
      {"entry below its key",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{}, {{"lamb", 0}}});
       },
       "\"lamb\" sorts before the block's key \"m\""},
      {"entry at or above the next key",
       [](testing::FixtureFiles* f) {
         *f = testing::make_fixture({"", "m"}, {{{"cab", 0}, {"moth", 0}}});
       },
       "\"moth\" does not sort before the next block's key \"m\""},
      {"code after the counted bytes completes an entry",
       [](testing::FixtureFiles* f) {
         // Code 300 stands for the header 0x00 and a NUL: a whole empty entry.
         encode_le16(&f->comp[2 * 300], 0);
         encode_le16(&f->comp[2048 + 2 * 300], 0);
         // The count of 2 is used up by header 0x01 and the NUL, which make the entry "m", so code
         // 300 is the one read after the counted bytes.
         Bytes block = testing::make_block(2, {0x001, 0x000, 300});
         std::copy(block.begin(), block.end(), f->disk.begin() + 512);
       },
       "block 1: the code read after its counted bytes completes an entry"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps one damage from showing up in the next.
    testing::FixtureFiles f = sound_fixture();
    c.damage(&f);
    const CheckReport r = check_format(from_fixture(f));
    const std::string faults = all_faults(r);
    // Searches for a part of the report, since one damage may bring further faults with it.
    EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ":\n" << faults;
  }
}

TEST(FormatCheck, WordsTheCheckerDoesNotAccept) {
  const BuildResult b = build_dictionary("apple\nEnglish\nNASA\n", "");
  ASSERT_EQ(b.status, BUILD_OK);
  CheckReport r = check_format(b.files);
  ASSERT_EQ(all_faults(r), "");
  // "Apple" passes on the entry "apple", while "english" does not pass on "English". "plum" is not
  // in the dictionary either, but the second list names it, so it brings no fault. The faults are
  // added to r, which was just shown to be empty.
  check_accepted_words(b.files, "apple\nApple\nenglish\nNASA\npear\nplum\n", "plum\n", &r);
  EXPECT_EQ(all_faults(r),
            "word list line 3: \"english\" is known only in another case\n"
            "word list line 5: \"pear\" is not accepted\n");
}

}  // namespace
}  // namespace lexigard
