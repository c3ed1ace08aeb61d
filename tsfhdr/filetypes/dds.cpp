/*
 * Parses a DDS image held in a stream into header fields, a surface format, channel selectors and
 * one block of pixel data. DDSImage::load first checks the header, then picks the format from the
 * four-character code or the channel masks, and from that works out how many bytes all levels
 * need. Only when the stream is long enough and a format was found are the pixels copied. The
 * image has to begin at stream offset 0, because the pixel data is found by an absolute seek.
 */
#include "filetypes/dds.h"

#include <cstring>
#include <map>
#include <sstream>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;

DDSError fail(DDSError err, int line) {
  FileTypes::detail::logEncountered("DDSError", ddsErrorName(err), line, kUnit);
  return err;
}
#define DDS_FAIL(err) return fail(DDSError::err, __LINE__)

using MaskFamily = std::map<uint32_t, uint8_t>;
// Each family maps a channel mask to the selector of that channel. The key 0 stands for a channel
// the file lacks and gives 5, so a format without alpha still matches its family.
const MaskFamily kRGBA8{{0, 5}, {0xFF, 0}, {0xFF00, 1}, {0xFF0000, 2}, {0xFF000000, 3}};
const MaskFamily kRGB8{{0, 5}, {0xFF, 0}, {0xFF00, 1}, {0xFF0000, 2}};
const MaskFamily kRGB10A2{{0, 5}, {0x3FF00000, 0}, {0xFFC00, 1}, {0x3FF, 2}, {0xC0000000, 3}};
const MaskFamily kRGB565{{0, 5}, {0x1F, 0}, {0x7E0, 1}, {0xF800, 2}};
const MaskFamily kRGB5A1{{0, 5}, {0x1F, 0}, {0x3E0, 1}, {0x7C00, 2}, {0x8000, 3}};
const MaskFamily kRGBA4{{0, 5}, {0xF, 0}, {0xF0, 1}, {0xF00, 2}, {0xF000, 3}};
const MaskFamily kL8{{0, 5}, {0xFF, 0}};
const MaskFamily kLA8{{0, 5}, {0xFF, 0}, {0xFF00, 1}};
const MaskFamily kLA4{{0, 5}, {0xF, 0}, {0xF0, 1}};

bool readLe(std::istream& in, uint32_t& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

// Counts the 4-pixel blocks that cover an extent: 4 gives 1 and 5 gives 2. The 64-bit argument
// keeps the addition from wrapping for any 32-bit width.
uint64_t ceilDiv4(uint64_t v) { return (v + 3) / 4; }
// A level's extent; shifts of 32 or more give 1 rather than an undefined shift.
uint64_t levelExtent(uint32_t base, uint64_t level) { return level >= 32 ? 1 : std::max<uint64_t>(1, base >> level); }
}  // namespace

const char* ddsErrorName(DDSError err) {
  switch (err) {
    case DDSError::NONE: return "NONE";
    case DDSError::REACHED_EOF: return "REACHED_EOF";
    case DDSError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case DDSError::NOT_DDS: return "NOT_DDS";
    case DDSError::UNSUPPORTED_FORMAT: return "UNSUPPORTED_FORMAT";
    case DDSError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case DDSError::INVALID_TEXTURE: return "INVALID_TEXTURE";
  }
  return "UNKNOWN";
}

bool DDSImage::fourCCIs(const char* text) const { return std::memcmp(fourCC, text, 4) == 0; }

DDSError DDSImage::loadFromFile(const std::filesystem::path& path, bool srgb) {
  std::string bytes;
  if (Utility::getFileContents(path, bytes) != 0) DDS_FAIL(COULD_NOT_OPEN);
  std::istringstream in(std::move(bytes), std::ios::binary);
  return load(in, srgb);
}

