// The readers of the game's menu art and the store that hands out its textures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"
#include "ui/menu_art.h"
#include "ui/menu_style.h"

namespace {
namespace art = ks::menu_art;
namespace menu = ks::menu;
using Bytes = std::vector<u8>;

// Overwrites four bytes in place, so the buffer must already reach at + 4. With be set, 0x01000000
// is stored as 01 00 00 00, otherwise as 00 00 00 01.
void put32(Bytes& b, std::size_t at, u32 v, bool be) {
  for (int i = 0; i < 4; ++i) b[at + i] = u8(be ? v >> (24 - 8 * i) : v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, u16 v, bool be) {
  b[at] = u8(be ? v >> 8 : v);
  b[at + 1] = u8(be ? v : v >> 8);
}

// Members in order; a null name makes a node without the name flag.
Bytes make_sarc(const std::vector<std::pair<const char*, Bytes>>& members, bool be) {
  const u32 h = 20, n = u32(members.size());
  Bytes names;
  std::vector<u32> name_at;
  for (const auto& m : members) {
    // Name offsets count 4-byte units, which is why each name is padded. "a.bin" takes 6 bytes
    // with its terminator, is padded to 8, and the next name gets offset 2.
    name_at.push_back(u32(names.size() / 4));
    if (m.first) names.insert(names.end(), m.first, m.first + std::strlen(m.first) + 1);
    while (names.size() % 4) names.push_back(0);
  }
  // Sums the 20-byte header, the 12-byte SFAT header, 16 bytes per node and the 8-byte SFNT
  // header. Two members put the names at 20 + 12 + 32 + 8 = 72.
  const u32 table = h + 12 + 16 * n + 8;
  const u32 d = table + u32(names.size());
  Bytes b(d, 0);
  std::memcpy(&b[0], "SARC", 4);
  put16(b, 4, u16(h), be);
  // The byte order mark 0xFEFF, written in the archive's own order.
  b[6] = be ? 0xFE : 0xFF;
  b[7] = be ? 0xFF : 0xFE;
  // Where member data starts. The begin and end in each node count from here, not from the start
  // of the file.
  put32(b, 12, d, be);
  std::memcpy(&b[h], "SFAT", 4);
  put16(b, h + 6, u16(n), be);
  Bytes data;
  for (u32 i = 0; i < n; ++i) {
    const u32 node = h + 12 + 16 * i;
    // The top byte flags that a name is present and the low bits hold its offset. A nameless node
    // gets zero.
    put32(b, node + 4, members[i].first ? 0x01000000 | name_at[i] : 0, be);
    put32(b, node + 8, u32(data.size()), be);
    data.insert(data.end(), members[i].second.begin(), members[i].second.end());
    // The end is taken before padding, so a reader gets the member's exact length.
    put32(b, node + 12, u32(data.size()), be);
    while (data.size() % 4) data.push_back(0);
  }
  std::memcpy(&b[h + 12 + 16 * n], "SFNT", 4);
  if (!names.empty()) std::memcpy(&b[table], names.data(), names.size());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes yaz0_header(u32 size) {
  Bytes b(16, 0);
  std::memcpy(&b[0], "Yaz0", 4);
  // The unpacked size is big-endian whatever the byte order of the archive inside.
  put32(b, 4, size, true);
  return b;
}

// Literals only.
Bytes yaz0_store(const Bytes& data) {
  Bytes b = yaz0_header(u32(data.size()));
  for (std::size_t i = 0; i < data.size(); i += 8) {
    // A flag byte of 0xFF marks the next eight items as literals. The last group may hold fewer,
    // and the size in the header tells the decoder where to stop.
    b.push_back(0xFF);
    for (std::size_t k = i; k < std::min(i + 8, data.size()); ++k) b.push_back(data[k]);
  }
  return b;
}

Bytes make_bflim(u16 w, u16 h, u8 format, u8 tiling, Bytes data) {
  const u32 size = u32(data.size());
  // The 40-byte footer follows the pixels, so its fields are addressed from the old size. The
  // buffer does not grow again, which keeps t valid.
  data.resize(data.size() + 40, 0);
  u8* t = &data[size];
  std::memcpy(t, "FLIM", 4);
  t[4] = 0xFE;
  t[5] = 0xFF;
  std::memcpy(t + 20, "imag", 4);
  Bytes& b = data;
  put16(b, size + 28, w, true);
  put16(b, size + 30, h, true);
  b[size + 34] = format;
  b[size + 35] = tiling;
  put32(b, size + 36, size, true);
  return b;
}

TEST(MenuArtYaz0, BackReferencesAndShortInput) {
  // "ab", then distance 2 length 4 (two bytes, 0x20 0x01), then distance 1 length 18
  // (three bytes, 0x00 0x00 0x00).
  Bytes in = yaz0_header(2 + 4 + 18);
  // 0xC0 is 11000000: two literals, then references. In 0x20 0x01 the high nibble 2 gives length 2
  // + 2 and the other 12 bits give distance 1 + 1. In the last three bytes the nibble is 0, so the
  // length comes from the third byte: 0 + 18.
  for (u8 x : {u8(0xC0), u8('a'), u8('b'), u8(0x20), u8(0x01), u8(0x00), u8(0x00), u8(0x00)}) in.push_back(x);
  const Bytes out = art::yaz0_decompress(in);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ababab" + std::string(18, 'b'));

  Bytes short_in = yaz0_header(10);
  // One byte less than the 16-byte header, so the input comes back as it was.
  short_in.resize(15);
  EXPECT_EQ(art::yaz0_decompress(short_in), short_in);
  EXPECT_TRUE(art::yaz0_decompress({}).empty());
  // A reference further back than the output stops the decoding.
  Bytes bad = yaz0_header(50);
  // 0x80 announces one literal and then references. 0x10 0x05 asks for distance 6 when a single
  // byte has been written, so the output ends at 'z'.
  for (u8 x : {u8(0x80), u8('z'), u8(0x10), u8(0x05)}) bad.push_back(x);
  EXPECT_EQ(art::yaz0_decompress(bad), Bytes{'z'});
}

TEST(MenuArtYaz0, ADamagedSizeDoesNotReserveIt) {
  Bytes in = yaz0_header(0xFFFFFFFF);
  for (int i = 0; i < 4; ++i) in.push_back(0xFF), in.insert(in.end(), 8, 'q');
  const Bytes out = art::yaz0_decompress(in);
  EXPECT_EQ(out.size(), 32u);
  // The header claims 4 GiB, but four groups hold 32 literals. Capacity is held to a multiple of
  // the 52 input bytes, here 4,784, so the claimed size cannot drive the allocation.
  EXPECT_LE(out.capacity(), in.size() * 92);
}

TEST(MenuArtSarc, BothByteOrdersNamelessAndRepeatedNodes) {
  for (bool be : {true, false}) {
    // Four nodes give two members: the nameless one is dropped and the second "a.bin" replaces the
    // first.
    const Bytes b = make_sarc({{"a.bin", {1, 2, 3}}, {nullptr, {9}}, {"b.bin", {4}}, {"a.bin", {5, 6}}}, be);
    const auto m = art::read_sarc(b);
    ASSERT_EQ(m.size(), 2u) << be;
    EXPECT_EQ(m.at("a.bin"), (Bytes{5, 6}));
    EXPECT_EQ(m.at("b.bin"), Bytes{4});
  }
  // One byte short of the 20-byte header.
  EXPECT_TRUE(art::read_sarc(Bytes(19, 0)).empty());
}

TEST(MenuArtSarc, AnEndThatWrapsIn32BitsIsLeftOut) {
  Bytes b = make_sarc({{"x", {1, 2}}, {"y", {3}}}, true);
  put32(b, 12, 0xFFFFFF00, true);  // data offset
  // Changes the first node's begin, at offset 8 of the node. 0xFFFFFF00 + 0x100 wraps to 0, so
  // sums in 32 bits would pass bytes 0 to 4 off as a member. The second node lies past the end of
  // the file through the damaged data offset, so nothing is left.
  put32(b, 20 + 12 + 8, 0x100, true);
  put32(b, 20 + 12 + 12, 0x104, true);  // 0xFFFFFF00 + 0x104 wraps to 4
  EXPECT_TRUE(art::read_sarc(b).empty());
}

TEST(MenuArtBflim, LinearFormatsAndRefusals) {
  art::Image img;
  ASSERT_TRUE(art::decode_bflim(make_bflim(2, 1, 0, 1, Bytes{10, 20}), img));
  ASSERT_EQ(img.pixels.size(), 8u);
  // Format 0 holds one byte per pixel, which is spread over red, green and blue with full alpha.
  EXPECT_EQ(img.pixels, (Bytes{10, 10, 10, 255, 20, 20, 20, 255}));

  art::Image untouched;
  untouched.width = 7;
  EXPECT_FALSE(art::decode_bflim(make_bflim(2, 1, 5, 1, Bytes{10, 20}), untouched));
  Bytes little = make_bflim(2, 1, 0, 1, Bytes{10, 20});
  // The footer starts after the two data bytes, so this is the first byte of its byte order mark.
  // Turning FE FF into FF FF makes the decoder refuse the image.
  little[2 + 4] = 0xFF;
  EXPECT_FALSE(art::decode_bflim(little, untouched));
  EXPECT_FALSE(art::decode_bflim(make_bflim(65535, 65535, 9, 1, Bytes(64, 0)), untouched));
  EXPECT_FALSE(art::decode_bflim(make_bflim(0, 4, 9, 1, Bytes(64, 0)), untouched));
  // A refused decode leaves the caller's image as it was, so the width set above survives all four
  // attempts.
  EXPECT_EQ(untouched.width, 7u);
}

// The decoder's work is bounded by the bytes present: a header that names a large image over
// little data is refused at once.
TEST(MenuArtBflim, AnImageMuchLargerThanItsDataIsRefused) {
  const struct {
    u16 w, h;
    u8 format;
    size_t bytes;
    bool decoded;
  } cases[] = {
      {4000, 1200, 9, 0, false},    // the 40-byte file: nothing but the footer
      {4000, 1200, 9, 64, false},
      {16, 16, 9, 255, false},      // 1,024 bytes needed, under a quarter present
      {16, 16, 9, 256, true},       // a quarter: the rest stays transparent
      {8, 8, 15, 7, false},  // four 8-byte blocks
      {8, 8, 15, 8, true},
  };
  for (const auto& c : cases) {
    art::Image img;
    // The limit is a quarter of the full size. An 8 by 8 image in format 15 needs 4 x 8 = 32
    // bytes, so 8 bytes pass and 7 do not.
    EXPECT_EQ(art::decode_bflim(make_bflim(c.w, c.h, c.format, 1, Bytes(c.bytes, 0)), img), c.decoded)
        << c.w << "x" << c.h << " over " << c.bytes << " bytes";
  }
}

TEST(MenuArtBflim, TiledRgbaComesBackInPlace) {
  const u32 w = 40, h = 20, mode = 4;
  LatteTiling_SurfaceInfo info{};
  LatteTiling_ComputeSurfaceLevelInfo(0x1A, w, h, 1, 1, mode, 0, 0, info, false, false);
  // Sized from the computed surface rather than w * h * 4, because tiling can pad the pitch and
  // the height.
  Bytes data(info.surfSize, 0);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      const u32 at = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, 32, info.pitch, info.height, 1, info.tileMode,
                                                          false, 0, 0);
      // Each pixel stores its own coordinates, which fit in a byte at 40 by 20, so one that lands
      // in the wrong place shows up below.
      data[at] = u8(x), data[at + 1] = u8(y), data[at + 2] = 7, data[at + 3] = 200;
    }
  art::Image img;
  ASSERT_TRUE(art::decode_bflim(make_bflim(w, h, 9, mode, data), img));
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      const u8* p = &img.pixels[(y * w + x) * 4];
      ASSERT_EQ(p[0], x);
      ASSERT_EQ(p[1], y);
      ASSERT_EQ(p[3], 200);
    }
}

