// The player model's colours and the recolouring of its BC textures, checked by decoding the
// result with libsquish.
#include "customizer/model.h"

#include <gtest/gtest.h>

#include "customizer/support.h"
#include "filetypes/bfres.h"
#include "support/temp_dir.h"
#include "utility/color.h"
#include "support/edit_result.h"

namespace {
// Joins two bytes with the low one first, as BC blocks store their RGB565 endpoints. The casts
// stop a signed char from sign-extending: E0 07 must give 0x07E0, but a plain 0xE0 would widen to
// 0xFFE0 and swamp the high byte.
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }

// Gives each test its own temporary folder, model and three-texture file. The members bc1, bc3 and
// eyes keep the bytes from before the edit, because res.textures holds copies and the recolouring
// works on those.
class Recolor : public ::testing::Test {
 protected:
  void SetUp() override {
    model.modelPath = dir.path();
    model.presets.push_back({"Default", {{"Hair", "806040"}, {"Eyes", "2040C0"}, {"Skin", "E0C0A0"}}, {}});
    // The model data is set through a free function, not on the model, so a test must install the
    // rows it relies on. None of the fixture's texture names starts with "herotexS", so the Skin
    // row has no texture here.
    setPlayerModelData({"Hero",
                        {{"Hair", {"herotex"}}, {"Eyes", {"eyetex"}}, {"Skin", {"herotexS"}}},
                        {{"Shirt", {"shirttex"}}}});
    bc1 = makeTexture("herotex.1", 0x431, model_test::encodeChain(32, 32, 3, squish::kDxt1, 1));
    bc3 = makeTexture("herotex.2", 0x433, model_test::encodeChain(32, 32, 3, squish::kDxt5, 2));
    eyes = makeTexture("eyetex", 0x31, model_test::encodeChain(8, 8, 1, squish::kDxt1, 3));
    res.textures = {bc1, bc3, eyes};
    // This mask is laid out for bc1: 672 bytes after the header, with blocks 0, 2, 4 and so on
    // marked. The eye mask below marks all four blocks of its texture.
    writeMask("heroHair_herotex_mask.bftex", model_test::maskFor(data(bc1).size(), 8, 0));
    writeMask("heroEyes_eyetex_mask.bftex", model_test::maskFor(data(eyes).size(), 8, 0, true));
  }
  static FTEX makeTexture(const std::string& name, uint32_t format, const std::string& chain) {
    FTEX t;
    t.name = name + '\0';
    t.format = format;
    // A 32 x 32 chain of three levels is 16 + 4 + 1 parts: level 0, then the mips.
    t.imageData = chain.substr(0, chain.size() > 64 ? (chain.size() / 21) * 16 : chain.size());
    // For 32 x 32 BC1 the chain is 512 + 128 + 32 = 672 bytes, and 672 / 21 * 16 = 512 leaves 160
    // here. The 8 x 8 eye texture has only 32 bytes, stays whole in imageData and gets an empty
    // mipData.
    t.mipData = chain.substr(t.imageData.size());
    return t;
  }
  static std::string data(const FTEX& t) { return t.imageData + t.mipData; }
  void writeMask(const std::string& name, const std::string& bytes) {
    ks::test::write_text(dir / ("color_masks/" + name), bytes);
  }

  ks::test::TempDir dir;
  CustomModel model;
  FTEX bc1, bc3, eyes;
  FileTypes::resFile res;
};
}  // namespace

TEST(CustomModel, DefaultsAndColorLookup) {
  CustomModel m;
  EXPECT_TRUE(m.defaultColors().empty());
  m.currentPreset.heroColors["Hair"] = "112233";
  EXPECT_EQ(m.getColor("Hair"), "112233");
  EXPECT_EQ(m.getColor("Unknown"), "");
  m.presets.push_back({"Default", {{"Hair", "AAAAAA"}, {"Skin", "BBBBBB"}}, {{"Shirt", "CCCCCC"}}});
  EXPECT_EQ(m.getColor("Skin"), "BBBBBB");
  // In casual mode the defaults come from the second map of the Default preset, and the hero
  // choice "112233" no longer answers for Hair.
  m.casual = true;
  EXPECT_EQ(m.defaultColors().count("Shirt"), 1u);
  EXPECT_EQ(m.getColor("Hair"), "");
}

