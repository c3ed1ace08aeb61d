/*
 * Reads an FTEX texture record, writes it back in place and swaps its picture for one from a DDS
 * image. Reading takes the fixed header, then follows self-relative offsets to the name, path,
 * image and mip data. A replacement converts linear DDS levels into the tiled layout through
 * GX2Tiling and GX2, and fits them into the space that the current data occupy. Writing relies on
 * the sizes and absolute targets remembered from reading, so read() has to come first.
 */
#include "filetypes/subfiles/bftex.h"

#include <cstring>

#include "filetypes/dds.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/sarc.h"
#include "filetypes/subfiles/gx2_tiling.h"
#include "gx2/surface_size.h"

namespace {
constexpr const char* kUnit = __FILE__;

// The line is a parameter because __LINE__ in here would name this function instead of the place
// that failed.
FTEXError fail(FTEXError err, int line) {
  FileTypes::detail::logEncountered("FTEXError", ftexErrorName(err), line, kUnit);
  return err;
}
#define FTEX_FAIL(err) return fail(FTEXError::err, __LINE__)

// For these modes replaceFromDDS leaves the 0xD0000 bits out of the swizzle word.
bool isLinearOrMicro(uint32_t mode) { return mode == 1 || mode == 2 || mode == 3 || mode == 16; }

// Reads one offset field and returns false when its target lies outside the stream.
bool readOffset(std::istream& in, FTEXOffset& off, uint64_t streamSize) {
  // Offsets count from their own field: a field at 0xB0 holding 0x50 points to 0x100.
  off.fieldPosition = static_cast<uint32_t>(in.tellg());
  if (!FileTypes::detail::readBe(in, off.relative)) return false;
  // Summed in 64 bits so that a negative or oversized target is noticed before it is narrowed. A
  // target equal to the stream size passes, which suits an empty block at the very end.
  const int64_t target = int64_t(off.fieldPosition) + off.relative;
  off.target = static_cast<int32_t>(target);
  return target >= 0 && uint64_t(target) <= streamSize;
}

bool readBlock(std::istream& in, int64_t at, uint32_t size, uint64_t streamSize, std::string& out) {
  // Checked before the allocation, because size comes from the file and may be far larger than the
  // stream. out changes only when the whole block was read.
  if (at < 0 || uint64_t(at) + size > streamSize) return false;
  std::string bytes(size, '\0');
  in.seekg(at);
  if (!in.read(bytes.data(), size)) return false;
  out = std::move(bytes);
  return true;
}

// Block formats store 4 by 4 pixels per element, rounded up: 10 pixels need 3 blocks.
uint64_t elements(uint64_t extent, bool bc) { return bc ? (extent + 3) / 4 : extent; }
// Shifting a 32-bit value by 32 or more is undefined, hence the early 1. An extent of 20 gives 2
// at level 3 and stays at 1 from level 5 on.
uint32_t levelExtent(uint32_t base, uint32_t level) { return level >= 32 ? 1 : std::max<uint32_t>(1, base >> level); }
}  // namespace

// Also serves as the gate for replacements: replaceFromDDS refuses a format that has no entry
// here.
const std::unordered_map<uint32_t, std::string> gx2FormatNames = {
    {0x001, "GX2_SURFACE_FORMAT_TC_R8_UNORM"},
    {0x002, "GX2_SURFACE_FORMAT_TC_R4_G4_UNORM"},
    {0x007, "GX2_SURFACE_FORMAT_TC_R8_G8_UNORM"},
    {0x008, "GX2_SURFACE_FORMAT_TCS_R5_G6_B5_UNORM"},
    {0x00A, "GX2_SURFACE_FORMAT_TC_R5_G5_B5_A1_UNORM"},
    {0x00B, "GX2_SURFACE_FORMAT_TC_R4_G4_B4_A4_UNORM"},
    {0x019, "GX2_SURFACE_FORMAT_TCS_R10_G10_B10_A2_UNORM"},
    {0x01A, "GX2_SURFACE_FORMAT_TCS_R8_G8_B8_A8_UNORM"},
    {0x41A, "GX2_SURFACE_FORMAT_TCS_R8_G8_B8_A8_SRGB"},
    {0x031, "GX2_SURFACE_FORMAT_T_BC1_UNORM"},
    {0x431, "GX2_SURFACE_FORMAT_T_BC1_SRGB"},
    {0x032, "GX2_SURFACE_FORMAT_T_BC2_UNORM"},
    {0x432, "GX2_SURFACE_FORMAT_T_BC2_SRGB"},
    {0x033, "GX2_SURFACE_FORMAT_T_BC3_UNORM"},
    {0x433, "GX2_SURFACE_FORMAT_T_BC3_SRGB"},
    {0x034, "GX2_SURFACE_FORMAT_T_BC4_UNORM"},
    {0x234, "GX2_SURFACE_FORMAT_T_BC4_SNORM"},
    {0x035, "GX2_SURFACE_FORMAT_T_BC5_UNORM"},
    {0x235, "GX2_SURFACE_FORMAT_T_BC5_SNORM"},
};
const std::set<uint32_t>& compressedFormats = GX2Tiling::blockCompressedFormats;

