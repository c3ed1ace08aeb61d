/*
 * Reads and writes tiled images whose header sits in the last 40 bytes, and replaces the picture
 * with one from a DDS file. load finds the footer from the stream's size, checks it and then reads
 * the pixels from the start; write puts out the pixels and the footer in the same field order.
 * replaceWithDDS tiles the new pixels, picks the format code, reorders channels and then renews
 * the size, format and swizzle fields. It does not set the magics, version or header sizes, so
 * those must come from an earlier load.
 */
#include "filetypes/bflim.h"

#include <cstring>
#include <map>
#include <mutex>

#include "filetypes/dds.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/subfiles/gx2_tiling.h"

namespace {
constexpr const char* kUnit = __FILE__;
// A file header of 20 bytes and an image block of 20 bytes.
constexpr uint32_t kFooterSize = 40;

FLIMError fail(FLIMError err, int line) {
  FileTypes::detail::logEncountered("FLIMError", flimErrorName(err), line, kUnit);
  return err;
}
#define FLIM_FAIL(err) return fail(FLIMError::err, __LINE__)

// Surface formats a DDS file may bring. This is the first gate only: a format also needs a footer
// code, which 0x00 does not have.
const std::map<uint32_t, std::string> kAcceptedFormats = {
    {0x00, "GX2_SURFACE_FORMAT_INVALID"},
    {0x1A, "GX2_SURFACE_FORMAT_TCS_R8_G8_B8_A8_UNORM"},
    {0x41A, "GX2_SURFACE_FORMAT_TCS_R8_G8_B8_A8_SRGB"},
    {0x19, "GX2_SURFACE_FORMAT_TCS_R10_G10_B10_A2_UNORM"},
    {0x08, "GX2_SURFACE_FORMAT_TCS_R5_G6_B5_UNORM"},
    {0x0A, "GX2_SURFACE_FORMAT_TC_R5_G5_B5_A1_UNORM"},
    {0x0B, "GX2_SURFACE_FORMAT_TC_R4_G4_B4_A4_UNORM"},
    {0x01, "GX2_SURFACE_FORMAT_TC_R8_UNORM"},
    {0x07, "GX2_SURFACE_FORMAT_TC_R8_G8_UNORM"},
    {0x02, "GX2_SURFACE_FORMAT_TC_R4_G4_UNORM"},
    {0x31, "GX2_SURFACE_FORMAT_T_BC1_UNORM"},
    {0x431, "GX2_SURFACE_FORMAT_T_BC1_SRGB"},
    {0x32, "GX2_SURFACE_FORMAT_T_BC2_UNORM"},
    {0x432, "GX2_SURFACE_FORMAT_T_BC2_SRGB"},
    {0x33, "GX2_SURFACE_FORMAT_T_BC3_UNORM"},
    {0x433, "GX2_SURFACE_FORMAT_T_BC3_SRGB"},
    {0x34, "GX2_SURFACE_FORMAT_T_BC4_UNORM"},
    {0x35, "GX2_SURFACE_FORMAT_T_BC5_UNORM"},
};

// Maps a surface format to the format byte of the footer. 0x01, 0x1A and 0x31 are absent because
// their code also depends on the DDS file's channel selectors or four-character code.
const std::map<uint32_t, uint8_t>& formatCodes() {
  static const std::map<uint32_t, uint8_t> table = {
      {0x02, 2},  {0x07, 3},  {0x08, 5},  {0x0A, 7},  {0x0B, 8},  {0x19, 24}, {0x32, 13},
      {0x33, 14}, {0x34, 16}, {0x35, 17}, {0x41A, 20}, {0x431, 21}, {0x432, 22}, {0x433, 23},
  };
  return table;
}

bool hasLevelBits(uint32_t tileMode) { return !(tileMode == 1 || tileMode == 2 || tileMode == 3 || tileMode == 16); }

uint32_t swizzleWordOf(uint8_t byte) {
  // The low five bits are the tile mode, the top three the swizzle. 0x84 splits into mode 4 and
  // swizzle 4, and mode 4 has level bits, so the word is 0xD0400.
  const uint32_t mode = byte & 0x1F;
  return (uint32_t((byte >> 5) & 7) << 8) | (hasLevelBits(mode) ? 0xD0000u : 0u);
}

template <typename T>
void reorder(std::string& data, T (*change)(T)) {
  // Treats the data as little-endian values on any host; a rest shorter than one value is left
  // alone.
  for (size_t i = 0; i + sizeof(T) <= data.size(); i += sizeof(T)) {
    T v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v |= T(static_cast<unsigned char>(data[i + b])) << (8 * b);
    v = change(v);
    for (size_t b = 0; b < sizeof(T); ++b) data[i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
  }
}
// The two outer 5-bit fields change places and the middle six bits stay: 0x001F becomes 0xF800.
uint16_t rgb565(uint16_t v) { return uint16_t((v & 0x07E0) | ((v & 0x1F) << 11) | ((v >> 11) & 0x1F)); }
// As above with 5-bit fields at bits 0 and 10; the top bit and the middle field stay.
uint16_t rgb5a1(uint16_t v) { return uint16_t((v & 0x83E0) | ((v & 0x1F) << 10) | ((v >> 10) & 0x1F)); }
// The second and the fourth hex digit from the right change places: 0x1234 becomes 0x3214.
uint16_t argb4(uint16_t v) { return uint16_t((v & 0x0F0F) | ((v & 0xF0) << 8) | ((v >> 8) & 0xF0)); }
// The lowest and the third byte change places: 0x11223344 becomes 0x11443322.
uint32_t rgba8(uint32_t v) { return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF); }
// The 10-bit fields at bits 0-9 and 20-29 change places, as the bytes of "rgba8" do.
uint32_t bgr10a2(uint32_t v) { return (v & 0xC00FFC00u) | ((v & 0x3FF) << 20) | ((v >> 20) & 0x3FF); }
}  // namespace

