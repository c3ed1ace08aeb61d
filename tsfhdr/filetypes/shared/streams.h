// Small big-endian readers and writers shared by the layout, particle and message formats:
// a four-byte colour, float and 16-bit groups at an absolute offset, keyed colour tables and
// a skip to an alignment boundary. They report failure by their result and log nothing.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

enum struct [[nodiscard]] JPCError {
  NONE = 0,
  REACHED_EOF,
  COULD_NOT_OPEN,
  NOT_JPC,
  UNKNOWN_CHUNK,
  DUPLICATE_CHUNK,
  MISSING_CHUNK,
  UNEXPECTED_VALUE,
  DUPLICATE_PARTICLE_ID,
  DUPLICATE_FILENAME,
  MISSING_PARTICLE,
  MISSING_TEXTURE,
};
const char* jpcErrorName(JPCError err);

struct RGBA8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RGBA8&) const = default;
};

struct ColorKey {
  uint16_t key = 0;
  RGBA8 color{0, 0, 0, 255};
  bool operator==(const ColorKey&) const = default;
};

bool readColor8(std::istream& in, std::streamoff offset, RGBA8& out);
bool readVec2f(std::istream& in, std::streamoff offset, float out[2]);
bool readVec3f(std::istream& in, std::streamoff offset, float out[3]);
bool readVec2u16(std::istream& in, std::streamoff offset, uint16_t out[2]);
bool readVec3u16(std::istream& in, std::streamoff offset, uint16_t out[3]);
// Empty on any short read (and for count 0).
std::vector<ColorKey> readColorTable(std::istream& in, std::streamoff offset, uint8_t count);
void writeColorTable(std::ostream& out, const std::vector<ColorKey>& table);
// Reads up to the next multiple of alignment; each byte must equal *fill when fill is given.
JPCError skipPadding(std::istream& in, uint32_t alignment, const char* fill);