TEST_F(Recolor, MarkedEndpointsTakeTheChosenHueAndTheRestStays) {
  model.setColor("Hair", "20A040");
  const std::string before1 = data(bc1), before3 = data(bc3);
  ASSERT_TRUE(edit_test::isMade(recolorModelTextures(model, nullptr, &res)));
  const std::string after1 = data(res.textures[0]), after3 = data(res.textures[1]);
  const uint16_t base = Color::hexToRGB565("806040"), chosen = Color::hexToRGB565("20A040");
  const double chosenHue = Color::rgbToHsv(0x20 / 255.0, 0xA0 / 255.0, 0x40 / 255.0).h;
  size_t changed = 0;
  for (size_t b = 0; b < before1.size(); b += 8) {
    // Repeats the rule of maskFor. The 672 bytes make 84 blocks, of which the 42 even ones are
    // marked; the count runs on through the mips without restarting.
    const bool marked = (b / 8) % 2 == 0;
    if (!marked) {
      EXPECT_EQ(after1.substr(b, 8), before1.substr(b, 8)) << "unmarked block " << b / 8;
      continue;
    }
    for (size_t e : {size_t(0), size_t(2)}) {
      const uint16_t was = le16(before1, b + e), now = le16(after1, b + e);
      EXPECT_EQ(now, Color::shiftRGB565(base, chosen, was));
      const double r = ((now >> 11) & 31) / 31.0, g = ((now >> 5) & 63) / 63.0, bl = (now & 31) / 31.0;
      const Color::HSV hsv = Color::rgbToHsv(r, g, bl);
      // Hue is compared only where the colour has some saturation and brightness: near grey or
      // black, one 5- or 6-bit step can swing it far round.
      if (hsv.s > 0.2 && hsv.v > 0.2) EXPECT_NEAR(hsv.h, chosenHue, 12.0) << "block " << b / 8;
      changed += now != was;
    }
    // Decoded, a recoloured block keeps every texel opaque: no block fell into three-colour mode.
    uint8_t rgba[64];
    squish::Decompress(rgba, after1.data() + b, squish::kDxt1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[i * 4 + 3], 255) << "block " << b / 8 << " texel " << i;
  }
  // The checks above would also pass if shiftRGB565 returned its input unchanged, so at least one
  // endpoint must really have moved.
  EXPECT_GT(changed, 0u);
  // The BC3 texture shares the prefix and the mask, but its colour halves (at +8 of each
  // 16-byte block) fall on the mask's unmarked blocks: nothing of it changes.
  EXPECT_EQ(after3, before3);
}

TEST_F(Recolor, Bc3WalksSixteenByteBlocksAndEyesIgnoreRed) {
  // Replaces the fixture's mask with one laid out for BC3: steps of 16 bytes, marks at +8, no
  // block left out. The layout does not fit the 8-byte blocks of bc1, which leaves the list, so
  // eyes moves to index 1.
  writeMask("heroHair_herotex_mask.bftex", model_test::maskFor(data(bc3).size(), 16, 8, true));
  res.textures = {bc3, eyes};
  model.setColor("Hair", "4060E0");
  model.setColor("Eyes", "C02020");
  ASSERT_TRUE(edit_test::isMade(recolorModelTextures(model, nullptr, &res)));
  const std::string before = data(bc3), after = data(res.textures[0]);
  const uint16_t base = Color::hexToRGB565("806040"), chosen = Color::hexToRGB565("4060E0");
  for (size_t b = 0; b < before.size(); b += 16) {
    EXPECT_EQ(after.substr(b, 8), before.substr(b, 8)) << "alpha half of block " << b / 16;
    // A BC3 colour half decodes as four colours whatever the order of its endpoints, so its index
    // bytes need no rewrite and must stay.
    EXPECT_EQ(after.substr(b + 12, 4), before.substr(b + 12, 4));
    EXPECT_EQ(le16(after, b + 8), Color::shiftRGB565(base, chosen, le16(before, b + 8)));
  }
  const std::string eyesBefore = data(eyes), eyesAfter = data(res.textures[1]);
  const uint16_t eyeBase = Color::hexToRGB565("2040C0"), eyeChosen = Color::hexToRGB565("C02020");
  // The expected colour starts from the old endpoint with its five red bits cleared: 0xF81F would
  // enter the shift as 0x001F.
  EXPECT_EQ(le16(eyesAfter, 0), Color::shiftRGB565(eyeBase, eyeChosen, le16(eyesBefore, 0) & 0x07FF));
}