TEST(MenuArtBflim, BlockImagesWriteOnlyInside) {
  // BC4 blocks whose endpoints are equal decode to one value: 0x80 everywhere.
  const Bytes block{0x80, 0x80, 0, 0, 0, 0, 0, 0};
  LatteTiling_SurfaceInfo info{};
  // Six pixels a side need two 4 by 4 blocks each way, which cover 8 by 8. The decoder has to drop
  // the two extra columns and rows instead of writing past the image.
  LatteTiling_ComputeSurfaceLevelInfo(0x34, 6, 6, 1, 1, 1, 0, 0, info, false, false);
  Bytes data;
  while (data.size() < std::max<u64>(info.surfSize, 32)) data.insert(data.end(), block.begin(), block.end());
  art::Image img;
  ASSERT_TRUE(art::decode_bflim(make_bflim(6, 6, 16, 1, data), img));
  EXPECT_EQ(img.pixels.size(), 6u * 6 * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    // Format 16 puts the BC4 value in alpha over white, so 0x80 appears as alpha 128.
    EXPECT_EQ(img.pixels[i], 255);
    EXPECT_EQ(img.pixels[i + 3], 128);
  }
  // Data too short for the second row of blocks leaves it transparent.
  art::Image part;
  // Sixteen bytes are two 8-byte blocks, the upper half of an 8 by 8 image. Pixel (0, 0) is
  // therefore opaque, while (7, 7) keeps alpha 0.
  ASSERT_TRUE(art::decode_bflim(make_bflim(8, 8, 15, 1, Bytes(data.begin(), data.begin() + 16)), part));
  EXPECT_EQ(part.pixels[3], 255);
  EXPECT_EQ(part.pixels[(7 * 8 + 7) * 4 + 3], 0);
}

