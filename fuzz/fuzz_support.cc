// Checks, the fuzz byte reader, the in-memory data files and the mapping of the record.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dictionary/byte_order.h"

#if defined(LEXIGARD_WRAP_MMAP)
#include <sys/mman.h>

#include <utility>

// The record's mapping, under the libFuzzer builds' --wrap=mmap and --wrap=munmap. A record
// is mapped without MAP_POPULATE, and one given back is kept, inaccessible, for the next load,
// which gets it back zeroed as a new mapping would be: an execution touches a few dozen of its
// pages, and faulting them in anew each time costs a fifth of a search execution.
namespace {
void* kept_record = nullptr;  // the pages of a record given back, or nullptr
}  // namespace

extern "C" void* __real_mmap(void* address, std::size_t length, int protection, int flags,
                             int fd, off_t offset);
extern "C" int __real_munmap(void* address, std::size_t length);

extern "C" void* __wrap_mmap(void* address, std::size_t length, int protection, int flags,
                             int fd, off_t offset) {
  const bool record = address == nullptr && length == sizeof(lexigard::Dictionary) &&
                      (flags & (MAP_PRIVATE | MAP_ANONYMOUS)) == (MAP_PRIVATE | MAP_ANONYMOUS);
  if (record && kept_record != nullptr && mprotect(kept_record, length, protection) == 0) {
    void* const pages = std::exchange(kept_record, nullptr);
    std::memset(pages, 0, length);
    return pages;
  }
  return __real_mmap(address, length, protection, flags & ~MAP_POPULATE, fd, offset);
}

extern "C" int __wrap_munmap(void* address, std::size_t length) {
  if (length == sizeof(lexigard::Dictionary) && kept_record == nullptr &&
      mprotect(address, length, PROT_NONE) == 0) {
    kept_record = address;
    return 0;
  }
  return __real_munmap(address, length);
}
#endif

namespace lexigard::fuzz {

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

std::uint8_t ByteReader::u8() {
  if (size == 0) return 0;
  --size;
  return *data++;
}

std::uint16_t ByteReader::u16() {
  const std::uint8_t low = u8();
  return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::vector<std::uint8_t> ByteReader::bytes(std::size_t n) {
  n = std::min(n, size);
  std::vector<std::uint8_t> out(data, data + n);
  data += n;
  size -= n;
  return out;
}

std::vector<std::uint8_t> ByteReader::rest() { return bytes(size); }

namespace {

// Delivers bytes [pos, pos + n) of file i of `files` into `buffer`.
void copy_out(const DataFiles& files, std::size_t i, std::size_t pos, std::uint8_t* buffer,
              std::size_t n) {
  const std::vector<std::uint8_t>& stored = files.bytes[i];
  const std::size_t copied = files.copies[i] * stored.size();
  while (n != 0 && pos < copied) {
    const std::size_t at = pos % stored.size();
    const std::size_t k = std::min(n, stored.size() - at);
    std::memcpy(buffer, stored.data() + at, k);
    buffer += k;
    pos += k;
    n -= k;
  }
  if (n != 0) std::memset(buffer, files.fill[i], n);
}

ssize_t read_made_up(void* cookie, char* buffer, std::size_t n) {
  auto* cursor = static_cast<DataFiles::Cursor*>(cookie);
  n = std::min(n, cursor->files->size(cursor->index) - cursor->pos);
  copy_out(*cursor->files, cursor->index, cursor->pos, reinterpret_cast<std::uint8_t*>(buffer), n);
  cursor->pos += n;
  return static_cast<ssize_t>(n);
}

const cookie_io_functions_t MADE_UP_READS = {read_made_up, nullptr, nullptr, nullptr};

}  // namespace

std::vector<std::uint8_t> DataFiles::head(std::size_t i, std::size_t n) const {
  std::vector<std::uint8_t> out(std::min(n, size(i)));
  copy_out(*this, i, 0, out.data(), out.size());
  return out;
}

std::FILE* open_data_file(const char* name, void* context) {
  auto* files = static_cast<DataFiles*>(context);
  for (std::size_t i = 0; i < DataFiles::COUNT; ++i) {
    if (std::strcmp(name, DataFiles::NAMES[i]) != 0) continue;
    if (!files->present[i]) return nullptr;
    auto& bytes = files->bytes[i];
    if (files->copies[i] != 1 || files->fill_count[i] != 0) {
      files->cursors[i] = {files, i, 0};
      return fopencookie(&files->cursors[i], "rb", MADE_UP_READS);
    }
    if (bytes.empty()) return std::fopen("/dev/null", "rb");
    return fmemopen(bytes.data(), bytes.size(), "rb");
  }
  return nullptr;
}

std::vector<std::uint8_t> literal_code_table() {
  std::vector<std::uint8_t> comp(2 * PAIR_TABLE_BYTES);
  for (int x = 0; x < CODE_COUNT; ++x) {
    encode_le16(&comp[static_cast<std::size_t>(2 * x)], static_cast<std::uint16_t>(x & 0xFF));
    encode_le16(&comp[static_cast<std::size_t>(PAIR_TABLE_BYTES + 2 * x)], LITERAL_MARK);
  }
  return comp;
}

}  // namespace lexigard::fuzz
