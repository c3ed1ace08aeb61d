// A draw's descriptor set and sampler on lavapipe: two draws through one pipeline that differ
// only where the set's or the sampler's key could meet another's, each in both orders; each
// draw must show its own texture, addressing and border colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "latte/gpu_registers.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/vkr_objects.h"

namespace {
using namespace ks::test::draw;

// Samples over [-0.5, 1.5] in both directions: a quarter of the target's width on each side
// lies beyond the texture's edge.
const char* kSamplingPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform sampler2D textureUnitPS0;
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = texture(textureUnitPS0, gl_FragCoord.xy / 32.0 - vec2(0.5)); }
)";

constexpr u32 kClampToBorder = 6 | 6 << 3;  // U and V
constexpr u32 kCustomBorder = 3u << 22;
constexpr u32 kMirrorU = 1;

using Colour = std::array<float, 4>;

struct Draw {
  u32 texture;  // 0 or 1
  u32 word0, word1, word2;
  Colour border;
};

struct Row {
  const char* name;
  u32 probeX;  // a pixel of row 32 where the two draws differ
  Draw a, b;
  bool searchBorders;  // a and b get two border colours whose sampler hashes meet
};

// Texture 0 is green then blue, texture 1 white then red (RGBA8, 2 x 1).
constexpr u32 kTexels[2][2] = {{0xFF00FF00, 0xFFFF0000}, {0xFFFFFFFF, 0xFF0000FF}};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    // The border colour alone: same texture, sampler words and pipeline.
    {"BorderColour", 4, {0, kClampToBorder | kCustomBorder, 0, 0, {1, 0, 0, 1}},
     {0, kClampToBorder | kCustomBorder, 0, 0, {0, 0, 1, 1}}, false},
    // Word 0 one up (mirror for repeat) and word 1 128 down.
    {"Word0AndWord1", 56, {0, 0, 0x80, 0, {}}, {0, kMirrorU, 0, 0, {}}, false},
    // The view id 16384 up and word 2 one down: another texture altogether.
    {"ViewIdAndWord2", 24, {0, 0, 0, 1, {}}, {1, 0, 0, 0, {}}, false},
    // Two custom border colours whose sampler create infos hash alike.
    {"BorderColoursOfOneSamplerHash", 4, {0, kClampToBorder | kCustomBorder, 0, 0, {}},
     {0, kClampToBorder | kCustomBorder, 0, 0, {}}, true},
};

u32 unorm8(float f) { return static_cast<u32>(f * 255.0f + 0.5f); }

u32 texel_of(const Draw& d, float u) {
  const auto mirrored = (d.word0 & 7) == kMirrorU;
  float t = u - std::floor(u);
  if (mirrored && static_cast<int>(std::floor(u)) % 2 != 0) t = 1.0f - t;
  return kTexels[d.texture][t < 0.5f ? 0 : 1];
}

// What the draw shows at (x, 32), as RGB.
u32 expected_rgb(const Draw& d, u32 x) {
  const float u = (static_cast<float>(x) + 0.5f) / 32.0f - 0.5f;
  if ((d.word0 & 7) == 6 && (u < 0.0f || u > 1.0f))
    return unorm8(d.border[0]) | unorm8(d.border[1]) << 8 | unorm8(d.border[2]) << 16;
  return texel_of(d, u) & 0xFFFFFF;
}

