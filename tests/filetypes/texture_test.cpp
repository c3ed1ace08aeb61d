// DDS images, layout images, FTEX textures and BFRES containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "filetypes/bflim.h"
#include "filetypes/bfres.h"
#include "filetypes/dds.h"
#include "filetypes/subfiles/bftex.h"
#include "filetypes/subfiles/gx2_tiling.h"
#include "gx2/surface_size.h"
#include "gx2/surface_tiling.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::DDSHeader;

namespace {
// Binary mode keeps the bytes unchanged on Windows. A file that cannot be opened gives an empty
// string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A DDS file written by ImageMagick, the independent encoder of these tests. It is a Linux
// program, so the Windows build of these tests, running inside Wine, cannot call it.
#ifdef _WIN32
#define SKIP_WITHOUT_IMAGEMAGICK() GTEST_SKIP() << "ImageMagick is a Linux program and cannot run inside Wine"
#else
// An empty statement, so that the macro followed by a semicolon is valid in a test body on this
// platform too.
#define SKIP_WITHOUT_IMAGEMAGICK() (void)0
#endif
// Returns the path even when the command fails. The failure is recorded by the EXPECT, and the
// caller then meets a missing or incomplete file in its own checks.
fs::path imageMagickDDS(const ks::test::TempDir& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / name;
  const std::string cmd = "convert-im6.q16 " + args + " '" + out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return out;
}

// A linear congruential generator that gives bits 16 to 23 of each state. The same size and seed
// give the same bytes, so tests call it again for the expected value instead of keeping a copy.
std::string pattern(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    s[i] = char(seed >> 16);
  }
  return s;
}

// Reads level `level` of a surface back into row order through the GPU library's own
// element addressing, the oracle of the tiling the replacements wrote.
std::string untileWithCore(const GX2Surface& surface, uint32_t level, const std::string& levelData) {
  // The layout is asked for per level, because a small level can have another pitch and tile mode
  // than the surface it belongs to.
  const LatteTiling_SurfaceInfo info = GX2::SurfaceLevelInfo(surface, level);
  const uint32_t w = std::max<uint32_t>(1, uint32_t(surface.width) >> level);
  const uint32_t h = std::max<uint32_t>(1, uint32_t(surface.height) >> level);
  const bool bc = compressedFormats.count(surface.format) != 0;
  // Block-compressed formats are addressed in 4 x 4 blocks, rounded up: a level 5 pixels wide has
  // 2 blocks across, and one of 1 pixel still has 1.
  const uint32_t gw = bc ? (w + 3) / 4 : w, gh = bc ? (h + 3) / 4 : h;
  const uint32_t e = info.bpp / 8;
  // The macro-tiled call takes bit 8 and bits 9 to 10 of the swizzle as its last two arguments:
  // 0xD0200 gives 0 and 1.
  const uint32_t swz = surface.swizzle;
  std::string out(size_t(gw) * gh * e, '\0');
  for (uint32_t y = 0; y < gh; ++y)
    for (uint32_t x = 0; x < gw; ++x) {
      // Modes 0 and 1 are linear, 2 and 3 micro-tiled, and those above macro-tiled. The mode comes
      // from the level's info, not from the surface.
      uint32_t a;
      if (info.tileMode <= 1)
        a = LatteTiling_LinearElementAddress(x, y, 0, 0, info.bpp, info.pitch, gh, 1);
      else if (info.tileMode <= 3)
        a = LatteTiling_MicroTiledElementAddress(x, y, 0, info.bpp, info.pitch, gh, info.tileMode, false);
      else
        a = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, info.bpp, info.pitch, gh, 1, info.tileMode, false,
                                                 (swz >> 8) & 1, (swz >> 9) & 3);
      // EXPECT is used because ASSERT cannot return from a function with a result. The condition
      // below is still needed: replace would throw for a start past the end, and for a cut-off
      // element it would insert fewer bytes than it removes and shift the rest of the output.
      EXPECT_LE(a + e, levelData.size());
      if (a + e <= levelData.size()) out.replace((size_t(y) * gw + x) * e, e, levelData, a, e);
    }
  return out;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TEST(DDSImage, ReadsImageMagickMipChainAndRgba) {
  SKIP_WITHOUT_IMAGEMAGICK();
  ks::test::TempDir dir;
  const fs::path bc1 = imageMagickDDS(dir, "a.dds", "-size 16x16 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=3");
  const std::string file = readAll(bc1);
  // 128 bytes of header, then 16x16, 8x8, 4x4 and 2x2 levels of 128, 32, 8 and 8 bytes: 304 in
  // all.
  ASSERT_EQ(file.size(), 304u);
  DDSImage img;
  ASSERT_EQ(img.loadFromFile(bc1, false), DDSError::NONE);
  EXPECT_EQ(img.caps, 0x401008u);
  EXPECT_EQ(img.format, 0x31u);
  // Counts the levels below the base, so the file holds four pictures. imageSize covers the base
  // alone, while data holds the whole chain.
  EXPECT_EQ(img.mipCount, 3u);
  EXPECT_EQ(img.imageSize, 128u);
  EXPECT_EQ(img.data, file.substr(128));
  DDSImage srgb;
  ASSERT_EQ(srgb.loadFromFile(bc1, true), DDSError::NONE);
  // The sRGB request adds 0x400 to the format: 0x31 becomes 0x431, and 0x1A becomes 0x41A below.
  EXPECT_EQ(srgb.format, 0x431u);

  const fs::path rgba = imageMagickDDS(dir, "b.dds", "-size 4x4 'xc:rgba(10,20,30,0.5)' -define dds:compression=none -define dds:mipmaps=0");
  DDSImage plain;
  ASSERT_EQ(plain.loadFromFile(rgba, true), DDSError::NONE);
  EXPECT_EQ(plain.format, 0x41Au);
  // The file stores blue first, so the selectors exchange the first and third channels and the
  // pixel bytes stay as they are.
  EXPECT_EQ(plain.componentSelectors, (std::array<uint8_t, 4>{2, 1, 0, 3}));
  EXPECT_EQ(plain.imageSize, 64u);
}

