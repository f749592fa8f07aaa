// Fuzzes the loading of the four data files: any contents, short, empty, oversized or
// missing, against the outcome the file-level layout gives.
//
// Input: for each file in the order bisrch.dat, comp.dat, ram.tab, disk.tab, a 7-byte header
// (a mode byte whose bit 0 makes the file missing; a 24-bit size, taken modulo twice the
// file's nominal size plus 2; a padding byte; a 16-bit data length) and that many data bytes.
// The file is the data bytes, then the padding byte, up to its size.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dictionary/byte_order.h"
#include "fuzz_support.h"

namespace lexigard::fuzz {
namespace {

struct Releaser {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};

constexpr std::array<std::size_t, DataFiles::COUNT> NOMINAL = {KEY_TEXT_SIZE, 2 * PAIR_TABLE_BYTES,
                                                               RAM_TABLE_BYTES, DISK_SIZE};

// The first KEY_TEXT_SIZE bytes (or fewer, when it ends sooner) of the key text that
// bisrch.dat delivers under the text-stream rules.
std::vector<std::uint8_t> delivered_text(const DataFiles& files) {
  std::vector<std::uint8_t> out;
  out.reserve(KEY_TEXT_SIZE);
  const auto deliver = [&out](std::uint8_t c) {
    if (c == END_OF_TEXT) return false;
    if (c != CARRIAGE_RETURN) out.push_back(c);
    return out.size() < KEY_TEXT_SIZE;
  };
  for (const std::uint8_t c : files.bytes[0]) {
    if (!deliver(c)) return out;
  }
  // The fill bytes are all alike: the first one tells what the rest deliver.
  if (files.fill_count[0] != 0 && deliver(files.fill[0])) {
    const std::size_t more = std::min(files.fill_count[0] - 1, KEY_TEXT_SIZE - out.size());
    out.insert(out.end(), files.fill[0] == CARRIAGE_RETURN ? 0 : more, files.fill[0]);
  }
  return out;
}

// The outcome of loading these files, whose key text is `text`.
LoadStatus expected_status(const DataFiles& files, const std::vector<std::uint8_t>& text) {
  if (!files.present[0]) return LOAD_BISRCH_OPEN;
  if (text.size() < KEY_TEXT_SIZE) return LOAD_BISRCH_READ;
  int nuls = 0;
  for (int i = 0; i < KEY_TEXT_SIZE; ++i) nuls += text[static_cast<std::size_t>(i)] == 0;
  if (nuls < KEY_COUNT) return LOAD_BISRCH_READ;
  if (!files.present[1]) return LOAD_COMP_OPEN;
  if (files.size(1) < NOMINAL[1]) return LOAD_COMP_READ;
  if (!files.present[2]) return LOAD_RAM_OPEN;
  if (files.size(2) < NOMINAL[2]) return LOAD_RAM_READ;
  if (!files.present[3]) return LOAD_DISK_OPEN;
  if (files.size(3) < NOMINAL[3]) return LOAD_DISK_READ;
  return LOAD_OK;
}

// Every loaded field holds what its file says.
void check_record(const DataFiles& files, const std::vector<std::uint8_t>& text,
                  const Dictionary& d) {
  FUZZ_CHECK(std::memcmp(d.key_text.data(), text.data(), KEY_TEXT_SIZE) == 0);
  const char* p = d.key_text.data();
  for (int k = 0; k < KEY_COUNT; ++k) {
    FUZZ_CHECK(d.keys[static_cast<std::size_t>(k)] == p);
    p += std::strlen(p) + 1;
    FUZZ_CHECK(p <= d.key_text.data() + KEY_TEXT_SIZE);
  }
  const std::vector<std::uint8_t> comp = files.head(1, NOMINAL[1]);
  for (int x = 0; x < CODE_COUNT; ++x) {
    const auto i = static_cast<std::size_t>(x);
    FUZZ_CHECK(d.pair_left[i] == decode_le16(&comp[2 * i]));
    FUZZ_CHECK(d.pair_right[i] == decode_le16(&comp[PAIR_TABLE_BYTES + 2 * i]));
  }
  const std::vector<std::uint8_t> ram = files.head(2, NOMINAL[2]);
  for (int s = 0; s < RAM_SLOTS; ++s) {
    const auto i = static_cast<std::size_t>(s);
    FUZZ_CHECK(d.ram_table[i] == decode_le16(&ram[2 * i]));
  }
  FUZZ_CHECK(std::memcmp(d.disk_image, files.head(3, NOMINAL[3]).data(), DISK_SIZE) == 0);
  for (const std::uint32_t slot : d.cache) FUZZ_CHECK(slot == CACHE_EMPTY);
  FUZZ_CHECK(d.found_case == CASE_LOWER);
  FUZZ_CHECK(d.disk_handle != nullptr);
}

}  // namespace
}  // namespace lexigard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lexigard;
  using namespace lexigard::fuzz;
  ByteReader in{data, size};
  DataFiles files;
  for (int f = 0; f < DataFiles::COUNT; ++f) {
    const auto i = static_cast<std::size_t>(f);
    const std::uint8_t mode = in.u8();
    const std::size_t raw_size = in.u16() | static_cast<std::size_t>(in.u8()) << 16;
    const std::size_t file_size = raw_size % (2 * NOMINAL[i] + 2);
    const std::uint8_t padding = in.u8();
    std::vector<std::uint8_t> bytes = in.bytes(in.u16());
    if (bytes.size() > file_size) bytes.resize(file_size);
    files.fill_count[i] = file_size - bytes.size();
    files.fill[i] = padding;
    files.bytes[i] = std::move(bytes);
    files.present[i] = (mode & 1) == 0;
  }
  const std::vector<std::uint8_t> text = delivered_text(files);

  Dictionary* loaded = nullptr;
  const LoadStatus status = load_dictionary(&loaded, open_data_file, &files);
  const std::unique_ptr<Dictionary, Releaser> d(loaded);
  FUZZ_CHECK(d != nullptr);
  FUZZ_CHECK(status == expected_status(files, text));
  FUZZ_CHECK(load_message(status) != nullptr || status == LOAD_OK);
  if (status == LOAD_OK) check_record(files, text, *d);
  return 0;
}
