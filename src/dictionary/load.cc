// Loads the four data files into the Dictionary record and gives it back at the end. The files
// are written by lexigard-dict (src/builder/dict_tool.cc) in the layout of dictionary/format.h.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "dictionary/byte_order.h"
#include "dictionary/dictionary.h"
#include "dictionary/disk_search_internal.h"
#include "dictionary/text_stream.h"

namespace lexigard {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The line of each status, from the list in dictionary.h.
constexpr std::array<const char*, LOAD_STATUS_COUNT> LOAD_MESSAGES = {
#define LEXIGARD_LOAD_MESSAGE(status, message) message,
    LEXIGARD_LOAD_STATUSES(LEXIGARD_LOAD_MESSAGE)
#undef LEXIGARD_LOAD_MESSAGE
};

// Reads `count` little-endian 16-bit entries; false unless all 2 * count bytes arrive.
bool read_le16_table(std::FILE* file, std::uint16_t* table, int count) {
  std::array<std::uint8_t, RAM_TABLE_BYTES> raw;  // the largest table
  const auto bytes = static_cast<std::size_t>(count) * 2;
  if (std::fread(raw.data(), 1, bytes, file) != bytes) return false;
  for (int k = 0; k < count; ++k) table[k] = decode_le16(&raw[static_cast<std::size_t>(2 * k)]);
  return true;
}

// Points keys[i] at key i; false when the key text ends before its 235th NUL.
bool build_keys(Dictionary* d) {
  const char* p = d->key_text.data();
  const char* const end = p + KEY_TEXT_SIZE;
  for (auto& key : d->keys) {
    const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
    if (nul == nullptr) return false;
    key = p;
    p = static_cast<const char*>(nul) + 1;
  }
  return true;
}

// The record, zeroed. On Linux its pages are mapped in at once, in one system call, rather
// than one fault at a time as a run first touches each of them: a run over a large text
// touches nearly all of them.
void* allocate_record() {
#if defined(__linux__)
  void* m = mmap(nullptr, sizeof(Dictionary), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return m == MAP_FAILED ? nullptr : m;
#else
  // Some of the record's tables are aligned to cache lines.
  constexpr std::size_t size =
      (sizeof(Dictionary) + alignof(Dictionary) - 1) / alignof(Dictionary) * alignof(Dictionary);
  void* m = std::aligned_alloc(alignof(Dictionary), size);
  if (m != nullptr) std::memset(m, 0, size);
  return m;
#endif
}

void free_record(Dictionary* d) {
#if defined(__linux__)
  munmap(d, sizeof(Dictionary));
#else
  std::free(d);
#endif
}

}  // namespace

const char* load_message(LoadStatus status) {
  return status >= 0 && status < LOAD_STATUS_COUNT ? LOAD_MESSAGES[static_cast<std::size_t>(status)]
                                                   : nullptr;
}

std::FILE* open_data_file(const char* path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer waits for one; with it, the open
  // returns at once and fstat tells what the file is. Only a regular file is taken: a FIFO or
  // a device could block the reads or deliver without end, and a folder holds no data.
  // O_NONBLOCK means nothing for a regular file's reads, so it stays set.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

std::FILE* open_in_current_directory(const char* name, void*) { return open_data_file(name); }

std::FILE* open_in_folder(const char* name, void* context) {
  // The joined path is opened as open_in_current_directory opens a name, so that a data file
  // is opened by one rule wherever it lies.
  std::string path(static_cast<const char*>(context));
  path += '/';
  path += name;
  return open_in_current_directory(path.c_str(), nullptr);
}

LoadStatus load_dictionary(Dictionary** place, DataFileOpener open, void* context) {
  // The record starts zeroed, with every cache slot empty.
  auto* d = static_cast<Dictionary*>(allocate_record());
  if (d == nullptr) return LOAD_NO_MEMORY;
  d->cache.fill(CACHE_EMPTY);
  *place = d;

  {
    File bisrch(open(DATA_FILE_NAMES[FILE_BISRCH], context));
    if (!bisrch) return LOAD_BISRCH_OPEN;
    auto* text = reinterpret_cast<std::uint8_t*>(d->key_text.data());
    if (read_text(bisrch.get(), text, KEY_TEXT_SIZE) != KEY_TEXT_SIZE) return LOAD_BISRCH_READ;
    if (!build_keys(d)) return LOAD_BISRCH_READ;
  }
  {
    File comp(open(DATA_FILE_NAMES[FILE_COMP], context));
    if (!comp) return LOAD_COMP_OPEN;
    if (!read_le16_table(comp.get(), d->pair_left.data(), CODE_COUNT)) return LOAD_COMP_READ;
    if (!read_le16_table(comp.get(), d->pair_right.data(), CODE_COUNT)) return LOAD_COMP_READ;
  }
  {
    File ram(open(DATA_FILE_NAMES[FILE_RAM], context));
    if (!ram) return LOAD_RAM_OPEN;
    if (!read_le16_table(ram.get(), d->ram_table.data(), RAM_SLOTS)) return LOAD_RAM_READ;
  }
  d->disk_handle = open(DATA_FILE_NAMES[FILE_DISK], context);
  if (d->disk_handle == nullptr) return LOAD_DISK_OPEN;
  d->disk_image = static_cast<std::uint8_t*>(std::malloc(DISK_SIZE));
  if (d->disk_image == nullptr) return LOAD_NO_MEMORY;
  // Every block passes through `block` on its way to the image. A short disk.tab is refused
  // rather than padded, since a padded image answers wrongly without a sign.
  std::size_t delivered = 0;
  for (int i = 0; i < KEY_COUNT; ++i) {
    delivered += std::fread(d->block.data(), 1, BLOCK_SIZE, d->disk_handle);
    std::memcpy(d->disk_image + static_cast<std::ptrdiff_t>(i) * BLOCK_SIZE, d->block.data(),
                BLOCK_SIZE);
  }
  if (delivered < static_cast<std::size_t>(DISK_SIZE)) return LOAD_DISK_READ;
  derive_tables(d);
  return LOAD_OK;
}

void release_dictionary(Dictionary* dictionary) {
  if (dictionary == nullptr) return;
  std::free(dictionary->disk_image);
  if (dictionary->disk_handle != nullptr) std::fclose(dictionary->disk_handle);
  free_record(dictionary);
}

}  // namespace lexigard