TEST(DDSImage, WidensRgb24AndReadsHandBuiltHeaders) {
  DDSHeader rgb;
  rgb.width = rgb.height = 2;
  rgb.pfFlags = 0x40;
  rgb.fourCC = "";
  rgb.bitCount = 24;
  rgb.masks[0] = 0xFF;
  rgb.masks[1] = 0xFF00;
  rgb.masks[2] = 0xFF0000;
  std::istringstream in(fixtures::dds(rgb, "abcdefghijkl"));
  DDSImage img;
  ASSERT_EQ(img.load(in, false), DDSError::NONE);
  EXPECT_EQ(img.format, 0x1Au);
  // The red mask covers the lowest byte, so the channels are already in order and the selectors
  // change nothing.
  EXPECT_EQ(img.componentSelectors, (std::array<uint8_t, 4>{0, 1, 2, 3}));
  // Four pixels of 3 bytes become 4 bytes each with 0xFF as the fourth. The literal is split
  // because the letters d, e and f after \xff would be read as more hex digits.
  EXPECT_EQ(img.data, std::string("abc\xff" "def\xff" "ghi\xff" "jkl\xff"));
  EXPECT_EQ(img.imageSize, 16u);
}

struct DDSCase {
  const char* what;
  DDSHeader header;
  // The number of payload bytes after the header, not a count of pixels.
  size_t pixels;
  bool srgb;
  DDSError error;
  // Compared only when the load is expected to succeed; rows with an error hold 0.
  uint32_t format;
};