const char* flimErrorName(FLIMError err) {
  switch (err) {
    case FLIMError::NONE: return "NONE";
    case FLIMError::REACHED_EOF: return "REACHED_EOF";
    case FLIMError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case FLIMError::NOT_BFLIM: return "NOT_BFLIM";
    case FLIMError::UNKNOWN_VERSION: return "UNKNOWN_VERSION";
    case FLIMError::NOT_IMAG: return "NOT_IMAG";
    case FLIMError::UNSUPPORTED_FORMAT: return "UNSUPPORTED_FORMAT";
    case FLIMError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case FLIMError::BAD_DDS: return "BAD_DDS";
  }
  return "UNKNOWN";
}

namespace FileTypes {
FLIMError FLIMFile::load(std::istream& in) {
  using detail::readBe;
  const uint64_t size = detail::streamSize(in);
  if (size < kFooterSize) FLIM_FAIL(REACHED_EOF);
  const uint64_t footer = size - kFooterSize;
  in.seekg(static_cast<std::streamoff>(footer));
  if (!in.read(magic, 4)) FLIM_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "FLIM", 4) != 0) FLIM_FAIL(NOT_BFLIM);
  if (!(readBe(in, byteOrderMark) && readBe(in, headerSize) && readBe(in, version) && readBe(in, fileSize) &&
        readBe(in, blockCount) && in.read(padding, 2)))
    FLIM_FAIL(REACHED_EOF);
  if (byteOrderMark != 0xFEFF) FLIM_FAIL(UNEXPECTED_VALUE);
  if (version != 0x02020000) FLIM_FAIL(UNKNOWN_VERSION);
  if (blockCount != 1) FLIM_FAIL(UNEXPECTED_VALUE);
  if (!in.read(blockMagic, 4)) FLIM_FAIL(REACHED_EOF);
  if (std::memcmp(blockMagic, "imag", 4) != 0) FLIM_FAIL(NOT_IMAG);
  if (!(readBe(in, blockSize) && readBe(in, width) && readBe(in, height) && readBe(in, alignment) &&
        readBe(in, format) && readBe(in, swizzleTileMode) && readBe(in, imageSize)))
    FLIM_FAIL(REACHED_EOF);
  if (blockSize != 16) FLIM_FAIL(UNEXPECTED_VALUE);
  // Passes 0 and powers of two: 8 & 7 is 0, while 12 & 11 is 8 and is refused.
  if ((alignment & (alignment - 1)) != 0) FLIM_FAIL(UNEXPECTED_VALUE);
  tileMode = swizzleTileMode & 0x1F;
  swizzle = swizzleWordOf(swizzleTileMode);
  // The image lies before the footer; a larger size is refused before anything is allocated.
  if (imageSize > footer) FLIM_FAIL(REACHED_EOF);
  // Read into a local string and moved in once complete, so a short read leaves imageData as it
  // was.
  std::string image(imageSize, '\0');
  in.seekg(0);
  if (!in.read(image.data(), imageSize)) FLIM_FAIL(REACHED_EOF);
  imageData = std::move(image);
  return FLIMError::NONE;
}

FLIMError FLIMFile::write(std::ostream& out) {
  using detail::writeBe16;
  using detail::writeBe32;
  out.write(imageData.data(), static_cast<std::streamsize>(imageData.size()));
  out.write(magic, 4);
  writeBe16(out, byteOrderMark);
  writeBe16(out, headerSize);
  writeBe32(out, version);
  writeBe32(out, fileSize);
  writeBe16(out, blockCount);
  out.write(padding, 2);
  out.write(blockMagic, 4);
  writeBe32(out, blockSize);
  writeBe16(out, width);
  writeBe16(out, height);
  writeBe16(out, alignment);
  out.put(static_cast<char>(format));
  // Rebuilt from swizzle and tileMode, not from swizzleTileMode, so a change to that byte alone
  // would not reach the file.
  out.put(static_cast<char>((((swizzle >> 8) & 7) << 5) | (tileMode & 0x1F)));
  writeBe32(out, imageSize);
  return FLIMError::NONE;
}