const char* ftexErrorName(FTEXError err) {
  switch (err) {
    case FTEXError::NONE: return "NONE";
    case FTEXError::REACHED_EOF: return "REACHED_EOF";
    case FTEXError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case FTEXError::NOT_FTEX: return "NOT_FTEX";
    case FTEXError::UNSUPPORTED_FORMAT: return "UNSUPPORTED_FORMAT";
    case FTEXError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case FTEXError::BAD_DDS: return "BAD_DDS";
    case FTEXError::REPLACEMENT_IMAGE_TOO_LARGE: return "REPLACEMENT_IMAGE_TOO_LARGE";
    case FTEXError::TOO_MANY_MIPS: return "TOO_MANY_MIPS";
    case FTEXError::UNSUPPORTED_DEPTH: return "UNSUPPORTED_DEPTH";
  }
  return "UNKNOWN";
}

FTEXError FTEX::read(std::istream& in) {
  using FileTypes::detail::readBe;
  const uint64_t size = FileTypes::detail::streamSize(in);
  filePosition = static_cast<uint32_t>(in.tellg());
  if (!in.read(magic, 4)) FTEX_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "FTEX", 4) != 0) FTEX_FAIL(NOT_FTEX);
  bool ok = readBe(in, dimension) && readBe(in, width) && readBe(in, height) && readBe(in, depth) &&
            readBe(in, mipLevelCount) && readBe(in, format) && readBe(in, aaMode) && readBe(in, use) &&
            readBe(in, imageDataSize) && readBe(in, imagePointer) && readBe(in, mipDataSize) &&
            readBe(in, mipPointer) && readBe(in, tileMode) && readBe(in, swizzle) && readBe(in, alignment) &&
            readBe(in, pitch);
  // Once ok is false the && skips all further reads, so one check after the last field is enough.
  for (uint32_t& m : mipOffsets) ok = ok && readBe(in, m);
  ok = ok && readBe(in, viewFirstMip) && readBe(in, viewMipCount) && readBe(in, viewFirstSlice) &&
       readBe(in, viewSliceCount);
  for (uint8_t& c : componentSelectors) ok = ok && readBe(in, c);
  for (uint32_t& r : textureRegisters) ok = ok && readBe(in, r);
  ok = ok && readBe(in, handle) && readBe(in, arrayLength);
  if (!ok) FTEX_FAIL(REACHED_EOF);

  // The order is that of the fields in the file, which begin 0xA8 bytes into the record. For user
  // data just the offset is kept.
  FTEXOffset* offsets[5] = {&nameOffset, &pathOffset, &dataOffset, &mipOffset, &userDataOffset};
  for (int i = 0; i < 5; ++i) {
    FTEXOffset& off = *offsets[i];
    const bool inside = readOffset(in, off, size);
    // readOffset also returns false for a target outside the stream. The stream state tells the
    // two cases apart: a field that could not be read ends the read here, while a stray target is
    // judged by kind below.
    if (!in) FTEX_FAIL(REACHED_EOF);
    const auto behind = in.tellg();
    if (i == 0 || i == 1) {
      std::string& text = i == 0 ? name : path;
      // A name or path that points outside becomes empty and the read goes on; image and mip data
      // outside the stream are an error.
      text = inside ? readCString(in, off.target, false) : std::string();
      // Reading text may run into the end of the stream, and with a failure flag still set the
      // seek back to the next field would do nothing.
      in.clear();
    } else if (i == 2) {
      if (!inside || !readBlock(in, off.target, imageDataSize, size, imageData)) FTEX_FAIL(REACHED_EOF);
    } else if (i == 3) {
      // A texture without mips passes: relative 0 targets the field itself, and a block of size 0
      // is read from there as an empty string.
      if (!inside || !readBlock(in, off.target, mipDataSize, size, mipData)) FTEX_FAIL(REACHED_EOF);
    }
    in.seekg(behind);
  }
  return FTEXError::NONE;
}