TEST(DDSImage, HeaderTable) {
  // Starts from the fixture's default header and applies one change, so each row shows only how it
  // differs from a valid file.
  auto h = [](auto change) {
    DDSHeader d;
    change(d);
    return d;
  };
  // Several rows sit at a size limit. DXT5 at 5x5 needs 2 x 2 blocks of 16 bytes, so 64 bytes load
  // and 63 do not. The unknown masks give REACHED_EOF with 63 bytes but UNSUPPORTED_FORMAT with
  // 64, which fixes the order of the two checks. The huge mip chain must end as REACHED_EOF, so
  // its size may not wrap round to something that fits in 64 bytes.
  const std::vector<DDSCase> cases = {
      {"header size 120", h([](DDSHeader& d) { d.headerSize = 120; }), 8, false, DDSError::UNEXPECTED_VALUE, 0},
      {"caps 0x1008", h([](DDSHeader& d) { d.caps = 0x1008; }), 8, false, DDSError::INVALID_TEXTURE, 0},
      {"flags 0x1", h([](DDSHeader& d) { d.pfFlags = 1; }), 8, false, DDSError::INVALID_TEXTURE, 0},
      {"DX10 without the FourCC flag", h([](DDSHeader& d) { d.fourCC = "DX10"; d.pfFlags = 0x40; d.dx10 = {80, 3, 0, 1, 0}; }), 8, false, DDSError::UNSUPPORTED_FORMAT, 0},
      {"DX10 format 71", h([](DDSHeader& d) { d.fourCC = "DX10"; d.dx10 = {71, 3, 0, 1, 0}; }), 16, false, DDSError::UNSUPPORTED_FORMAT, 0},
      {"DX10 array of 2", h([](DDSHeader& d) { d.fourCC = "DX10"; d.dx10 = {80, 3, 0, 2, 0}; }), 16, false, DDSError::UNSUPPORTED_FORMAT, 0},
      {"DX10 short extension", h([](DDSHeader& d) { d.fourCC = "DX10"; d.dx10 = {80, 3}; }), 0, false, DDSError::REACHED_EOF, 0},
      {"DX10 BC4 signed", h([](DDSHeader& d) { d.fourCC = "DX10"; d.dx10 = {81, 3, 0, 1, 0}; }), 8, false, DDSError::NONE, 0x234},
      {"DX10 BC5 signed", h([](DDSHeader& d) { d.fourCC = "DX10"; d.dx10 = {84, 3, 0, 1, 0}; }), 16, false, DDSError::NONE, 0x235},
      {"ETC1 ignores sRGB", h([](DDSHeader& d) { d.fourCC = "ETC1"; }), 8, true, DDSError::NONE, 0x31},
      {"ATI2", h([](DDSHeader& d) { d.fourCC = "ATI2"; }), 16, true, DDSError::NONE, 0x35},
      {"DXT5 5x5 sRGB", h([](DDSHeader& d) { d.fourCC = "DXT5"; d.width = d.height = 5; }), 64, true, DDSError::NONE, 0x433},
      {"DXT5 5x5 short", h([](DDSHeader& d) { d.fourCC = "DXT5"; d.width = d.height = 5; }), 63, true, DDSError::REACHED_EOF, 0},
      {"mip caps with count 0", h([](DDSHeader& d) { d.caps = 0x401008; d.mipCount = 0; }), 8, false, DDSError::NONE, 0x31},
      {"huge mip chain", h([](DDSHeader& d) { d.caps = 0x401008; d.mipCount = 0xFFFFFFFF; d.width = 0x80000000; d.height = 0xFFFFFFFF; }), 64, false, DDSError::REACHED_EOF, 0},
      {"unknown masks, short", h([](DDSHeader& d) { d.pfFlags = 0x41; d.fourCC = ""; d.bitCount = 32; d.masks[0] = 0x7; }), 63, false, DDSError::REACHED_EOF, 0},
      {"unknown masks", h([](DDSHeader& d) { d.pfFlags = 0x41; d.fourCC = ""; d.bitCount = 32; d.masks[0] = 0x7; }), 64, false, DDSError::UNSUPPORTED_FORMAT, 0},
      {"rgb565", h([](DDSHeader& d) { d.pfFlags = 0x40; d.fourCC = ""; d.bitCount = 16; d.masks[0] = 0xF800; d.masks[1] = 0x7E0; d.masks[2] = 0x1F; }), 32, false, DDSError::NONE, 0x08},
  };
  for (const DDSCase& c : cases) {
    std::istringstream in(fixtures::dds(c.header, std::string(c.pixels, '\x5A')));
    DDSImage img;
    EXPECT_EQ(img.load(in, c.srgb), c.error) << c.what;
    if (c.error == DDSError::NONE) EXPECT_EQ(img.format, c.format) << c.what;
  }
  DDSImage img;
  // Two bytes cannot hold the magic, so this is an end-of-file error. The next stream is long
  // enough to be read and fails on its first letter instead.
  std::istringstream shortFile("DD");
  EXPECT_EQ(img.load(shortFile, false), DDSError::REACHED_EOF);
  std::istringstream notDds("XDS " + std::string(200, '\0'));
  EXPECT_EQ(img.load(notDds, false), DDSError::NOT_DDS);
  // Takes its header from the last row of the table, so the rgb565 row has to stay last.
  std::istringstream rgb565(fixtures::dds(cases.back().header, std::string(32, 0)));
  ASSERT_EQ(img.load(rgb565, false), DDSError::NONE);
  // These pixels have no alpha, and the fourth selector is 5 instead of 3. The 24-bit image above
  // keeps 3 because widening gave it a real fourth byte.
  EXPECT_EQ(img.componentSelectors, (std::array<uint8_t, 4>{2, 1, 0, 5}));
}

// ---------------------------------------------------------------------------------------------
TEST(FLIMFile, LoadsWritesBackAndRefusesBadFooters) {
  const std::string image = pattern(0x200);
  // The footer follows the image, so in this file it starts at 0x200.
  const std::string file = fixtures::flim(image, {});
  FileTypes::FLIMFile f;
  std::istringstream in(file);
  ASSERT_EQ(f.load(in), FLIMError::NONE);
  EXPECT_EQ(f.tileMode, 4u);
  EXPECT_EQ(f.swizzle, 0xD0000u);
  std::ostringstream out;
  ASSERT_EQ(f.write(out), FLIMError::NONE);
  EXPECT_EQ(out.str(), file);

  struct Case {
    const char* what;
    fixtures::FlimFooter footer;
    FLIMError error;
  };
  // Changes one field of a default footer, like the header helper of the DDS table.
  auto ft = [](auto change) {
    fixtures::FlimFooter x;
    change(x);
    return x;
  };
  // Alignment 0x600 is refused because it is not a power of two, yet 0 is accepted. The image size
  // 0x201 is one byte more than the file has. With 0xFFFFFFFF, adding even a small footer in 32
  // bits would wrap to a small number, so that row catches a bounds check done in too narrow a
  // type.
  const std::vector<Case> cases = {
      {"bom", ft([](auto& x) { x.bom = 0xFFFE; }), FLIMError::UNEXPECTED_VALUE},
      {"version", ft([](auto& x) { x.version = 0x02010000; }), FLIMError::UNKNOWN_VERSION},
      {"blocks", ft([](auto& x) { x.blocks = 2; }), FLIMError::UNEXPECTED_VALUE},
      {"imag", ft([](auto& x) { x.blockMagic = "imaX"; }), FLIMError::NOT_IMAG},
      {"block size", ft([](auto& x) { x.blockSize = 20; }), FLIMError::UNEXPECTED_VALUE},
      {"alignment", ft([](auto& x) { x.alignment = 0x600; }), FLIMError::UNEXPECTED_VALUE},
      {"alignment 0", ft([](auto& x) { x.alignment = 0; }), FLIMError::NONE},
      {"image too large", ft([](auto& x) { x.imageSize = 0x201; }), FLIMError::REACHED_EOF},
      {"image size of 4 GiB", ft([](auto& x) { x.imageSize = 0xFFFFFFFF; }), FLIMError::REACHED_EOF},
  };
  for (const Case& c : cases) {
    FileTypes::FLIMFile g;
    std::istringstream s(fixtures::flim(image, c.footer));
    EXPECT_EQ(g.load(s), c.error) << c.what;
  }
  FileTypes::FLIMFile g;
  std::istringstream tiny("FLIM");
  EXPECT_EQ(g.load(tiny), FLIMError::REACHED_EOF);

  // The low five bits of the byte are the tile mode and the top three the swizzle, kept from bit 8
  // up. 0x24 is 001 00100: mode 4 and swizzle 0x100, to which mode 4 adds 0xD0000. 0x41 is 010
  // 00001: mode 1 and swizzle 0x200 with nothing added.
  for (auto [byte, mode, swizzle] : {std::tuple{0x24, 4u, 0xD0100u}, std::tuple{0x41, 1u, 0x200u}}) {
    FileTypes::FLIMFile h;
    // The init-capture copies the value, since before C++20 a lambda cannot capture a structured
    // binding by name.
    std::istringstream s(fixtures::flim(image, ft([b = byte](auto& x) { x.swizzleTile = uint8_t(b); })));
    ASSERT_EQ(h.load(s), FLIMError::NONE);
    EXPECT_EQ(h.tileMode, mode);
    EXPECT_EQ(h.swizzle, swizzle);
    std::ostringstream o;
    (void)h.write(o);
    // Byte 35 of the footer holds the packed value, and writing must pack mode and swizzle back
    // into the byte they came from.
    EXPECT_EQ(uint8_t(o.str()[0x200 + 35]), byte);
  }
}

