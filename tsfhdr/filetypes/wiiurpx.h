// The RPX container of the game's main executable: an ELF32 file whose flagged sections
// are zlib-compressed and which carries a CRC-32 per section. These two conversions turn it
// into the plain image FileTypes::ELF edits, and back.
#pragma once
#include <istream>
#include <ostream>

enum struct [[nodiscard]] RPXError {
  NONE = 0,
  NOT_RPX = 2,
  UNEXPECTED_VALUE = 3,
  ZLIB_ERROR = 4,
  REACHED_EOF = 5,
};
const char* rpxErrorName(RPXError err);

constexpr uint32_t SHF_RPL_ZLIB = 0x08000000;
constexpr uint32_t SHT_RPL_CRCS = 0x80000003;

RPXError decompressRPX(std::istream& in, std::ostream& out);
RPXError compressRPX(std::istream& in, std::ostream& out);
