/*
 * Moves actor records between a stream and structs, field by field in file order. The readers take
 * the raw bytes first and swap the multi-byte fields afterwards, while the writers swap each value
 * on its way out. The SCOB functions call the ACTR ones and add four single bytes, which need no
 * swap.
 */
#include "command/actor.h"

#include <algorithm>
#include <cstring>

#include "utility/endian.h"

namespace {
// Reads a field in file order; a field without bytes left stays as it was (0).
template <typename T>
void readField(std::istream& in, T& field) {
  in.read(reinterpret_cast<char*>(&field), sizeof(T));
}
template <typename T>
void writeField(std::ostream& out, const T& field) {
  out.write(reinterpret_cast<const char*>(&field), sizeof(T));
}
}  // namespace

ACTR readACTR(std::istream& in) {
  ACTR a;
  // Fills the string's own buffer, so the name must already be 8 characters long, as the struct's
  // default makes it.
  in.read(a.name.data(), 8);
  readField(in, a.params);
  readField(in, a.x);
  readField(in, a.y);
  readField(in, a.z);
  readField(in, a.rotationX);
  readField(in, a.rotationY);
  readField(in, a.rotationZ);
  readField(in, a.auxWord);
  a.params = Endian::swap32(a.params);
  a.x = Endian::swapFloat(a.x);
  a.y = Endian::swapFloat(a.y);
  a.z = Endian::swapFloat(a.z);
  a.rotationX = Endian::swap16(a.rotationX);
  a.rotationY = Endian::swap16(a.rotationY);
  a.rotationZ = Endian::swap16(a.rotationZ);
  a.auxWord = Endian::swap16(a.auxWord);
  return a;
}

SCOB readSCOB(std::istream& in) {
  SCOB s;
  s.actr = readACTR(in);
  readField(in, s.scaleX);
  readField(in, s.scaleY);
  readField(in, s.scaleZ);
  s.pad = static_cast<uint8_t>(in.get());  // EOF reads as 0xFF
  return s;
}

void writeACTR(std::ostream& out, const ACTR& a) {
  // Zero-filled first, so a shorter name is padded: "Pau" goes out as three letters and five zero
  // bytes. A longer one is cut at 8, which keeps the record length fixed.
  char name[8] = {};
  std::memcpy(name, a.name.data(), std::min<size_t>(8, a.name.size()));
  out.write(name, 8);
  writeField(out, Endian::swap32(a.params));
  writeField(out, Endian::swapFloat(a.x));
  writeField(out, Endian::swapFloat(a.y));
  writeField(out, Endian::swapFloat(a.z));
  writeField(out, Endian::swap16(a.rotationX));
  writeField(out, Endian::swap16(a.rotationY));
  writeField(out, Endian::swap16(a.rotationZ));
  writeField(out, Endian::swap16(a.auxWord));
}

void writeSCOB(std::ostream& out, const SCOB& s) {
  writeACTR(out, s.actr);
  writeField(out, s.scaleX);
  writeField(out, s.scaleY);
  writeField(out, s.scaleZ);
  writeField(out, s.pad);
}