TEST(FLIMFile, ReplacementTilesImageMagickPixels) {
  SKIP_WITHOUT_IMAGEMAGICK();
  ks::test::TempDir dir;
  const fs::path dxt5 = imageMagickDDS(dir, "c.dds", "-size 64x64 plasma:fractal -seed 3 -alpha set -define dds:compression=dxt5 -define dds:mipmaps=0");
  for (bool srgb : {false, true}) {
    // Loaded anew for each pass, so the sRGB replacement does not start from the result of the
    // linear one.
    FileTypes::FLIMFile f;
    std::istringstream in(fixtures::flim(pattern(0x200), {}));
    ASSERT_EQ(f.load(in), FLIMError::NONE);
    ASSERT_EQ(f.replaceWithDDS(dxt5, 0, 0, srgb), FLIMError::NONE);
    // The picture has 16 x 16 blocks of 16 bytes, 4096 in all, but the tiled surface takes 8192.
    // The file started with 0x200 bytes, so a layout image may grow, unlike an FTEX texture.
    EXPECT_EQ(f.imageData.size(), 8192u);
    EXPECT_EQ(f.format, srgb ? 23 : 14);
    EXPECT_EQ(f.swizzleTileMode, 0x04);
    EXPECT_EQ(f.alignment, 8192);
    EXPECT_EQ(f.imageSize, 8192u);
    // The 8192 image bytes plus the 40-byte footer.
    EXPECT_EQ(f.fileSize, 8232u);
    // Describes the surface with the tile mode and swizzle the file now holds, so the check below
    // fails if the pixels were tiled by other values than those recorded.
    GX2Surface s{};
    s.dim = 1;
    s.width = 64;
    s.height = 64;
    s.depth = 1;
    s.numLevels = 1;
    s.format = srgb ? 0x433 : 0x33;
    s.use = 1;
    s.tileMode = f.tileMode;
    s.swizzle = f.swizzle;
    // Skips the 128-byte DDS header. Only the 16 x 16 real blocks are read back, so the contents
    // of the surface's padding are not compared.
    EXPECT_EQ(untileWithCore(s, 0, f.imageData), readAll(dxt5).substr(128));
  }
  const fs::path small = imageMagickDDS(dir, "d.dds", "-size 8x8 'xc:rgba(1,2,3,0.5)' -define dds:compression=none -define dds:mipmaps=0");
  FileTypes::FLIMFile f;
  ASSERT_EQ(f.replaceWithDDS(small, 0, 0, false), FLIMError::NONE);
  // The same arguments gave tile mode 4 for the 64x64 picture, so the mode chosen depends on the
  // image. No layout image was loaded first, and replacement works without one.
  EXPECT_EQ(f.tileMode, 2u);
  FileTypes::FLIMFile missing;
  EXPECT_EQ(missing.replaceWithDDS(dir / "none.dds", 0, 0, false), FLIMError::BAD_DDS);
}