TEST(MenuArtBflim, BlockFormatsMapTheirChannels) {
  struct Case {
    u8 format;
    Bytes block;
    Bytes pixel;
  };
  // Equal endpoints make every block a single colour. 0xF800, stored low byte first, is full red
  // in 5:6:5. The second half of the BC5 block becomes alpha: 0xC0 is 192.
  const Case cases[] = {
      {12, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}, {255, 0, 0, 255}},                          // BC1 red
      {15, {0x40, 0x40, 0, 0, 0, 0, 0, 0}, {64, 64, 64, 255}},                               // BC4 as grey
      {17, {0x40, 0x40, 0, 0, 0, 0, 0, 0, 0xC0, 0xC0, 0, 0, 0, 0, 0, 0}, {64, 64, 64, 192}},  // BC5
  };
  for (const auto& c : cases) {
    LatteTiling_SurfaceInfo info{};
    const u32 surface = c.format == 12 ? 0x31 : c.format == 17 ? 0x35 : 0x34;
    LatteTiling_ComputeSurfaceLevelInfo(surface, 4, 4, 1, 1, 1, 0, 0, info, false, false);
    Bytes data;
    // Repeats the block over the whole surface, so padding in the layout cannot change what the
    // first and last pixels read.
    while (data.size() < std::max<u64>(info.surfSize, c.block.size()))
      data.insert(data.end(), c.block.begin(), c.block.end());
    art::Image img;
    ASSERT_TRUE(art::decode_bflim(make_bflim(4, 4, c.format, 1, data), img)) << int(c.format);
    EXPECT_EQ(Bytes(img.pixels.begin(), img.pixels.begin() + 4), c.pixel) << int(c.format);
    EXPECT_EQ(Bytes(img.pixels.end() - 4, img.pixels.end()), c.pixel) << int(c.format);
  }
}

