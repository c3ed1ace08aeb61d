#include "command/actor.h"

#include <bit>
#include <cstring>

#include "filetypes/internal/bytes.h"

namespace {
using FileTypes::detail::be16;
using FileTypes::detail::be32;

// Reads up to n bytes; bytes that are not there stay 0.
void readInto(std::istream& in, unsigned char* buf, size_t n) {
  std::memset(buf, 0, n);
  in.read(reinterpret_cast<char*>(buf), std::streamsize(n));
}
}  // namespace

ACTR readACTR(std::istream& in) {
  unsigned char b[32];
  readInto(in, b, 32);
  ACTR a;
  a.name.assign(reinterpret_cast<const char*>(b), 8);
  a.params = be32(b + 8);
  a.x = std::bit_cast<float>(be32(b + 12));
  a.y = std::bit_cast<float>(be32(b + 16));
  a.z = std::bit_cast<float>(be32(b + 20));
  a.rotationX = be16(b + 24);
  a.rotationY = be16(b + 26);
  a.rotationZ = be16(b + 28);
  a.auxWord = be16(b + 30);
  return a;
}

SCOB readSCOB(std::istream& in) {
  SCOB s;
  s.actr = readACTR(in);
  unsigned char b[3];
  readInto(in, b, 3);
  s.scaleX = b[0];
  s.scaleY = b[1];
  s.scaleZ = b[2];
  s.pad = static_cast<uint8_t>(in.get());  // EOF reads as 0xFF
  return s;
}

void writeACTR(std::ostream& out, const ACTR& a) {
  using namespace FileTypes::detail;
  unsigned char b[32] = {};
  std::memcpy(b, a.name.data(), std::min<size_t>(8, a.name.size()));
  putBe32(b + 8, a.params);
  putBe32(b + 12, std::bit_cast<uint32_t>(a.x));
  putBe32(b + 16, std::bit_cast<uint32_t>(a.y));
  putBe32(b + 20, std::bit_cast<uint32_t>(a.z));
  putBe16(b + 24, a.rotationX);
  putBe16(b + 26, a.rotationY);
  putBe16(b + 28, a.rotationZ);
  putBe16(b + 30, a.auxWord);
  out.write(reinterpret_cast<const char*>(b), 32);
}

void writeSCOB(std::ostream& out, const SCOB& s) {
  writeACTR(out, s.actr);
  const char b[4] = {char(s.scaleX), char(s.scaleY), char(s.scaleZ), char(s.pad)};
  out.write(b, 4);
}