// ---------------------------------------------------------------------------------------------
TEST(ResFile, RoundTripsAndMovesEmbeddedFiles) {
  fixtures::TextureSpec tex;
  tex.image = pattern(0x200, 7);
  // Filled by the builder with the offsets of the records it placed, so that the tests can find
  // fields without parsing the container.
  fixtures::ResLayout layout;
  const std::string file =
      fixtures::bfres({{"a.dzr", pattern(40, 1)}, {"b.dzr", pattern(24, 2)}, {"c.dzr", pattern(8, 3)}}, {tex}, &layout);
  FileTypes::resFile res;
  std::istringstream in(file);
  ASSERT_EQ(res.load(in), FRESError::NONE);
  ASSERT_EQ(res.embeddedFiles.size(), 3u);
  ASSERT_EQ(res.textures.size(), 1u);
  // The stored name keeps its terminating zero, so the expected string is built with an explicit
  // length of 4.
  EXPECT_EQ(res.textures[0].name, std::string("tex\0", 4));
  std::stringstream out;
  ASSERT_EQ(res.write(out), FRESError::NONE);
  EXPECT_EQ(out.str(), file);

  // Grows the first file from 40 to 56 bytes, and everything behind it has to move by 16.
  std::stringstream longer(pattern(56, 9));
  ASSERT_EQ(res.replaceEmbeddedFile("a.dzr", longer), FRESError::NONE);
  std::stringstream written;
  ASSERT_EQ(res.write(written), FRESError::NONE);
  const std::string w = written.str();
  EXPECT_EQ(w.size(), file.size() + 16);
  EXPECT_EQ(fixtures::getBe32(w, 0x0C), file.size() + 16);
  // Data pointers are relative to their own position. The second file's header stays in place
  // while its data move, so the stored value rises by exactly 16.
  EXPECT_EQ(fixtures::getBe32(w, layout.fileHeaders[1]), fixtures::getBe32(file, layout.fileHeaders[1]) + 16);
  // Loading the result again shows that the moved pointers lead to the right bytes, also for the
  // two files that were not replaced.
  FileTypes::resFile again;
  std::istringstream in2(w);
  ASSERT_EQ(again.load(in2), FRESError::NONE);
  std::string bytes;
  ASSERT_TRUE(again.embeddedFileData("a.dzr", bytes));
  EXPECT_EQ(bytes, pattern(56, 9));
  ASSERT_TRUE(again.embeddedFileData("b.dzr", bytes));
  EXPECT_EQ(bytes, pattern(24, 2));
  ASSERT_TRUE(again.embeddedFileData("c.dzr", bytes));
  EXPECT_EQ(bytes, pattern(8, 3));
  std::stringstream any("x");
  EXPECT_EQ(again.replaceEmbeddedFile("missing.dzr", any), FRESError::BAD_REPLACEMENT);
}

TEST(ResFile, RefusesResizeWithKnownPartsBehind) {
  fixtures::ResLayout layout;
  std::string file = fixtures::bfres({{"a.dzr", pattern(40, 1)}}, {}, &layout);
  // Move the embedded file's data in front of the string table by pointing it at the dictionary.
  FileTypes::resFile res;
  // The pointer counts from its own field, so the field's offset is taken off the target 0x90. The
  // length after it becomes 8.
  fixtures::putBe32(file, layout.fileHeaders[0], 0x90 - layout.fileHeaders[0]);
  fixtures::putBe32(file, layout.fileHeaders[0] + 4, 8);
  std::istringstream in(file);
  ASSERT_EQ(res.load(in), FRESError::NONE);
  // Eight bytes fit in place. Nine would have to shift the known parts that now lie behind the
  // data, so they are refused. The refusal comes first, and the entry can still be replaced
  // afterwards.
  std::stringstream same(std::string(8, 'z')), longer(std::string(9, 'z'));
  EXPECT_EQ(res.replaceEmbeddedFile("a.dzr", longer), FRESError::BAD_REPLACEMENT);
  EXPECT_EQ(res.replaceEmbeddedFile("a.dzr", same), FRESError::NONE);
}