bool near_rgb(u32 a, u32 b) {
  for (u32 shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

// The sampler create info the draw path makes for this draw's words and colour.
VkSamplerCreateInfo sampler_info(VulkanRenderer* r, const Draw& d, VkSamplerCustomBorderColorCreateInfoEXT& border) {
  SamplerTranslationInput in;
  in.word0 = d.word0;
  in.word1 = d.word1;
  in.word2 = d.word2;
  in.borderColor = d.border.data();
  in.customBorderColor = r->features.customBorderColor;
  in.maxDeviceAnisotropy = r->features.maxSamplerAnisotropy;
  VkSamplerCreateInfo info;
  TranslateSampler(in, info, border);
  return info;
}

// Two colours with every component in [0, 1], red 1 in one and 0 in the other, whose sampler
// hashes meet, found over the real hash: its last step is h = (h ^ alpha) * prime (64-bit
// FNV-1a), so colours whose states before alpha agree in the upper 32 bits meet once alpha
// takes up the difference of the lower halves. Green and blue are drawn at random.
void find_meeting_borders(VulkanRenderer* r, Draw& a, Draw& b) {
  constexpr u64 kPrime = 0x100000001b3ull;
  u64 inverse = kPrime;
  for (int i = 0; i < 6; ++i) inverse *= 2 - kPrime * inverse;
  std::mt19937 random(101);
  const u32 one = std::bit_cast<u32>(1.0f);
  const auto colour = [&](float red) {
    const u32 green = random() % (one + 1), blue = random() % (one + 1);
    return Colour{red, std::bit_cast<float>(green), std::bit_cast<float>(blue), 0.0f};
  };
  const auto state_before_alpha = [&](Draw d, const Colour& c) {
    d.border = c;
    VkSamplerCustomBorderColorCreateInfoEXT border;
    const VkSamplerCreateInfo info = sampler_info(r, d, border);
    return VKRObjectSampler::Hash(&info) * inverse;
  };
  constexpr u32 kReds = 1u << 20;
  std::vector<Colour> reds;
  std::vector<std::pair<u32, u32>> upper;  // upper half of the state, index into reds
  for (u32 i = 0; i < kReds; ++i) {
    reds.push_back(colour(1.0f));
    upper.emplace_back(static_cast<u32>(state_before_alpha(a, reds.back()) >> 32), i);
  }
  std::sort(upper.begin(), upper.end());
  // About one meeting in 4096 colours without red, one meeting in four with an alpha in [0, 1].
  for (u32 n = 0; n < (1u << 24); ++n) {
    const Colour c = colour(0.0f);
    const u64 sb = state_before_alpha(b, c);
    const u32 key = static_cast<u32>(sb >> 32);
    for (auto it = std::lower_bound(upper.begin(), upper.end(), std::pair<u32, u32>{key, 0});
         it != upper.end() && it->first == key; ++it) {
      const u32 alpha = static_cast<u32>(state_before_alpha(a, reds[it->second]) ^ sb);
      if (alpha > one) continue;
      a.border = reds[it->second];
      b.border = c;
      b.border[3] = std::bit_cast<float>(alpha);
      return;
    }
  }
  FAIL() << "no two border colours found whose sampler hashes meet";
}

class DescriptorSets : public DrawPath, public ::testing::WithParamInterface<std::tuple<Row, bool>> {
 protected:
  void BeforeTeardown() override {
    r->SetTextureUnit(nullptr, 0);
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    delete samplingVk;
    for (u32 i = 0; i < 2; ++i) {
      delete views[i];
      delete textures[i];
    }
    DrawPath::BeforeTeardown();
  }
  // A 2 x 1 RGBA8 texture of two texels, and its view.
  void make_texture(u32 i) {
    textures[i] = new LatteTextureVk(r, 1, 0x32000000 + 0x100000 * i, 0, 0x1A, 2, 1, 1, 2, 1, 0, 4, false);
    textures[i]->AllocateOnHost();
    textures[i]->backendMemoryAllocated = 1;
    r->UploadTextureSlice(textures[i], 2, 1, 1, kTexels[i], 0, 0, sizeof kTexels[i]);
    views[i] = static_cast<LatteTextureViewVk*>(textures[i]->CreateView(1, 0x1A, 0, 1, 0, 1));
  }
  // Draws the whole target with the draw's texture, sampler words and border colour and
  // returns pixel (x, 32) as RGB.
  u32 draw_and_probe(const Draw& d, u32 x) {
    u32* regs = g_latte_registers.registers.data();
    regs[0xE004] = LatteTextureViewVk::kIdentityKey;
    regs[0xF000] = d.word0;
    regs[0xF001] = d.word1;
    regs[0xF002] = d.word2;
    for (u32 c = 0; c < 4; ++c) regs[0x2900 + c] = fbits(d.border[c]);
    r->SetTextureUnit(views[d.texture], 0);
    draw(6, first());
    EXPECT_NE(r->currentPipelineInfo, nullptr);
    if (!pipeline) pipeline = r->currentPipelineInfo;
    EXPECT_EQ(r->currentPipelineInfo, pipeline) << "one pipeline for both draws";
    return read_back()[32 * kSize + x] & 0xFFFFFF;
  }

  RendererShaderVk* samplingVk = nullptr;
  LatteTranslatedShader sampling{};
  LatteTextureVk* textures[2] = {};
  LatteTextureViewVk* views[2] = {};
  PipelineInfo* pipeline = nullptr;
};

TEST_P(DescriptorSets, EachDrawShowsItsOwnTextureAddressingAndBorder) {
  if (!env) return;
  ASSERT_TRUE(r->features.customBorderColor) << "lavapipe has custom border colours";
  auto [row, reversed] = GetParam();
  make_texture(0);
  // View ids are a running count: after hours of play two live views lie 16384 apart.
  r->textureViewIdCounter = static_cast<decltype(r->textureViewIdCounter)>(views[0]->viewId + 16383);
  make_texture(1);
  ASSERT_EQ(views[1]->viewId, views[0]->viewId + 16384);
  if (row.searchBorders) {
    find_meeting_borders(r, row.a, row.b);
    if (HasFatalFailure()) return;
    VkSamplerCustomBorderColorCreateInfoEXT ba, bb;
    const VkSamplerCreateInfo ia = sampler_info(r, row.a, ba), ib = sampler_info(r, row.b, bb);
    ASSERT_EQ(VKRObjectSampler::Hash(&ia), VKRObjectSampler::Hash(&ib));
  }

  samplingVk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x600, 0, kSamplingPixelGlsl, true, false));
  init_one_texture_shader(sampling, 0x600, samplingVk, 0);
  LatteShader_SetActiveSelection(&fetch, &vs, &sampling, nullptr);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));

  const Draw& one = reversed ? row.b : row.a;
  const Draw& other = reversed ? row.a : row.b;
  const u32 wantFirst = expected_rgb(one, row.probeX), wantSecond = expected_rgb(other, row.probeX);
  ASSERT_FALSE(near_rgb(wantFirst, wantSecond));
  const u32 gotFirst = draw_and_probe(one, row.probeX);
  const u32 gotSecond = draw_and_probe(other, row.probeX);
  EXPECT_TRUE(near_rgb(gotFirst, wantFirst)) << std::hex << gotFirst << " for " << wantFirst;
  EXPECT_TRUE(near_rgb(gotSecond, wantSecond)) << std::hex << gotSecond << " for " << wantSecond;
}

