// Loading the four data files into the record, and every way that can fail.
#include <gtest/gtest.h>

#include "support/fixture_dictionary.h"

namespace lexigard {
namespace {

using testing::Bytes;
using testing::MemoryFiles;

// Byte i is 7 * i + 3 kept to eight bits: 3, 10, 17 and so on, with byte 37 wrapping from 262 to
// 6. As 7 is odd, 256 bytes in a row all differ, so a byte read from a neighbouring offset shows
// up in a comparison.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// A dictionary whose files are all valid, with recognisable bytes.
MemoryFiles valid_files() {
  // Only the key text stays as the fixture builds it, because loading has to split it into keys;
  // the other three files take any bytes of the right length.
  auto f = testing::make_fixture({"", "b", "c"}, {});
  f.comp = counting(4096);
  f.ram = counting(8192);
  f.disk = counting(DISK_SIZE);
  return testing::memory_files(f);
}

// Clearing *d first means that a non-null pointer afterwards was set by load_dictionary, which the
// check on failed loads relies on.
LoadStatus load(MemoryFiles* files, Dictionary** d) {
  *d = nullptr;
  return load_dictionary(d, testing::open_memory_file, files);
}

TEST(Load, FillsTheRecord) {
  MemoryFiles files = valid_files();
  files.files["comp.dat"].resize(5000, 0xEE);  // bytes from 4096 on are not read
  // Table words are little-endian: 0x01 then 0x02 gives 1 + 2 * 256 = 513.
  files.files["ram.tab"][0] = 0x01;
  files.files["ram.tab"][1] = 0x02;
  Dictionary* d = nullptr;
  ASSERT_EQ(load(&files, &d), LOAD_OK);
  EXPECT_EQ(d->ram_table[0], 513);
  const Bytes& comp = files.files["comp.dat"];
  // comp.dat holds all 1024 left halves, then all the right ones. Left half 5 is at byte 2 * 5 =
  // 10, and right half 1023 at 2048 + 2 * 1023 = 4094.
  EXPECT_EQ(d->pair_left[5], comp[10] | comp[11] << 8);
  EXPECT_EQ(d->pair_right[1023], comp[4094] | comp[4095] << 8);
  EXPECT_EQ(0, std::memcmp(d->disk_image, files.files["disk.tab"].data(), DISK_SIZE));
  EXPECT_EQ(d->keys[0], d->key_text.data());
  EXPECT_STREQ(d->keys[1], "b");
  EXPECT_STREQ(d->keys[2], "c");
  // Keys point into key_text and are not copies. Key 2 starts at 3, after the NUL of key 0, the
  // 'b' and its NUL.
  EXPECT_EQ(d->keys[2], d->key_text.data() + 3);
  for (auto slot : d->cache) ASSERT_EQ(slot, CACHE_EMPTY);
  EXPECT_EQ(d->found_case, 0);
  EXPECT_NE(d->disk_handle, nullptr);
  release_dictionary(d);
}

TEST(Load, KeyTextUnderTextRules) {
  // A longer bisrch.dat with carriage returns in its first part loses them, closed up.
  MemoryFiles files = valid_files();
  Bytes& bisrch = files.files["bisrch.dat"];
  // Inserting lengthens the file, so enough text is left once the carriage return is dropped.
  // Failures overwrites a byte instead, and that load comes up one byte short.
  bisrch.insert(bisrch.begin() + 1, 0x0D);  // inside key 1, "b"
  bisrch.push_back('z');
  Dictionary* d = nullptr;
  ASSERT_EQ(load(&files, &d), LOAD_OK);
  EXPECT_STREQ(d->keys[1], "b");
  EXPECT_STREQ(d->keys[2], "c");
  release_dictionary(d);
}

TEST(Load, EmptyKeys) {
  MemoryFiles files = valid_files();
  Bytes& bisrch = files.files["bisrch.dat"];
  // "", "b", "c" -> "", "", "c": two NULs in a row make an empty key.
  bisrch[1] = 0;
  // The text now starts NUL, NUL, NUL, 'c', so key 2 is the empty string at offset 2 and "c" moves
  // on to key 3.
  Dictionary* d = nullptr;
  ASSERT_EQ(load(&files, &d), LOAD_OK);
  EXPECT_STREQ(d->keys[1], "");
  EXPECT_EQ(d->keys[2], d->key_text.data() + 2);
  release_dictionary(d);
}

TEST(Load, Failures) {
  // Each case spoils an otherwise valid set, so the status can come only from the file replaced or
  // removed.
  auto with = [](const char* name, Bytes bytes) {
    MemoryFiles f = valid_files();
    f.files[name] = std::move(bytes);
    return f;
  };
  auto without = [](std::initializer_list<const char*> names) {
    MemoryFiles f = valid_files();
    for (const char* n : names) f.files.erase(n);
    return f;
  };
  Bytes cr_key_text = valid_files().files["bisrch.dat"];
  cr_key_text[100] = 0x0D;
  // Ctrl-Z ends the text at byte 100, and the 10000 bytes of the file do not make up for it.
  Bytes ctrl_z_key_text = valid_files().files["bisrch.dat"];
  ctrl_z_key_text[100] = 0x1A;
  ctrl_z_key_text.resize(10000, 'x');
  Bytes few_keys(KEY_TEXT_SIZE, 'k');  // one long key and no NUL at all
  // The NULs at bytes 0 to 233 end 234 empty keys; the run of 'k' after them would be the last
  // key, 234, but no NUL ends it.
  Bytes only_234_keys(KEY_TEXT_SIZE, 'k');
  for (int i = 0; i < 234; ++i) only_234_keys[static_cast<std::size_t>(i)] = 0;

  static const char* const bisrch_read = "Error reading the binary search data\n";
  static const char* const comp_read = "Error reading compressed data file\n";
  const struct {
    const char* what;
    MemoryFiles files;
    LoadStatus status;
    const char* message;
  } cases[] = {
      {"no bisrch.dat", without({"bisrch.dat"}), LOAD_BISRCH_OPEN,
       "Error opening file bisrch.dat\n"},
      {"no bisrch.dat, no comp.dat", without({"bisrch.dat", "comp.dat"}), LOAD_BISRCH_OPEN,
       "Error opening file bisrch.dat\n"},
      {"bisrch.dat short", with("bisrch.dat", Bytes(2459, 0)), LOAD_BISRCH_READ, bisrch_read},
      {"carriage return in 2460", with("bisrch.dat", cr_key_text), LOAD_BISRCH_READ, bisrch_read},
      {"ctrl-z in key text", with("bisrch.dat", ctrl_z_key_text), LOAD_BISRCH_READ, bisrch_read},
      {"no NUL in key text", with("bisrch.dat", few_keys), LOAD_BISRCH_READ, bisrch_read},
      {"234 keys", with("bisrch.dat", only_234_keys), LOAD_BISRCH_READ, bisrch_read},
      {"no comp.dat", without({"comp.dat"}), LOAD_COMP_OPEN,
       "Error opening compressed data file\n"},
      {"comp.dat empty", with("comp.dat", Bytes()), LOAD_COMP_READ, comp_read},
      {"comp.dat 2047", with("comp.dat", Bytes(2047, 0)), LOAD_COMP_READ, comp_read},
      {"comp.dat 2048", with("comp.dat", Bytes(2048, 0)), LOAD_COMP_READ, comp_read},
      {"comp.dat 4095", with("comp.dat", Bytes(4095, 0)), LOAD_COMP_READ, comp_read},
      {"no ram.tab", without({"ram.tab"}), LOAD_RAM_OPEN, "Error opening the RAM file\n"},
      {"ram.tab 8191", with("ram.tab", Bytes(8191, 0)), LOAD_RAM_READ,
       "Error reading in the RAM file\n"},
      {"no disk.tab", without({"disk.tab"}), LOAD_DISK_OPEN, "Error opening the dictionary file\n"},
      {"disk.tab one byte short", with("disk.tab", Bytes(DISK_SIZE - 1, 0)), LOAD_DISK_READ,
       "Error reading the dictionary file\n"},
      {"disk.tab 512 bytes", with("disk.tab", Bytes(512, 0)), LOAD_DISK_READ,
       "Error reading the dictionary file\n"},
      {"disk.tab empty", with("disk.tab", Bytes()), LOAD_DISK_READ,
       "Error reading the dictionary file\n"},
  };
  // Copied because load takes a pointer to files it may change, while the table is const.
  for (auto c : cases) {
    Dictionary* d = nullptr;
    EXPECT_EQ(load(&c.files, &d), c.status) << c.what;
    EXPECT_STREQ(load_message(c.status), c.message) << c.what;
    EXPECT_NE(d, nullptr) << c.what;  // the partly loaded record is handed back
    release_dictionary(d);
  }
}

// Extra bytes at the end are ignored, whereas a file even one byte short is an error.
TEST(Load, LongerFilesLoadFromTheirStart) {
  MemoryFiles files = valid_files();
  Bytes disk = files.files["disk.tab"];
  files.files["disk.tab"].resize(DISK_SIZE + 777, 0x55);
  files.files["ram.tab"].resize(9000, 0x55);
  Dictionary* d = nullptr;
  ASSERT_EQ(load(&files, &d), LOAD_OK);
  EXPECT_EQ(0, std::memcmp(d->disk_image, disk.data(), DISK_SIZE));
  release_dictionary(d);
}

TEST(Load, EveryStatusHasOneLine) {
  EXPECT_EQ(load_message(LOAD_OK), nullptr);
  // The first newline must also be the last character, so a message is one complete line.
  // LOAD_NO_MEMORY is checked by its text here because no case in Failures brings it about.
  for (int s = LOAD_NO_MEMORY; s < LOAD_STATUS_COUNT; ++s) {
    const char* m = load_message(static_cast<LoadStatus>(s));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::strchr(m, '\n'), m + std::strlen(m) - 1);
  }
  EXPECT_STREQ(load_message(LOAD_NO_MEMORY), "Error in initialization\n");
}

}  // namespace
}  // namespace lexigard