TEST(ResFile, BadInputTable) {
  const std::string good = fixtures::bfres({{"ab.dzr", pattern(16)}}, {});
  struct Case {
    const char* what;
    std::string bytes;
    FRESError error;
  };
  // Each copy gets one spoiled field, so an error in the table can be traced to that field.
  std::string lengthOff = good, sizeLarge = good, sizeSmall = good, bigCount = good, outside = good;
  // The field at 0x4C holds a distance from itself, so the dictionary starts at 0x4C plus the
  // value. Its 8-byte head and 16-byte root node come before the first real entry at 0x18, whose
  // name pointer, relative again, is 8 bytes in.
  const uint32_t groupAt = 0x4C + fixtures::getBe32(good, 0x4C);
  const uint32_t nameAt = groupAt + 0x18 + 8 + fixtures::getBe32(good, groupAt + 0x18 + 8);
  // The length stands in the 4 bytes before the name. The name ab.dzr has 6 characters, and 7 no
  // longer agrees with it.
  fixtures::putBe32(lengthOff, nameAt - 4, 7);
  fixtures::putBe32(sizeLarge, 0x0C, uint32_t(good.size() + 1));
  fixtures::putBe32(sizeSmall, 0x0C, 0x20);
  // At 16 bytes per node this count overflows 32 bits, so a size check has to be done in a wider
  // type to notice it.
  fixtures::putBe32(bigCount, groupAt + 4, 0x7FFFFFFF);
  fixtures::putBe32(outside, 0x6C + 4, 0x10000);
  const std::vector<Case> cases = {
      {"magic", "FREZ" + good.substr(4), FRESError::NOT_FRES},
      {"short", good.substr(0, 0x60), FRESError::REACHED_EOF},
      {"name length", lengthOff, FRESError::STRING_LEN_MISMATCH},
      {"file size beyond the stream", sizeLarge, FRESError::REACHED_EOF},
      {"file size below the header", sizeSmall, FRESError::REACHED_EOF},
      {"entry count beyond the file", bigCount, FRESError::REACHED_EOF},
      {"data beyond the body", outside, FRESError::REACHED_EOF},
  };
  for (const Case& c : cases) {
    FileTypes::resFile res;
    std::istringstream in(c.bytes);
    EXPECT_EQ(res.load(in), c.error) << c.what;
  }
  // Mip data of a texture without a mip offset are read at the offset field; past the file
  // size (in bytes that follow the container) they would not come back after a write.
  fixtures::TextureSpec tex;
  tex.image = pattern(0x100);
  fixtures::ResLayout layout;
  std::string mipsPastTheEnd = fixtures::bfres({}, {tex}, &layout);
  fixtures::putBe32(mipsPastTheEnd, layout.textures[0] + 0x2C, uint32_t(mipsPastTheEnd.size()));
  // Doubles the stream so that the bytes asked for do exist. The refusal must then come from the
  // container's own size and not from the end of the stream.
  mipsPastTheEnd += std::string(mipsPastTheEnd.size(), 'j');
  {
    FileTypes::resFile res;
    std::istringstream in(mipsPastTheEnd);
    EXPECT_EQ(res.load(in), FRESError::SUBFILE_ERROR);
  }
  // A container without files or textures is valid and loads as empty.
  std::string empty = fixtures::bfres({}, {});
  FileTypes::resFile res;
  std::istringstream in(empty);
  EXPECT_EQ(res.load(in), FRESError::NONE);
  EXPECT_TRUE(res.embeddedFiles.empty());
}

TEST(ResFile, RefusesTextureRecordsOverOtherParts) {
  // The writer rewrites a record's fields in place, so a record over another part the
  // reader reads would load back as something else.
  fixtures::TextureSpec tex;
  std::fill(std::begin(tex.registers), std::end(tex.registers), 0u);
  fixtures::ResLayout twoLayout, fileLayout;
  const std::string two = fixtures::bfres({}, {tex, tex}, &twoLayout);
  const std::string withFile = fixtures::bfres({{"ab.dzr", pattern(8)}}, {tex}, &fileLayout);
  {
    FileTypes::resFile res;
    std::istringstream in(two);
    // The unchanged container loads and comes back byte for byte, so the refusals below are due to
    // the moved records alone.
    ASSERT_EQ(res.load(in), FRESError::NONE);
    std::stringstream out;
    ASSERT_EQ(res.write(out), FRESError::NONE);
    EXPECT_EQ(out.str(), two);
  }
  // The second record 0x14 bytes in front of the first: its image pointer, written as 0,
  // is the first's mip count, from which the first's view mip count is written.
  std::string overRecord = two;
  const uint32_t first = twoLayout.textures[0];
  // The overlapping record needs its own magic, or it would be refused for that instead. Its image
  // pointer at 0x28 then falls on 0x28 - 0x14 = 0x14 of the first record.
  overRecord.replace(first - 0x14, 4, "FTEX");
  // The second entry lies behind the 8-byte head, the root node and the first entry, 8 + 16 + 16 =
  // 0x28. Its data pointer is 12 bytes in and counts from its own position.
  const uint32_t secondNode = 0x24 + fixtures::getBe32(two, 0x24) + 0x28;
  fixtures::putBe32(overRecord, secondNode + 12, first - 0x14 - (secondNode + 12));
  // An embedded file's name in the record's first view field, which is written as 0.
  std::string overName = withFile;
  const uint32_t record = fileLayout.textures[0];
  // Four bytes of length, 2, and then the name, which therefore starts at record + 0x78. The
  // literal is split because a and b would otherwise be read as hex digits of \x02.
  overName.replace(record + 0x74, 8, std::string("\0\0\0\x02" "ab\0\0", 8));
  const uint32_t fileNode = 0x4C + fixtures::getBe32(withFile, 0x4C) + 0x18;
  // Points the file entry's name at those bytes, again as a distance from the pointer field
  // itself.
  fixtures::putBe32(overName, fileNode + 8, record + 0x78 - (fileNode + 8));
  for (const auto& [what, bytes] : {std::pair{"another record", overRecord}, std::pair{"a file name", overName}}) {
    FileTypes::resFile res;
    std::istringstream in(bytes);
    EXPECT_EQ(res.load(in), FRESError::SUBFILE_ERROR) << what;
  }
}