DDSError DDSImage::load(std::istream& in, bool srgb) {
  if (!in.read(magic, 4)) DDS_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "DDS ", 4) != 0) DDS_FAIL(NOT_DDS);
  uint32_t fourCCWord = 0;
  bool ok = readLe(in, headerSize) && readLe(in, flags) && readLe(in, height) && readLe(in, width) &&
            readLe(in, pitchOrLinearSize) && readLe(in, depth) && readLe(in, mipCount);
  // Once ok is false the remaining reads are skipped, so a single test after the last field
  // catches a short header.
  for (uint32_t& r : reserved1) ok = ok && readLe(in, r);
  ok = ok && readLe(in, pixelFormatSize) && readLe(in, pixelFormatFlags) && readLe(in, fourCCWord) &&
       readLe(in, rgbBitCount) && readLe(in, redMask) && readLe(in, greenMask) && readLe(in, blueMask) &&
       readLe(in, alphaMask) && readLe(in, caps) && readLe(in, caps2) && readLe(in, caps3) && readLe(in, caps4) &&
       readLe(in, reserved2);
  if (!ok) DDS_FAIL(REACHED_EOF);
  for (int i = 0; i < 4; ++i) fourCC[i] = static_cast<char>((fourCCWord >> (8 * i)) & 0xFF);

  if (headerSize != 124 || pixelFormatSize != 32) DDS_FAIL(UNEXPECTED_VALUE);
  // The capabilities must be exactly a plain texture or a texture with mip maps; any other
  // combination of bits is refused.
  if (caps != 0x1000 && caps != 0x401008) DDS_FAIL(INVALID_TEXTURE);
  const uint32_t pf = pixelFormatFlags;
  if (pf != 0x4 && pf != 0x2 && pf != 0x40 && pf != 0x41 && pf != 0x20000 && pf != 0x20001)
    DDS_FAIL(INVALID_TEXTURE);

  // Zero marks that nothing has matched yet. The branches below only set a format on a match, and
  // the zero is turned into an error after the size check.
  format = 0;
  componentSelectors = {0, 1, 2, 3};
  const bool dx10 = fourCCIs("DX10");
  // The magic and the 124-byte header take 128 bytes; a DX10 file has five more 32-bit words,
  // which makes 148.
  const uint64_t dataOffset = dx10 ? 148 : 128;
  if (dx10 && pf != 0x4) DDS_FAIL(UNSUPPORTED_FORMAT);

  // Bytes per pixel here; a recognised block format replaces it with the bytes per 4x4 block.
  uint64_t elementBytes = rgbBitCount / 8;
  const bool compressed = pf == 0x4;
  uint64_t topSize = 0;
  if (compressed) {
    struct Code {
      const char* cc;
      uint32_t format;
      uint32_t block;
      bool srgbTwin;
    };
    static const Code kCodes[] = {
        {"DXT1", 0x31, 8, true},   {"DXT3", 0x32, 16, true},   {"DXT5", 0x33, 16, true},
        {"ETC1", 0x31, 8, false},  {"ATI1", 0x34, 8, false},   {"BC4U", 0x34, 8, false},
        {"BC4S", 0x234, 8, false}, {"ATI2", 0x35, 16, false},  {"BC5U", 0x35, 16, false},
        {"BC5S", 0x235, 16, false},
    };
    for (const Code& c : kCodes) {
      if (!fourCCIs(c.cc)) continue;
      // The sRGB bit is added only for codes with an sRGB twin. ETC1 shares format 0x31 with DXT1
      // but ignores the srgb argument.
      format = c.format | (c.srgbTwin && srgb ? 0x400 : 0);
      elementBytes = c.block;
    }
    if (dx10) {
      uint32_t ext[5];
      for (uint32_t& w : ext)
        if (!readLe(in, w)) DDS_FAIL(REACHED_EOF);
      static const uint32_t kDxgi[4] = {80, 81, 83, 84};
      static const uint32_t kFormats[4] = {0x34, 0x234, 0x35, 0x235};
      static const uint32_t kBlocks[4] = {8, 8, 16, 16};
      for (int i = 0; i < 4; ++i) {
        // Only a single two-dimensional BC4 or BC5 texture is accepted: dimension 3, array size 1
        // and both flag words 0. Anything else leaves the format at 0.
        if (ext[0] == kDxgi[i] && ext[1] == 3 && ext[2] == 0 && ext[3] == 1 && ext[4] == 0) {
          format = kFormats[i];
          elementBytes = kBlocks[i];
        }
      }
    }
    topSize = ceilDiv4(width) * ceilDiv4(height) * elementBytes;
  } else {
    const uint32_t masks[4] = {redMask, greenMask, blueMask, alphaMask};
    auto matches = [&](const MaskFamily& f) {
      for (uint32_t m : masks)
        if (!f.count(m)) return false;
      return true;
    };
    auto take = [&](const MaskFamily& f, uint32_t fmt) {
      format = fmt;
      // Call this only after matches has accepted the same family, since at() throws for an
      // unknown mask. With kRGBA8, a red mask of 0xFF0000 and a blue mask of 0xFF give the
      // selectors 2, 1, 0, 3 when alpha is 0xFF000000.
      for (int i = 0; i < 4; ++i) componentSelectors[i] = f.at(masks[i]);
    };
    const uint64_t b = elementBytes;
    if (pf == 0x2 || pf == 0x20000) {
      if (matches(kL8) && b == 1) take(kL8, 0x01);
    } else if (pf == 0x20001) {
      if (matches(kLA8) && b == 2) take(kLA8, 0x07);
      else if (matches(kLA4) && b == 1) take(kLA4, 0x02);
    } else if (pf == 0x40) {
      if (matches(kRGB8) && alphaMask == 0 && b == 3) {
        take(kRGB8, 0x1A | (srgb ? 0x400 : 0));
        // The zero alpha mask gave selector 5, but the widening at the end of load adds a real
        // fourth byte, so alpha has to point at it.
        componentSelectors[3] = 3;
      } else if (matches(kRGB565) && b == 2) {
        take(kRGB565, 0x08);
      }
    } else if (pf == 0x41) {
      if (b == 2) {
        if (matches(kRGB5A1)) take(kRGB5A1, 0x0A);
        else if (matches(kRGBA4)) take(kRGBA4, 0x0B);
      } else if (b == 4) {
        if (matches(kRGBA8)) take(kRGBA8, 0x1A | (srgb ? 0x400 : 0));
        else if (matches(kRGB10A2)) take(kRGB10A2, 0x19);
      }
    }
    topSize = uint64_t(width) * height * b;
  }

  // A mip-map count of 0 with the mip-map caps means no further levels.
  uint64_t levels = caps == 0x401008 && mipCount > 0 ? mipCount - 1 : 0;
  // The level count comes from the file and can be close to 2^32, so the sum is kept in 128 bits.
  // An 8x8 DXT1 image with a count of 4 has three further levels of 8 bytes each, 24 in total
  // after a top level of 32.
  unsigned __int128 mipBytes = 0;
  for (uint64_t i = 1; i <= levels; ++i) {
    const uint64_t w = levelExtent(width, i), h = levelExtent(height, i);
    const uint64_t size = compressed ? ceilDiv4(w) * ceilDiv4(h) * elementBytes : w * h * elementBytes;
    // Extents reach 1x1 by level 32 at the latest, so adding the rest in one step bounds the loop
    // whatever count the header claims.
    if (w == 1 && h == 1) {  // every further level is this size
      mipBytes += static_cast<unsigned __int128>(size) * (levels - i + 1);
      break;
    }
    mipBytes += size;
  }
  const uint64_t streamSize = FileTypes::detail::streamSize(in);
  const unsigned __int128 needed = static_cast<unsigned __int128>(dataOffset) + topSize + mipBytes;
  // This has to come before the allocation, or a false header could ask for far more memory than
  // the file holds. It also makes the narrowing of mipBytes below lossless. A file that is both
  // short and of unknown format reports REACHED_EOF.
  if (needed > streamSize) DDS_FAIL(REACHED_EOF);
  if (format == 0) DDS_FAIL(UNSUPPORTED_FORMAT);
  mipCount = static_cast<uint32_t>(levels);

  data.assign(static_cast<size_t>(topSize + static_cast<uint64_t>(mipBytes)), '\0');
  // seekg does nothing on a stream in a failed state, so the state is cleared first.
  in.clear();
  in.seekg(static_cast<std::streamoff>(dataOffset));
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) DDS_FAIL(REACHED_EOF);
  imageSize = static_cast<uint32_t>(topSize);

  // Only the 24-bit RGB case gets here with 3 bytes per pixel. Levels are whole numbers of pixels,
  // so one pass can widen them all: a 2x2 image with a 1x1 level grows from 15 to 20 bytes, and
  // imageSize becomes 16.
  if ((format == 0x1A || format == 0x41A) && elementBytes == 3) {
    std::string wide;
    wide.reserve(data.size() / 3 * 4);
    for (size_t i = 0; i + 3 <= data.size(); i += 3) {
      wide.append(data, i, 3);
      wide.push_back(static_cast<char>(0xFF));
    }
    data = std::move(wide);
    imageSize = static_cast<uint32_t>(uint64_t(width) * height * 4);
  }
  return DDSError::NONE;
}
