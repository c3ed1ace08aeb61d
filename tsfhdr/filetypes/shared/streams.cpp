/*
 * Decodes small big-endian values from a stream and writes colour tables back. The fixed-size
 * readers seek to an absolute offset first and leave the stream behind what they read, so they can
 * be called in any order. The two-part and three-part readers share one template, while the colour
 * table builds on the single colour reader. Results tell the caller about short input.
 */
#include "filetypes/shared/streams.h"

#include <bit>
#include <string>

#include "filetypes/internal/bytes.h"

namespace {
// Bytes go to a local buffer first, so a short read leaves out untouched. T is either float or a
// 16-bit integer, and its size picks the decoding.
template <typename T, int N>
bool readGroup(std::istream& in, std::streamoff offset, T* out) {
  in.seekg(offset);
  unsigned char b[N * sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return false;
  for (int i = 0; i < N; ++i) {
    if constexpr (sizeof(T) == 4)
      out[i] = std::bit_cast<float>(FileTypes::detail::be32(b + 4 * i));
    else
      out[i] = FileTypes::detail::be16(b + 2 * i);
  }
  return true;
}
}  // namespace

const char* jpcErrorName(JPCError err) {
  switch (err) {
    case JPCError::NONE: return "NONE";
    case JPCError::REACHED_EOF: return "REACHED_EOF";
    case JPCError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case JPCError::NOT_JPC: return "NOT_JPC";
    case JPCError::UNKNOWN_CHUNK: return "UNKNOWN_CHUNK";
    case JPCError::DUPLICATE_CHUNK: return "DUPLICATE_CHUNK";
    case JPCError::MISSING_CHUNK: return "MISSING_CHUNK";
    case JPCError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case JPCError::DUPLICATE_PARTICLE_ID: return "DUPLICATE_PARTICLE_ID";
    case JPCError::DUPLICATE_FILENAME: return "DUPLICATE_FILENAME";
    case JPCError::MISSING_PARTICLE: return "MISSING_PARTICLE";
    case JPCError::MISSING_TEXTURE: return "MISSING_TEXTURE";
  }
  return "UNKNOWN";
}

bool readColor8(std::istream& in, std::streamoff offset, RGBA8& out) {
  in.seekg(offset);
  uint8_t* parts[4] = {&out.r, &out.g, &out.b, &out.a};
  // Channels are stored one at a time; when input ends early, those already read keep their new
  // values.
  for (uint8_t* p : parts) {
    char c;
    if (!in.get(c)) return false;
    *p = static_cast<uint8_t>(c);
  }
  return true;
}

bool readVec2f(std::istream& in, std::streamoff offset, float out[2]) { return readGroup<float, 2>(in, offset, out); }
bool readVec3f(std::istream& in, std::streamoff offset, float out[3]) { return readGroup<float, 3>(in, offset, out); }
bool readVec2u16(std::istream& in, std::streamoff offset, uint16_t out[2]) {
  return readGroup<uint16_t, 2>(in, offset, out);
}
bool readVec3u16(std::istream& in, std::streamoff offset, uint16_t out[3]) {
  return readGroup<uint16_t, 3>(in, offset, out);
}

std::vector<ColorKey> readColorTable(std::istream& in, std::streamoff offset, uint8_t count) {
  in.seekg(offset);
  std::vector<ColorKey> table;
  table.reserve(count);
  for (uint8_t i = 0; i < count; ++i) {
    ColorKey& entry = table.emplace_back();
    // The colour directly follows its key, so the current position serves as its offset. An entry
    // takes 6 bytes, three entries 18.
    if (!FileTypes::detail::readBe(in, entry.key) || !readColor8(in, in.tellg(), entry.color)) return {};
  }
  return table;
}

void writeColorTable(std::ostream& out, const std::vector<ColorKey>& table) {
  // The number of entries is not written; the reader needs it from elsewhere, as a value of at
  // most 255.
  for (const ColorKey& entry : table) {
    FileTypes::detail::writeBe16(out, entry.key);
    const char c[4] = {char(entry.color.r), char(entry.color.g), char(entry.color.b), char(entry.color.a)};
    out.write(c, 4);
  }
}

JPCError skipPadding(std::istream& in, uint32_t alignment, const char* fill) {
  const auto here = in.tellg();
  if (here < 0) return JPCError::REACHED_EOF;
  const uint64_t p = static_cast<uint64_t>(here);
  if (alignment == 0 || p % alignment == 0) return JPCError::NONE;
  // At position 29 with alignment 16 this makes 16 - 13 = 3 bytes. They are read in one go, so
  // even after a wrong fill byte the stream stands on the boundary.
  std::string bytes(alignment - p % alignment, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return JPCError::REACHED_EOF;
  if (fill != nullptr)
    for (char c : bytes)
      if (c != *fill) return JPCError::UNEXPECTED_VALUE;
  return JPCError::NONE;
}