TEST_F(Recolor, FourColourBlocksOfBothBc1FormatsAreRepaired) {
  // A four-colour block (red above green) whose endpoints both turn the same blue: the
  // recoloured block would decode in three-colour mode, index 3 transparent.
  FTEX t;
  t.name = std::string("herotex.9\0", 10);
  // The explicit lengths keep the leading zero byte, which would otherwise end the string at once.
  // Read low byte first, the endpoints are 0xF800 and 0x07E0, and all sixteen 2-bit indices are 3.
  std::string block = std::string("\x00\xF8\xE0\x07", 4) + std::string("\xFF\xFF\xFF\xFF", 4);
  t.imageData = block;
  for (uint32_t format : {0x31u, 0x431u}) {
    t.format = format;
    // Each pass needs a fresh copy of t, since the pass before rewrote the block in place.
    res.textures = {t};
    writeMask("heroHair_herotex_mask.bftex", model_test::maskFor(8, 8, 0, true));
    // A hue that maps the first endpoint below the second.
    model.presets[0].heroColors["Hair"] = "FF0000";
    model.setColor("Hair", "0000FF");
    ASSERT_TRUE(edit_test::isMade(recolorModelTextures(model, nullptr, &res)));
    const std::string& out = res.textures[0].imageData;
    // BC1 picks its mode by comparing the endpoints: the first above the second gives four
    // colours, otherwise three. This confirms that the case under test arose before the indices
    // are judged.
    ASSERT_LE(le16(out, 0), le16(out, 2)) << format;
    // Index 3 became 2, so each byte goes from 11111111 to 10101010. In three-colour mode index 2
    // is the opaque midpoint of the endpoints, while 3 is transparent.
    EXPECT_EQ(out.substr(4), std::string("\xAA\xAA\xAA\xAA", 4)) << format;
    uint8_t rgba[64];
    squish::Decompress(rgba, out.data(), squish::kDxt1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[i * 4 + 3], 255);
  }
}

TEST_F(Recolor, SkipsWhatItCannotRecolour) {
  // Same colour as the default: nothing changes (and no mask is needed).
  model.setColor("Hair", "806040");
  ASSERT_TRUE(edit_test::isMade(recolorModelTextures(model, nullptr, &res)));
  EXPECT_EQ(data(res.textures[0]), data(bc1));
  // A short mask, a missing mask and a colour that does not convert are skipped (optional by
  // design), and the result says which.
  writeMask("heroHair_herotex_mask.bftex", std::string(8000, '\0'));
  // The mask now ends inside the 8192 header bytes, so a Hair colour that differs from its default
  // finds no marks to work from.
  model.setColor("Hair", "20A040");
  model.setColor("Skin", "not a colour");
  const EditResult skipped = recolorModelTextures(model, nullptr, &res);
  ASSERT_TRUE(edit_test::isSkipped(skipped));
  EXPECT_NE(skipped.reason().find("heroHair_herotex_mask.bftex"), std::string::npos) << skipped.reason();
  EXPECT_NE(skipped.reason().find("Skin"), std::string::npos) << skipped.reason();
  EXPECT_EQ(data(res.textures[0]), data(bc1));
  RawFile raw;
  EXPECT_TRUE(edit_test::isFailed(recolorModelTextures(model, nullptr, &raw)));
}

// The run's step: applyModel queues the edit on the player model inside the permanent pack;
// the repacked copy carries the chosen colours, the pack's other files stay, and a second run
// writes the same bytes.
#include <fstream>