// Eighteen views, each with a sampler of custom border colour: the largest input a stage can
// have, and the last unit's colour still tells the sets apart.
TEST_F(DrawPath, EighteenBorderedUnitsAllEnterTheSetKey) {
  if (!env) return;
  ASSERT_TRUE(r->features.customBorderColor);
  LatteTranslatedShader s{};
  init_shader(s, 1, 0x700, nullptr);
  s.resourceMapping.firstTextureBinding = 0;
  s.resourceMapping.textureCount = 18;
  u32* regs = g_latte_registers.registers.data();
  for (u32 unit = 0; unit < 18; ++unit) {
    s.resourceMapping.textureUnitOrder[unit] = static_cast<u8>(unit);
    s.textureUnitSampler[unit] = static_cast<u8>(unit);
    r->SetTextureUnit(targetView, unit);
    regs[0xF000 + 3 * unit] = kClampToBorder | kCustomBorder;
    for (u32 c = 0; c < 4; ++c) regs[0x2900 + 4 * unit + c] = fbits(0.5f);
  }
  const u64 key = r->CalcDescriptorSetKey(&s);
  regs[0x2900 + 4 * 17 + 3] = fbits(1.0f);
  EXPECT_NE(r->CalcDescriptorSetKey(&s), key);
  regs[0x2900 + 4 * 17 + 3] = fbits(0.5f);
  EXPECT_EQ(r->CalcDescriptorSetKey(&s), key);
  for (u32 unit = 0; unit < 18; ++unit) r->SetTextureUnit(nullptr, unit);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DescriptorSets, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Row, bool>>& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "SecondFirst" : "FirstFirst");
                         });
}  // namespace
