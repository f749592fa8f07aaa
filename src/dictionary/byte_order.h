// Fixed-width integers of the data files, decoded and encoded with plain shifts.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace lexigard {

// Little-endian 16-bit table entry of comp.dat and ram.tab: low byte first.
inline constexpr std::uint16_t decode_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline constexpr void encode_le16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Big-endian 16-bit byte_count at the head of a disk.tab block: high byte first.
inline constexpr std::uint16_t decode_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline constexpr void encode_be16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// An eight-byte number as it lies in memory turned into the little-endian order, or back: the
// same on a little-endian host, its bytes reversed on a big-endian one.
inline constexpr std::uint64_t little_endian(std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
    return r;
  }
  return v;
}

// Eight bytes in memory as a little-endian number, whatever the host's byte order: the byte at
// p is the lowest. Used to look at text eight bytes at a time.
inline std::uint64_t load_le64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return little_endian(v);
}

// Stores v as eight bytes, its lowest at p, as load_le64 reads them back.
inline void store_le64(void* p, std::uint64_t v) {
  v = little_endian(v);
  std::memcpy(p, &v, 8);
}

}  // namespace lexigard
