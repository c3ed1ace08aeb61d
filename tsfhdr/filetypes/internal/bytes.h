// Big-endian stores and loads over plain byte buffers, shared by the format writers.
#pragma once
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace FileTypes::detail {
// Works byte by byte, so the pointer needs no alignment and the host's byte order plays no part.
inline uint16_t be16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
// The bytes are widened to uint32_t before shifting; a byte of 0x80 or more shifted by 24 as an
// int would reach the sign bit.
inline uint32_t be32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
inline void putBe16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}
inline void putBe32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}
// Reads a big-endian value; false on a short read (the value is then untouched).
inline bool readBe(std::istream& in, uint32_t& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = be32(b);
  return true;
}
inline bool readBe(std::istream& in, uint16_t& v) {
  unsigned char b[2];
  if (!in.read(reinterpret_cast<char*>(b), 2)) return false;
  v = be16(b);
  return true;
}
// Goes through the unsigned overload, so 0xFFFFFFFE arrives as -2 and v stays untouched on a short
// read.
inline bool readBe(std::istream& in, int32_t& v) {
  uint32_t u;
  if (!readBe(in, u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}
inline bool readBe(std::istream& in, uint8_t& v) {
  char c;
  if (!in.get(c)) return false;
  v = static_cast<uint8_t>(c);
  return true;
}
// Reports nothing itself; a failed write shows only in the stream's state.
inline void writeBe32(std::ostream& out, uint32_t v) {
  unsigned char b[4];
  putBe32(b, v);
  out.write(reinterpret_cast<const char*>(b), 4);
}
inline void writeBe16(std::ostream& out, uint16_t v) {
  unsigned char b[2];
  putBe16(b, v);
  out.write(reinterpret_cast<const char*>(b), 2);
}
// Bytes left from the read position to the end of the stream (0 when it cannot tell).
inline uint64_t bytesLeft(std::istream& in) {
  const auto here = in.tellg();
  // tellg gives -1 on a failed stream, and seeking back to that would be meaningless.
  if (here < 0) return 0;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  // Restores the read position, so a caller can measure in the middle of parsing. The stream has
  // to be seekable.
  in.seekg(here);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}
// Measures from the beginning of the stream, whatever the read position, and puts that position
// back afterwards.
inline uint64_t streamSize(std::istream& in) {
  const auto here = in.tellg();
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.seekg(here);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}
}  // namespace FileTypes::detail