FTEXError FTEX::write(std::ostream& out) {
  using FileTypes::detail::writeBe32;
  // The data are written where they were read; more than that would overwrite what follows.
  if (imageData.size() > imageDataSize || (mipOffset.relative != 0 && mipData.size() > mipDataSize))
    FTEX_FAIL(UNEXPECTED_VALUE);
  // The view is reset to cover all levels of the first slice, which changes the members as well as
  // the output.
  viewFirstMip = 0;
  viewMipCount = mipLevelCount;
  viewFirstSlice = 0;
  viewSliceCount = 1;
  // The header goes to the current position of out, so the caller must have moved it to the
  // record's start; the data below use absolute targets.
  out.write(magic, 4);
  // The sizes come from the buffers and both pointer fields are written as 0. The members
  // imageDataSize and mipDataSize keep the values read, since they state how much room the file
  // has.
  for (uint32_t v : {dimension, width, height, depth, mipLevelCount, format, aaMode, use,
                     static_cast<uint32_t>(imageData.size()), 0u, static_cast<uint32_t>(mipData.size()), 0u, tileMode,
                     swizzle, alignment, pitch})
    writeBe32(out, v);
  for (uint32_t m : mipOffsets) writeBe32(out, m);
  for (uint32_t v : {viewFirstMip, viewMipCount, viewFirstSlice, viewSliceCount}) writeBe32(out, v);
  out.write(reinterpret_cast<const char*>(componentSelectors.data()), 4);
  out.seekp(dataOffset.target);
  out.write(imageData.data(), static_cast<std::streamsize>(imageData.size()));
  // With relative 0 the target is the offset field itself, so writing there would overwrite the
  // record.
  if (mipOffset.relative != 0) {
    out.seekp(mipOffset.target);
    out.write(mipData.data(), static_cast<std::streamsize>(mipData.size()));
  }
  return FTEXError::NONE;
}

FTEXError FTEX::replaceFromDDS(const std::filesystem::path& ddsPath, const uint32_t& requestedTileMode,
                               const uint32_t& swizzleValue, const bool& srgb, const bool& useMips) {
  DDSImage dds;
  if (dds.loadFromFile(ddsPath, srgb) != DDSError::NONE) FTEX_FAIL(BAD_DDS);
  return replaceFromDDS(dds, requestedTileMode, swizzleValue, useMips);
}