TEST(ResFile, DictionarySearchTellsNamesApartByTheirBits) {
  std::string file = fixtures::bfres({{"rooma", "1"}, {"roomb", "2"}}, {});
  // A two-entry trie on bit 1 of byte 4 ('a' = 0x61 has it clear, 'b' = 0x62 set).
  const uint32_t groupAt = 0x4C + fixtures::getBe32(file, 0x4C);
  // Node 0 is the root, so the two entries are nodes 1 and 2, each 16 bytes long.
  const uint32_t node1 = groupAt + 0x18, node2 = groupAt + 0x28;
  // The bit to test is stored as byte * 8 + bit: 4 * 8 + 1 = 33.
  fixtures::putBe32(file, node1, 4 * 8 + 1);
  // Two big-endian 16-bit links: node 1 itself when the bit is clear, node 2 when it is set. A
  // link that leads back to a node already visited ends the descent, and the name found there is
  // compared.
  file[node1 + 4] = 0, file[node1 + 5] = 1, file[node1 + 6] = 0, file[node1 + 7] = 2;
  FileTypes::resFile res;
  std::istringstream in(file);
  ASSERT_EQ(res.load(in), FRESError::NONE);
  // The result counts entries without the root, so node 1 is 0 and node 2 is 1.
  EXPECT_EQ(res.searchDictionary("rooma"), 0);
  EXPECT_EQ(res.searchDictionary("roomb"), 1);
}

// ---------------------------------------------------------------------------------------------
TEST(FTEX, WriteRewritesHeaderOnlyAndRefusesLongerData) {
  fixtures::TextureSpec tex;
  tex.image = pattern(0x200, 4);
  fixtures::ResLayout layout;
  std::string file = fixtures::bfres({}, {tex}, &layout);
  const uint32_t at = layout.textures[0];
  // Values that a load accepts but a write does not keep: the pointer comes back as 0, and the
  // view mip count as the texture's own count, 1.
  fixtures::putBe32(file, at + 0x28, 0xDEAD);  // image pointer
  fixtures::putBe32(file, at + 0x7C, 9);       // view mip count
  FileTypes::resFile res;
  std::istringstream in(file);
  ASSERT_EQ(res.load(in), FRESError::NONE);
  std::stringstream out;
  ASSERT_EQ(res.write(out), FRESError::NONE);
  const std::string w = out.str();
  EXPECT_EQ(fixtures::getBe32(w, at + 0x28), 0u);
  EXPECT_EQ(fixtures::getBe32(w, at + 0x7C), 1u);
  // These 0x30 bytes of the record pass through load and write unchanged.
  EXPECT_EQ(w.substr(at + 0x8C, 0x30), file.substr(at + 0x8C, 0x30));
  // One byte more than the record had room for. Writing refuses it, because the data go back to
  // their old place and would run over what follows.
  res.textures[0].imageData += "x";
  std::stringstream refused;
  EXPECT_EQ(res.write(refused), FRESError::SUBFILE_ERROR);
}

TEST(FTEX, ReplacementTilesEveryLevelByItsOwnLayout) {
  SKIP_WITHOUT_IMAGEMAGICK();
  ks::test::TempDir dir;
  const fs::path bc1 = imageMagickDDS(dir, "e.dds", "-size 64x64 plasma:fractal -seed 5 -define dds:compression=dxt1 -define dds:mipmaps=6");
  const fs::path rgba = imageMagickDDS(dir, "f.dds", "-size 64x64 plasma:fractal -seed 6 -define dds:compression=none -define dds:mipmaps=6");
  for (const fs::path& path : {bc1, rgba}) {
    DDSImage dds;
    ASSERT_EQ(dds.loadFromFile(path, true), DDSError::NONE);
    ASSERT_EQ(dds.mipCount, 6u);
    FTEX t;
    // The base and the six smaller levels of the file, 64x64 down to 1x1.
    t.mipLevelCount = 7;
    // The present sizes of the two buffers are the room the replacement has to fit in, so they are
    // made large enough for the 4-byte format with its padding.
    t.imageData.assign(64 * 64 * 4, '\0');
    t.mipData.assign(64 * 64 * 4, '\0');
    ASSERT_EQ(t.replaceFromDDS(path, 4, 2, true, true), FTEXError::NONE);
    EXPECT_EQ(t.mipLevelCount, 7u);
    EXPECT_EQ(t.format, dds.format);
    GX2Surface s{};
    s.dim = 1;
    s.width = t.width;
    s.height = t.height;
    s.depth = 1;
    s.numLevels = t.mipLevelCount;
    s.format = t.format;
    s.use = 1;
    s.tileMode = t.tileMode;
    s.swizzle = t.swizzle;
    // The GPU library works out the expected layout from the bare swizzle 2 << 8 and completes the
    // swizzle itself, so the values recorded by the replacement are checked against an independent
    // calculation.
    GX2Surface expected = s;
    expected.swizzle = 2 << 8;
    GX2::CalcSurfaceSizeAndAlignment(expected);
    EXPECT_EQ(t.pitch, uint32_t(expected.pitch));
    EXPECT_EQ(t.alignment, uint32_t(expected.alignment));
    EXPECT_EQ(t.swizzle, uint32_t(expected.swizzle));
    EXPECT_EQ(t.imageData.size(), uint32_t(expected.imageSize));
    EXPECT_EQ(t.mipData.size(), uint32_t(expected.mipSize));
    for (int i = 0; i < 13; ++i) EXPECT_EQ(t.mipOffsets[i], uint32_t(expected.mipOffset[i]));
    const bool bc = compressedFormats.count(t.format) != 0;
    size_t place = 0;
    for (uint32_t level = 0; level < 7; ++level) {
      const uint32_t w = std::max(1u, 64u >> level);
      // Tightly packed size in the DDS. In BC1 the 64x64 level takes 16 * 16 * 8 = 2048 bytes, and
      // the levels of 4, 2 and 1 pixels take one block of 8 each.
      const uint32_t size = bc ? ((w + 3) / 4) * ((w + 3) / 4) * 8 : w * w * 4;
      // The base has its own buffer. Level 1 starts the mip data, and level n from 2 on starts at
      // mipOffsets[n - 1]; the first offset is not a position in mipData, so level 1 must not use
      // it.
      const std::string levelData =
          level == 0 ? t.imageData : t.mipData.substr(level == 1 ? 0 : t.mipOffsets[level - 1]);
      EXPECT_EQ(untileWithCore(s, level, levelData), dds.data.substr(place, size)) << path << " level " << level;
      // The DDS stores its levels one after another without padding, so the next one starts where
      // this one ends.
      place += size;
    }
  }
}