#include "command/RandoSession.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "support/format_builders.h"
#include "support/file_bytes.h"
#include "support/edit_result.h"

namespace {
using fixtures::members;
using fixtures::sarcOf;
std::string yaz0(const std::string& data, bool encode) {
  std::stringstream in(data), out;
  if (encode) (void)yaz0Encode(in, out);
  else EXPECT_EQ(yaz0Decode(in, out), YAZ0Error::NONE);
  return out.str();
}
// Binary mode keeps the bytes as stored on Windows too, which the comparison between runs needs. A
// file that cannot be opened reads as an empty string.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(ApplyModel, RecoloursThePlayerModelInTheRepackedCopy) {
  ks::test::TempDir dir;
  const std::string chain1 = model_test::encodeChain(32, 32, 3, squish::kDxt1, 7);
  const std::string chain3 = model_test::encodeChain(32, 32, 3, squish::kDxt5, 8);
  fixtures::TextureSpec t1, t3;
  t1.name = "herotex.1";
  t1.format = 0x431;
  t1.mipCount = 3;
  t1.image = chain1.substr(0, 512);
  t1.mips = chain1.substr(512);
  t3.name = "eyetex.2";
  t3.format = 0x433;
  t3.mipCount = 3;
  t3.image = chain3.substr(0, 1024);
  t3.mips = chain3.substr(1024);
  const std::string model = fixtures::bfres({}, {t1, t3});
  const std::string pack =
      sarcOf({{"Hero.szs", yaz0(sarcOf({{"Hero.bfres", model}, {"other.bin", "keep"}}), true)}, {"x.bin", "x"}});
  ks::test::write_text(dir / "dump/content/Common/Pack/permanent_3d.pack", pack);
  for (const char* d : {"code", "meta"}) std::filesystem::create_directories(dir / "dump" / d);

  CustomModel custom;
  custom.modelPath = dir / "model";
  custom.presets.push_back({"Default", {{"Hair", "806040"}}, {}});
  custom.setColor("Hair", "20A040");
  setPlayerModelData({"Hero", {{"Hair", {"herotex"}}}, {}});
  ks::test::write_text(dir / "model/color_masks/heroHair_herotex_mask.bftex",
                       model_test::maskFor(chain1.size(), 8, 0, true));

  std::string first;
  // Both runs start from the same dump and write to a folder of their own, with the session
  // initialised again each time. When run 1 compares, first still holds the bytes of run 0.
  for (int run = 0; run < 2; ++run) {
    const auto out = dir / ("out" + std::to_string(run));
    std::filesystem::create_directories(out / "content/Common/Pack");
    ASSERT_TRUE(globalSession().init(dir / "dump", out));
    ASSERT_EQ(custom.applyModel(), ModelError::NONE);
    ASSERT_TRUE(globalSession().repackAll());
    const std::string written = readAll(out / "content/Common/Pack/permanent_3d.pack");
    if (run == 1) EXPECT_EQ(written, first);
    first = written;
  }
  const auto outer = members(first);
  EXPECT_EQ(outer.at("x.bin"), "x");
  const auto inner = members(yaz0(outer.at("Hero.szs"), false));
  EXPECT_EQ(inner.at("other.bin"), "keep");
  FileTypes::resFile res;
  std::istringstream in(inner.at("Hero.bfres"));
  ASSERT_EQ(res.load(in), FRESError::NONE);
  ASSERT_EQ(res.textures.size(), 2u);
  const std::string after = res.textures[0].imageData + res.textures[0].mipData;
  const uint16_t base = Color::hexToRGB565("806040"), chosen = Color::hexToRGB565("20A040");
  // The mask marks every block here, and joining image and mips lets one offset address the same
  // block in after and chain1.
  for (size_t b = 0; b < chain1.size(); b += 8)
    EXPECT_EQ(le16(after, b), Color::shiftRGB565(base, chosen, le16(chain1, b))) << "block " << b / 8;
  // The BC3 texture belongs to no row of this outfit and keeps its bytes.
  EXPECT_EQ(res.textures[1].imageData + res.textures[1].mipData, chain3);
}