FTEXError FTEX::replaceFromDDS(const DDSImage& dds, const uint32_t& requestedTileMode, const uint32_t& swizzleValue,
                               const bool& useMips) {
  // All refusals come before the first change to a member, so a failed replacement leaves the
  // texture as it was.
  if (dds.data.empty() && (dds.width == 0 || dds.imageSize == 0)) FTEX_FAIL(BAD_DDS);
  if (!gx2FormatNames.count(dds.format)) FTEX_FAIL(UNSUPPORTED_FORMAT);
  if (dds.mipCount >= 14) FTEX_FAIL(TOO_MANY_MIPS);
  uint32_t levels = 1;
  if (useMips) {
    // dds.mipCount leaves out level 0: a texture with 5 levels accepts a count of 4 and refuses 5.
    if (mipLevelCount <= dds.mipCount) FTEX_FAIL(TOO_MANY_MIPS);
    levels = dds.mipCount + 1;
  }
  const bool bc = compressedFormats.count(dds.format) != 0;
  const uint64_t e = GX2Tiling::bitsPerPixel(dds.format) / 8;
  const GX2Tiling::SurfaceLayout l0 =
      GX2Tiling::surfaceLayout(dds.format, dds.width, dds.height, 1, 1, requestedTileMode, 0, 0);
  if (l0.depth != 1) FTEX_FAIL(UNSUPPORTED_DEPTH);
  // Measured against the data held now, so after a smaller replacement the next one has less room.
  if (l0.surfaceSize > imageData.size()) FTEX_FAIL(REPLACEMENT_IMAGE_TOO_LARGE);

  // The bytes of level L in the DDS data, zero-filled to the level's tiled size.
  auto levelBytes = [&](uint32_t level, uint64_t tiledSize) {
    // DDS levels lie one after the other without gaps. For a 16 by 16 BC1 image level 0 takes 4 *
    // 4 * 8 = 128 bytes and level 1 takes 32, so level 2 starts at 160.
    uint64_t place = 0;
    for (uint32_t k = 0; k < level; ++k)
      place += e * elements(levelExtent(dds.width, k), bc) * elements(levelExtent(dds.height, k), bc);
    const uint64_t size = e * elements(levelExtent(dds.width, level), bc) * elements(levelExtent(dds.height, level), bc);
    std::string bytes;
    if (place < dds.data.size()) bytes = dds.data.substr(place, std::min<uint64_t>(size, dds.data.size() - place));
    // convertLayout returns as many bytes as it is given and drops elements that land beyond them,
    // so the input must be at least as long as the tiled level.
    bytes.resize(std::max<uint64_t>(bytes.size(), tiledSize), '\0');
    return bytes;
  };

  // Every level is laid out by the GPU's own surface arithmetic; the chain is cut to the
  // levels the texture's current mip data can hold.
  GX2Surface surface{};
  uint32_t kept = 1;
  if (levels > 1) {
    // Counting down makes the first chain that fits the longest one: if 5 and 4 levels are too
    // large and 3 fit, kept becomes 3. If none fits it stays 1 and the single-level branch below
    // runs.
    for (uint32_t n = levels; n > 1; --n) {
      GX2Surface s{};
      s.dim = 1;
      s.width = dds.width;
      s.height = dds.height;
      s.depth = 1;
      s.numLevels = n;
      s.format = dds.format;
      s.aa = 0;
      s.use = 1;
      s.tileMode = requestedTileMode;
      s.swizzle = swizzleValue << 8;
      if (GX2::CalcSurfaceSizeAndAlignment(s)) break;  // beyond what a surface record holds
      if (s.numLevels == n && s.imageSize <= imageData.size() && s.mipSize <= mipData.size()) {
        surface = s;
        kept = n;
        break;
      }
    }
  }

  if (kept == 1) {
    // Swizzle 2 with tile mode 4 gives 0xD0200. convertLayout looks at bits 8 to 10 alone, so the
    // upper part matters just for the stored field.
    const uint32_t swizzleWord = (swizzleValue << 8) | (isLinearOrMicro(requestedTileMode) ? 0u : 0xD0000u);
    std::string tiled = GX2Tiling::convertLayout(dds.width, dds.height, 1, dds.format, aaMode, use, l0.tileMode,
                                                 swizzleWord, l0.pitch, l0.bitsPerElement, 0, 0,
                                                 levelBytes(0, l0.surfaceSize), true);
    imageData = std::move(tiled);
    swizzle = swizzleWord;
    alignment = l0.baseAlignment;
    pitch = l0.pitch;
    mipOffsets.fill(0);
    // Asked for mips that do not fit: the first offset names level 1's size, as a lone level would.
    if (levels > 1)
      mipOffsets[0] = static_cast<uint32_t>(
          GX2Tiling::surfaceLayout(dds.format, dds.width, dds.height, 1, 1, requestedTileMode, 0, 1).surfaceSize);
  } else {
    std::string mips(surface.mipSize, '\0');
    for (uint32_t level = 0; level < kept; ++level) {
      const LatteTiling_SurfaceInfo info = GX2::SurfaceLevelInfo(surface, level);
      std::string tiled = GX2Tiling::convertLayout(levelExtent(dds.width, level), levelExtent(dds.height, level), 1,
                                                   dds.format, 0, 1, info.tileMode, surface.swizzle, info.pitch,
                                                   info.bpp, 0, 0, levelBytes(level, info.surfSize), true);
      // Cut or filled to the exact level size, so that copying one level cannot run into the next.
      tiled.resize(static_cast<size_t>(info.surfSize));
      if (level == 0) {
        imageData = std::move(tiled);
        continue;
      }
      // Level 1 starts the mip data. From level 2 on the place is the entry one below the level
      // number, so level 3 uses mipOffset[2].
      const uint64_t at = level == 1 ? 0 : uint64_t(uint32_t(surface.mipOffset[level - 1]));
      if (at + tiled.size() <= mips.size()) std::memcpy(mips.data() + at, tiled.data(), tiled.size());
    }
    mipData = std::move(mips);
    swizzle = surface.swizzle;
    alignment = surface.alignment;
    pitch = surface.pitch;
    for (uint32_t i = 0; i < 13; ++i) mipOffsets[i] = surface.mipOffset[i];
  }
  // Set last, because the single-level conversion above still passes the previous aaMode and use.
  dimension = 1;
  width = dds.width;
  height = dds.height;
  depth = 1;
  mipLevelCount = kept;
  format = dds.format;
  aaMode = 0;
  use = 1;
  tileMode = requestedTileMode;
  componentSelectors = dds.componentSelectors;
  return FTEXError::NONE;
}