TEST(FTEX, ReplacementRefusals) {
  SKIP_WITHOUT_IMAGEMAGICK();
  ks::test::TempDir dir;
  const fs::path rgba = imageMagickDDS(dir, "g.dds", "-size 16x16 xc:red -alpha on -define dds:compression=none -define dds:mipmaps=0");
  const fs::path bc1 = imageMagickDDS(dir, "h.dds", "-size 16x16 xc:red -define dds:compression=dxt1 -define dds:mipmaps=4");
  FTEX bc1Texture;
  bc1Texture.format = 0x31;
  bc1Texture.mipLevelCount = 5;
  // Exactly one 16x16 BC1 level, 128 bytes. The uncompressed picture needs at least 16 * 16 * 4 =
  // 1024 and is refused, and the old data must survive that.
  bc1Texture.imageData.assign(16 * 16 / 2, '\0');
  const FTEX before = bc1Texture;
  EXPECT_EQ(bc1Texture.replaceFromDDS(rgba, 4, 0, false, false), FTEXError::REPLACEMENT_IMAGE_TOO_LARGE);
  EXPECT_EQ(bc1Texture.imageData, before.imageData);
  EXPECT_EQ(bc1Texture.replaceFromDDS(bc1, 3, 0, false, false), FTEXError::UNSUPPORTED_DEPTH);
  FTEX fewLevels;
  // The file has the base and four smaller levels, five in all, against the two the texture may
  // hold. Its mips are asked for here, so the count matters.
  fewLevels.mipLevelCount = 2;
  fewLevels.imageData.assign(64 * 64 * 4, '\0');
  EXPECT_EQ(fewLevels.replaceFromDDS(bc1, 4, 0, false, true), FTEXError::TOO_MANY_MIPS);
  EXPECT_EQ(bc1Texture.replaceFromDDS(dir / "none.dds", 4, 0, false, false), FTEXError::BAD_DDS);

  FTEX big;
  big.mipLevelCount = 1;
  big.imageData.assign(64 * 64 * 4, '\0');
  // A marker that shows whether a replacement without mips touches the old mip data. It stays,
  // while the level count becomes 1 and the offsets are cleared.
  big.mipData = "keep";
  ASSERT_EQ(big.replaceFromDDS(bc1, 4, 2, false, false), FTEXError::NONE);
  EXPECT_EQ(big.swizzle, 0xD0200u);
  EXPECT_EQ(big.mipLevelCount, 1u);
  EXPECT_EQ(big.mipData, "keep");
  for (uint32_t m : big.mipOffsets) EXPECT_EQ(m, 0u);
  // Replaces the result of the first replacement. The swizzle is computed afresh: the 0xD0000 that
  // came with mode 4 is gone and only 2 << 8 remains.
  ASSERT_EQ(big.replaceFromDDS(bc1, 2, 2, false, false), FTEXError::NONE);
  EXPECT_EQ(big.swizzle, 0x200u);
  // Mips asked for but without room: one level, level 1's size as the first offset.
  FTEX noRoom;
  noRoom.mipLevelCount = 5;
  noRoom.imageData.assign(64 * 64 * 4, '\0');
  // Two bytes of room, too few for any level, so the call still succeeds but falls back to the
  // base alone.
  noRoom.mipData = "ab";
  ASSERT_EQ(noRoom.replaceFromDDS(bc1, 4, 0, false, true), FTEXError::NONE);
  EXPECT_EQ(noRoom.mipLevelCount, 1u);
  EXPECT_EQ(noRoom.mipData, "ab");
  EXPECT_NE(noRoom.mipOffsets[0], 0u);
}

TEST(GX2FormatNames, TablesAgree) {
  EXPECT_EQ(gx2FormatNames.at(0x431), "GX2_SURFACE_FORMAT_T_BC1_SRGB");
  EXPECT_TRUE(gx2FormatNames.count(0x01A) && !compressedFormats.count(0x01A));
  EXPECT_TRUE(gx2FormatNames.count(0x433) && compressedFormats.count(0x433));
  // Adding a format to the name table means changing this count as well.
  EXPECT_EQ(gx2FormatNames.size(), 19u);
}
