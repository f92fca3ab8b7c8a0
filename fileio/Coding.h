// Little-endian 32-bit words, as every file of the system stores them (pack index, binary
// dictionary). Bytes are assembled one by one, never by casting a struct over a buffer, so the
// host's byte order and alignment do not matter. The caller makes sure the 4 bytes are there.
#pragma once

#include <cstdint>

inline uint32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void EncodeFixed32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}