TEST(MenuArtTint, KeyAndChannels) {
  // The key joins the name and both colours as eight hex digits each, so different tints of one
  // image get different cache entries.
  EXPECT_EQ(art::tint_key("Frame", 0x00FFFFFF, 0x12FFFFFF), "Frame#00ffffff12ffffff");
  Bytes px{128, 0, 0, 255, 0, 0, 0, 128};
  art::tint_pixels(px, 0xFF000000, 0xFFFFFFFF);
  // The red channel blends from the first colour to the second: 128 between black and white gives
  // grey 128, and 0 gives black. The image's alpha is kept, 128 in the second pixel.
  EXPECT_EQ(px, (Bytes{128, 128, 128, 255, 0, 0, 0, 128}));
  // The folder, the "^l" suffix and the extension are all removed.
  EXPECT_EQ(art::image_name("timg/Button_00^l.bflim"), "Button_00");
}

// Gives each test its own content folder. A test writes the pack and then calls reset_for_test,
// which points the store at that folder and makes it forget what an earlier test loaded.
class MenuArtStore : public ::testing::Test {
 protected:
  ks::test::TempDir dir;
  void write_pack(const Bytes& pack) {
    const auto p = dir / art::kPackPath;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // store reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));
  }
};

TEST_F(MenuArtStore, LoadsLaterArchivesOverEarlierAndCachesTextures) {
  const Bytes one = make_bflim(1, 1, 9, 1, Bytes{128, 0, 0, 255});
  const Bytes two = make_bflim(2, 1, 9, 1, Bytes{255, 0, 0, 255, 0, 0, 0, 255});
  const Bytes first = yaz0_store(make_sarc({{"timg/Frame^l.bflim", one}, {"notes.txt", {1}}}, true));
  // Both archives hold an image that reduces to the name "Frame", and the widths 1 and 2 tell
  // which won. This one is also little-endian and not compressed, so the store must cope with a
  // mix.
  const Bytes second = make_sarc({{"timg/Frame.bflim", two}}, false);
  write_pack(yaz0_store(make_sarc({{"SequenceOption_00.szs", first}, {"BtnOption_00.szs", second}}, true)));
  art::reset_for_test(dir.path());
  // Must exist before a texture is requested, because its constructor installs the texture maker
  // that the store's calls end up in.
  ks::test::ImGuiHarness imgui(64, 64);
  ASSERT_TRUE(art::available());
  ASSERT_NE(art::image("Frame"), nullptr);
  EXPECT_EQ(art::image("Frame")->width, 2u);
  void* a = art::tinted_texture("Frame", 0xFF000000, 0xFFFFFFFF);
  EXPECT_EQ(art::tinted_texture("Frame", 0xFF000000, 0xFFFFFFFF), a);
  EXPECT_NE(art::tinted_texture("Frame", 0xFF000000, 0xFF0000FF), a);
  EXPECT_EQ(art::texture("Missing"), nullptr);
  EXPECT_EQ(art::texture("Missing"), nullptr);
  // Two tints were made. The repeated request came from the cache, and the missing image made no
  // texture.
  EXPECT_EQ(imgui.textures_made, 2);
  // Taken from the two-pixel image: red 255 becomes white and red 0 becomes black.
  EXPECT_EQ(imgui.texture_pixels[0], (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST_F(MenuArtStore, AMissingPackWarnsOnceAndIsNotRetried) {
  art::reset_for_test(dir.path());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(art::available());
  // A pack now exists, but the failed first attempt is remembered, so available() stays false
  // until the next reset.
  write_pack(make_sarc({{"SequenceOption_00.szs", make_sarc({}, true)}}, true));
  EXPECT_FALSE(art::available());
  EXPECT_EQ(art::tinted_texture("Frame", 0, 0), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "menu art: content/Common/Pack/permanent_2d_UsEnglish.pack not readable; using plain styling";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // The first and last occurrence coincide, so the warning was printed once despite three calls.
  EXPECT_EQ(err.find(line), err.rfind(line));
}

TEST_F(MenuArtStore, DumpsTgaFiles) {
  const Bytes inner = make_sarc({{"a/Knob_00.bflim", make_bflim(3, 2, 9, 1, Bytes(24, 9))}}, true);
  write_pack(make_sarc({{"MenuBtns_00.szs", inner}}, true));
  const auto out = dir / "dump/deep";
  // Set before the store loads and removed after available(), so that later tests do not dump. The
  // nested folder does not exist yet and has to be created by the dump.
  setenv("KS_DUMP_UI_ART", out.c_str(), 1);
  art::reset_for_test(dir.path());
  EXPECT_TRUE(art::available());
  unsetenv("KS_DUMP_UI_ART");
  std::ifstream in(out / "Knob_00.tga", std::ios::binary);
  const Bytes tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An 18-byte header plus 3 x 2 pixels of 4 bytes.
  ASSERT_EQ(tga.size(), 18u + 24);
  // Type 2 is uncompressed true colour. Bytes 12 and 14 are the low bytes of width and height, and
  // 16 is the bits per pixel. In byte 17, 0x28 means 8 alpha bits and a top-left origin.
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[12], 3);
  EXPECT_EQ(tga[14], 2);
  EXPECT_EQ(tga[16], 32);
  EXPECT_EQ(tga[17], 0x28);
}
}  // namespace

namespace {
TEST_F(MenuArtStore, ArtPiecesInsetHalfATexelOnlyWhenDrawnOnce) {
  write_pack(make_sarc({{"MenuBtns_00.szs", make_sarc({{"Piece.bflim", make_bflim(4, 2, 9, 1, Bytes(32, 255))}}, true)}},
                       true));
  art::reset_for_test(dir.path());
  ks::test::ImGuiHarness imgui(256, 256);
  ImVec2 uv_min[2], uv_max[2];
  // Drawing happens inside the frame body because the foreground list is reset by NewFrame.
  imgui.frame([&] {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    void* tex = art::texture("Piece");
    for (int k = 0; k < 2; ++k) {
      // Remembers where this piece's vertices begin, since both pieces go into the same draw list.
      const int first = dl->VtxBuffer.Size;
      // The first pass draws the piece once in both directions, the second repeats it three times
      // along x and once along y.
      menu::draw_art_piece(dl, tex, "Piece", ImVec2(0, 0), ImVec2(100, 50), k == 1, false, k == 0 ? 1.0f : 3.0f, 1.0f);
      // Starts from an inverted range, so the first vertex replaces both ends.
      uv_min[k] = ImVec2(1e9f, 1e9f), uv_max[k] = ImVec2(-1e9f, -1e9f);
      for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        const ImVec2 uv = dl->VtxBuffer[i].uv;
        uv_min[k] = ImVec2(std::min(uv_min[k].x, uv.x), std::min(uv_min[k].y, uv.y));
        uv_max[k] = ImVec2(std::max(uv_max[k].x, uv.x), std::max(uv_max[k].y, uv.y));
      }
    }
  });
  // Half a texel is 0.5 / 4 = 0.125 across and 0.5 / 2 = 0.25 down, so a piece drawn once spans
  // 0.125 to 0.875 in x.
  EXPECT_FLOAT_EQ(uv_min[0].x, 0.125f);
  EXPECT_FLOAT_EQ(uv_max[0].x, 0.875f);
  EXPECT_FLOAT_EQ(uv_min[0].y, 0.25f);
  EXPECT_FLOAT_EQ(uv_min[1].x, 0.0f);  // three repeats: no inset along x
  EXPECT_FLOAT_EQ(uv_max[1].x, 3.0f);
  // Still inset, 1 - 0.25, as each axis is decided separately and y is drawn once.
  EXPECT_FLOAT_EQ(uv_max[1].y, 0.75f);
}
}  // namespace