FLIMError FLIMFile::replaceWithDDS(const std::filesystem::path& ddsPath, uint32_t requestedTileMode,
                                   uint8_t swizzleValue, bool srgb) {
  DDSImage dds;
  if (dds.loadFromFile(ddsPath, srgb) != DDSError::NONE) FLIM_FAIL(BAD_DDS);
  if (dds.data.empty() && (dds.width == 0 || dds.imageSize == 0)) FLIM_FAIL(BAD_DDS);
  if (!kAcceptedFormats.count(dds.format)) FLIM_FAIL(UNSUPPORTED_FORMAT);
  // Layout images hold 16-bit sizes; a larger image cannot be described by the footer.
  if (dds.width > 0xFFFF || dds.height > 0xFFFF) FLIM_FAIL(UNSUPPORTED_FORMAT);
  std::string pixels = dds.data;
  // Keeps exactly the bytes of the main image; anything the file holds behind them is dropped.
  pixels.resize(dds.imageSize);
  // Moves the top four bits to the bottom: 0xF123 becomes 0x123F.
  if (dds.format == 0x0B) reorder<uint16_t>(pixels, [](uint16_t v) { return uint16_t((v << 4) | (v >> 12)); });
  uint32_t mode = requestedTileMode;
  if (mode == 0) mode = GX2Tiling::defaultTileMode(1, dds.width, dds.height, 1, 0x01, 0, 1);
  const GX2Tiling::SurfaceLayout layout = GX2Tiling::surfaceLayout(dds.format, dds.width, dds.height, 1, 1, mode, 0, 0);
  // Tile mode 3 keeps four slices together, so its depth is divided by 4 before the test for a
  // single slice.
  const uint32_t depth = layout.tileMode == 3 ? layout.depth / 4 : layout.depth;
  if (depth != 1) {
    detail::logLine("Unsupported depth!");
    FLIM_FAIL(UNSUPPORTED_FORMAT);
  }
  // The file size, image plus footer, must fit the footer's 32-bit field.
  if (layout.surfaceSize > 0xFFFFFFFFull - kFooterSize) FLIM_FAIL(UNSUPPORTED_FORMAT);
  // The tiled surface can be larger than the picture, as its rows and columns are aligned; the gap
  // is filled with zeros.
  pixels.resize(static_cast<size_t>(layout.surfaceSize));
  const uint32_t swizzleWord = (uint32_t(swizzleValue) << 8) | (hasLevelBits(mode) ? 0xD0000u : 0u);
  imageData = GX2Tiling::convertLayout(dds.width, dds.height, 1, dds.format, 0, 1, layout.tileMode, swizzleWord,
                                       layout.pitch, layout.bitsPerElement, 0, 0, pixels, true);
  uint8_t code = 0;
  const auto& sel = dds.componentSelectors;
  // These three formats each have two codes. The channel selectors decide for the first two, the
  // four-character code for the third.
  if (dds.format == 0x01) {
    code = sel[3] == 0 ? 1 : 0;
  } else if (dds.format == 0x1A) {
    code = (sel[0] == 5 || sel[1] == 5 || sel[2] == 5 || sel[3] == 5) ? 6 : 9;
  } else if (dds.format == 0x31) {
    code = dds.fourCCIs("ETC1") ? 12 : 10;
  } else {
    const auto it = formatCodes().find(dds.format);
    if (it == formatCodes().end()) FLIM_FAIL(UNSUPPORTED_FORMAT);
    code = it->second;
  }
  auto selectorsAre = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return sel[0] == r && sel[1] == g && sel[2] == b && sel[3] == a;
  };
  // Tiling moves whole texels and leaves their bits alone, so the channels can still be reordered
  // afterwards. A code with other selectors than those listed keeps its bytes.
  if (code == 5 && selectorsAre(0, 1, 2, 5)) reorder<uint16_t>(imageData, rgb565);
  else if (code == 6 && selectorsAre(2, 1, 0, 5)) reorder<uint32_t>(imageData, rgba8);
  else if (code == 7 && selectorsAre(2, 1, 0, 3)) reorder<uint16_t>(imageData, rgb5a1);
  else if (code == 8 && selectorsAre(0, 1, 2, 3)) reorder<uint16_t>(imageData, argb4);
  else if ((code == 9 || code == 20) && selectorsAre(2, 1, 0, 3)) reorder<uint32_t>(imageData, rgba8);
  else if (code == 24 && selectorsAre(2, 1, 0, 3)) reorder<uint32_t>(imageData, bgr10a2);

  fileSize = static_cast<uint32_t>(imageData.size() + kFooterSize);
  width = static_cast<uint16_t>(dds.width);
  height = static_cast<uint16_t>(dds.height);
  alignment = static_cast<uint16_t>(layout.baseAlignment);
  format = code;
  // Swizzle 1 with tile mode 4 gives 0x24. The two fields below are derived again from this byte's
  // parts, so they agree with what load would produce.
  swizzleTileMode = static_cast<uint8_t>((uint32_t(swizzleValue) << 5) | mode);
  tileMode = mode & 0x1F;
  swizzle = swizzleWordOf(swizzleTileMode);
  imageSize = static_cast<uint32_t>(imageData.size());
  return FLIMError::NONE;
}
}  // namespace FileTypes
