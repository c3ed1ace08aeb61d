// Vertex programs on lavapipe: every attribute decoder row over big-endian vertex data,
// checked against a CPU model of the console's fetch, with results written through the
// storage-buffer stream-out; and a vertex-geometry-pixel draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "shaders/fixtures.h"
#include "platform/vulkan_platform.h"
#include "shaders/support/lavapipe_harness.h"

using namespace ks::test;

namespace {
using Row = DecoderRow;

// Shape of one vertex element in memory. An element takes components * bits / 8 bytes, which is
// how the tests size their vertex data.
struct Layout {
  u32 components, bits;  // per stored component
  bool isFloat;
};
Layout layout(u32 format) {
  switch (format) {
    case 1: return {1, 8, false};
    case 5: return {1, 16, false};
    case 7: return {2, 8, false};
    case 13: return {1, 32, false};
    case 14: return {1, 32, true};
    case 15: return {2, 16, false};
    case 16: return {2, 16, true};
    // Three 10-bit fields and one 2-bit field share this word, so it counts as one 32-bit
    // component: the byte swap has to act on the whole word before reference() splits it.
    case 25: return {1, 32, false};
    case 26: return {4, 8, false};
    case 29: return {2, 32, false};
    case 30: return {2, 32, true};
    case 31: return {4, 16, false};
    case 32: return {4, 16, true};
    case 34: return {4, 32, false};
    case 35: return {4, 32, true};
    case 47: return {3, 32, false};
    case 48: return {3, 32, true};
  }
  // A format without a case has no components, and reference() would then expect four zero words.
  return {0, 0, false};
}

u32 bits_of(float f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}
// An exponent of 0 gives mant * 2^-24; otherwise the hidden bit is added and the result is (1024 +
// mant) * 2^(exp - 25). For 0x3C00, exp is 15 and mant 0, so 1024 * 2^-10 = 1. Exponent 31 gets no
// special case, so infinities and NaNs must be kept out of the input.
float half_to_float(u32 h) {
  u32 sign = (h >> 15) & 1, exp = (h >> 10) & 31, mant = h & 1023;
  float v = exp == 0 ? std::ldexp(static_cast<float>(mant), -24) : std::ldexp(static_cast<float>(mant | 1024), static_cast<int>(exp) - 25);
  return sign ? -v : v;
}
// The left shift moves the field's sign bit to bit 31 and the arithmetic right shift copies it
// back down: sext(0x3FF, 10) is -1 and sext(0x200, 10) is -512. The width must be 1 to 32.
s32 sext(u32 v, u32 bits) { return static_cast<s32>(v << (32 - bits)) >> (32 - bits); }

// What the console's fetch makes of one element: four 32-bit words, and whether a word is a
// float computed by division (compared with a small tolerance).
struct Expected {
  u32 words[4];
  bool approximate[4];
};

// Works in the order the bytes travel: assemble the components, undo the swap, then convert.
// Components the format lacks keep a zero word and are compared exactly. The caller must pass a
// pointer to a full element.
Expected reference(const Row& r, const u8* element) {
  Layout l = layout(r.format);
  u32 comp[4] = {};
  for (u32 i = 0; i < l.components; i++) {
    const u8* p = element + i * l.bits / 8;
    u32 v = 0;
    for (u32 b = 0; b < l.bits / 8; b++) v |= static_cast<u32>(p[b]) << (8 * b);  // host order
    // Swap 1 exchanges the two bytes of a 16-bit component, so 0x1234 becomes 0x3412.
    if (r.swap == 1 && l.bits == 16) v = ((v >> 8) & 0xFF) | ((v << 8) & 0xFF00);
    if (r.swap == 2 && l.bits == 32) v = __builtin_bswap32(v);
    comp[i] = v;
  }
  // Swap 2 reverses the four bytes of a 32-bit word. With four 8-bit components those bytes are
  // the components themselves, so the reversal shows as a change of order: first with last, second
  // with third.
  if (r.swap == 2 && l.bits == 8 && l.components == 4) std::swap(comp[0], comp[3]), std::swap(comp[1], comp[2]);
  Expected e{};
  if (r.format == 25) {
    u32 w = comp[0];
    // Fields are taken from the low bits up: bits 0-9, 10-19, 20-29 and 30-31.
    u32 f[4] = {w & 0x3FF, (w >> 10) & 0x3FF, (w >> 20) & 0x3FF, w >> 30};
    for (u32 i = 0; i < 3; i++) {
      // The signed range has one code more below zero than above: -512 / 511 is about -1.002, and
      // the clamp brings it to -1.
      float v = r.sign ? std::max(static_cast<float>(sext(f[i], 10)) / 511.0f, -1.0f) : static_cast<float>(f[i]) / 1023.0f;
      e.words[i] = bits_of(v);
      e.approximate[i] = true;
    }
    // The 2-bit field is treated as unsigned even in a signed row, so its codes 0 to 3 give 0,
    // 1/3, 2/3 and 1.
    e.words[3] = bits_of(static_cast<float>(f[3]) * (1.0f / 3.0f));
    e.approximate[3] = true;
    return e;
  }
  for (u32 i = 0; i < l.components; i++) {
    u32 v = comp[i];
    if (l.isFloat) {
      // Float formats are decided before nfa is looked at. Halves are widened to 32-bit floats,
      // while 32-bit floats pass through as raw bits, so even a NaN pattern can be compared
      // exactly.
      e.words[i] = l.bits == 16 ? bits_of(half_to_float(v)) : v;
    } else if (r.nfa == 1) {
      e.words[i] = r.sign ? static_cast<u32>(sext(v, l.bits)) : v;
    } else if (r.nfa == 2) {
      e.words[i] = bits_of(r.sign ? static_cast<float>(sext(v, l.bits)) : static_cast<float>(v));
    } else {
      // Largest positive code: for 8 bits, 255 unsigned and 127 signed. Signed -128 / 127 falls
      // below -1 and is clamped.
      float maxValue = static_cast<float>((1u << (r.sign ? l.bits - 1 : l.bits)) - 1);
      float f = r.sign ? std::max(static_cast<float>(sext(v, l.bits)) / maxValue, -1.0f) : static_cast<float>(v) / maxValue;
      e.words[i] = bits_of(f);
      e.approximate[i] = true;
    }
  }
  return e;
}

// A vertex program that loads attribute 0 (semantic 0) into R1 and stores R1 through the
// stream-out storage buffer. An integer instruction makes the registers int, so the words are
// stored bit for bit; drawing points makes the shader write the point size.
std::unique_ptr<Translation> attribute_streamout_shader(const DecoderRow& row) {
  FetchShader fetch;
  fetch.attribute(attrib(0, row.format, static_cast<u8>(row.nfa), static_cast<u8>(row.sign), row.swap));
  Registers regs;
  // Stream-out is on with a stride of 4 words for buffer 0, which matches the 16 bytes per vertex
  // that streamout_draw() reserves and the tests read back.
  regs.set(0xA0E0, 0).set(0xA2AC, 1).set(0xA2B5, 4).set(0x2256, 1);
  la::Program p;
  // The instruction works on R9, so the attribute in R1 reaches the store untouched.
  p.alu(la::ALU, {group({la::op2(0x30, dst(9, 0), la::gpr(9, 0), la::gpr(9, 0))})});
  p.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF));
  p.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  LatteTranslatorOptions options = default_options();
  options.streamoutUsesStorageBuffer = 1;
  // The pixel inputs are not passed to the translation but set beforehand, so they are emptied
  // here rather than left as an earlier test set them.
  set_ps_inputs({});
  return translate_vs(p.words(), regs, &fetch, options);
}

// The stage keeps a pointer to the translation's output, so the Translation must stay alive until
// the draw has returned.
HarnessStage stage_of(const Translation& t) {
  HarnessStage s;
  s.output = &t.output;
  s.glsl = t.text;
  return s;
}

// A points draw of a translated vertex program that stores through the stream-out storage
// buffer: 16 bytes per vertex.
HarnessDraw streamout_draw(const Translation& t, const std::vector<u8>& data, u32 stride, u32 vertices, u32 format) {
  HarnessDraw d;
  d.hasFragment = false;
  d.topology = 0;
  d.vertexCount = vertices;
  d.vs = stage_of(t);
  // The block has to be created before the values below are written into it, since this assignment
  // replaces its contents.
  d.vs.ufBlock = uf_block(t.output);
  put_int(d.vs.ufBlock, t.output.uniformOffsetsVk.verticesPerInstance, {static_cast<s32>(vertices)});
  // With base 0 the record of vertex v starts at byte 16 * v, where the callers look for it.
  put_int(d.vs.ufBlock, t.output.uniformOffsetsVk.streamoutBufferBase[0], {0});
  put_float(d.vs.ufBlock, t.output.uniformOffsetsVk.pointSize, {1.0f});
  d.vertexData = data;
  d.vertexStride = stride;
  // The attribute's location is chosen by the translation, so it is read from its output instead
  // of being assumed.
  d.attributes = {{t.output.resourceMapping[1].attributeLocation[0], vertex_format(format), 0}};
  d.storageBufferBytes = vertices * 16;
  d.colorTargetMask = 0;
  return d;
}

class LavapipeVertex : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can use the device without
    // checking for it again.
    if (!Lavapipe::get().ok()) GTEST_SKIP() << "no lavapipe device";
  }
};

TEST_F(LavapipeVertex, EveryAttributeDecoderMatchesTheFetchModel) {
  constexpr u32 kVertices = 8;
  // The fixed seed makes the data repeatable. One generator serves all rows, so adding or
  // reordering rows changes the bytes of the rows after them.
  std::mt19937 random(27);
  for (const Row& row : decoder_rows()) {
    SCOPED_TRACE(testing::Message() << "format " << row.format << " swap " << row.swap << " nfa " << row.nfa << " signed " << row.sign);
    Layout l = layout(row.format);
    u32 size = l.components * l.bits / 8;
    // Rounds up to a multiple of 4: a 1-byte element gets stride 4, a 12-byte one stays at 12. The
    // padding is random too, so a decoder that reads beyond its element is likely to show.
    u32 stride = (size + 3) & ~3u;
    std::vector<u8> data(stride * kVertices);
    for (u8& b : data) b = static_cast<u8>(random());
    // Extreme codes in the first vertices: all ones, all zeros, the most negative.
    std::memset(data.data(), 0xFF, size);
    std::memset(data.data() + stride, 0, size);
    // This must follow the fills above, because all ones is a NaN half. The mask on the high byte
    // clears the sign and the lowest exponent bit, so the exponent cannot be 31: 0xFFFF becomes
    // 0x7BFF, which is 65504. Under swap 1 the high byte comes first in memory.
    if (l.bits == 16 && l.isFloat)
      for (u32 v = 0; v < kVertices; v++)
        for (u32 c = 0; c < l.components; c++) data[v * stride + 2 * c + (row.swap == 1 ? 0 : 1)] &= 0x7B;  // no inf/NaN halves

    auto t = attribute_streamout_shader(row);
    ASSERT_FALSE(t->has_error());

    // The draw gets the same unswapped bytes as the model; undoing the swap is the translated
    // shader's work.
    HarnessDraw d = streamout_draw(*t, data, stride, kVertices, row.format);
    HarnessResult r = Lavapipe::get().draw(d);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(Lavapipe::get().validation_messages(), "");
    for (u32 v = 0; v < kVertices; v++) {
      Expected e = reference(row, data.data() + v * stride);
      for (u32 c = 0; c < 4; c++) {
        u32 got;
        std::memcpy(&got, r.storage.data() + v * 16 + c * 4, 4);
        // Division may round differently on the device, so these words are compared as floats. The
        // tolerance is 1e-6 up to magnitude 1 and grows with larger values.
        if (e.approximate[c]) {
          float a, b;
          std::memcpy(&a, &got, 4);
          std::memcpy(&b, &e.words[c], 4);
          EXPECT_NEAR(a, b, 1e-6f * std::max(1.0f, std::fabs(b))) << "vertex " << v << " channel " << c;
        } else {
          // Bit comparison also checks that channels the format lacks hold zero.
          EXPECT_EQ(got, e.words[c]) << "vertex " << v << " channel " << c;
        }
      }
    }
  }
}

TEST_F(LavapipeVertex, GeometryShaderFeedsThePixelShader) {
  // VS: the position from attribute 0 into ring parameter 0. GS (points to points): reads it
  // and writes position and a colour through the copy shader's table. PS: the colour.
  constexpr u32 kPoints = 4;
  FetchShader fetch;
  fetch.attribute(attrib(0, 35, 2, 0, 0));
  Registers regs;
  regs.set(0xA0E0, 0).set(0x2256, 1).set(0xA29B, 0).set(0xA22B, 8).set(0xA232, 8);
  la::Program vsProgram;
  vsProgram.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 0, 3, 0, true));
  set_ps_inputs({0});
  auto vs = translate_vs(vsProgram.words(), regs, &fetch, default_options(true));
  ASSERT_FALSE(vs->has_error());
  std::vector<u32> copy = copy_shader_words();
  la::Vtx in;
  in.buffer = 159;
  in.dstGpr = 1;
  la::Program gsProgram;
  gsProgram.fetch({la::encode(in)});
  // R2 is the colour (0, 1, 0.5, 1); its green and blue are what the pixel checks look for. R1
  // holds the fetched position, and the ring write below starts there.
  gsProgram.alu(la::ALU, {mov4(2, la::zero(), la::one(), la::half(), la::one())});
  gsProgram.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
  gsProgram.add(la::cf(la::EMIT_VERTEX));
  gsProgram.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  // The geometry translation needs the ring parameter count found while translating the vertex
  // program, so that translation has to come first and succeed.
  auto gs = translate_gs(gsProgram.words(), &copy, regs, vs->shader->ringParameterCount);
  ASSERT_FALSE(gs->has_error());
  la::Program psProgram;
  psProgram.add(export_color(0));
  auto ps = translate_ps(psProgram.words(), regs, default_options(true));
  ASSERT_FALSE(ps->has_error());

  HarnessDraw d;
  d.hasGeometry = true;
  d.topology = 0;
  d.vertexCount = kPoints;
  d.vs = stage_of(*vs);
  d.gs = stage_of(*gs);
  d.gs.ufBlock = uf_block(gs->output);
  // The geometry stage emits the points, so the point size goes into its block and not the vertex
  // stage's.
  put_float(d.gs.ufBlock, gs->output.uniformOffsetsVk.pointSize, {1.0f});
  d.fs = stage_of(*ps);
  d.fs.ufBlock = uf_block(ps->output);
  // Points at the centres of pixels (0,0), (3,0), (1,2), (2,3).
  const float positions[kPoints][2] = {{0, 0}, {3, 0}, {1, 2}, {2, 3}};
  std::vector<float> vertexData;
  // Maps a pixel centre to clip space on the 4 x 4 target: column 3 gives 3.5 / 2 - 1 = 0.75.
  for (auto& p : positions) vertexData.insert(vertexData.end(), {(p[0] + 0.5f) / 2 - 1, (p[1] + 0.5f) / 2 - 1, 0.0f, 1.0f});
  d.vertexData.resize(vertexData.size() * 4);
  std::memcpy(d.vertexData.data(), vertexData.data(), d.vertexData.size());
  d.vertexStride = 16;
  d.attributes = {{vs->output.resourceMapping[1].attributeLocation[0], vertex_format(35), 0}};
  d.colorTargetMask = 1;
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) {
      bool lit = false;
      for (auto& p : positions) lit |= p[0] == x && p[1] == y;
      const float* px = r.pixel(0, x, y);
      // Exact comparison works because 0, 0.5 and 1 have exact float values. Red is 0 in the
      // colour and in unlit pixels, so it would tell nothing.
      EXPECT_EQ(px[1], lit ? 1.0f : 0.0f) << x << "," << y;
      EXPECT_EQ(px[2], lit ? 0.5f : 0.0f) << x << "," << y;
    }
}
}  // namespace

namespace {
TEST_F(LavapipeVertex, WindowSpacePositionsMapBackToClipSpace) {
  // Viewport scaling off: the program exports window coordinates, which the translation maps
  // back through uf_windowSpaceToClipSpaceTransform.
  FetchShader fetch;
  fetch.attribute(attrib(0, 35, 2, 0, 0));
  Registers regs;
  // The final 7 matches the value given to set_ps_inputs(), which links the exported parameter to
  // the pixel shader's input.
  regs.set(0xA0E0, 0).set(0xA206, 0).set(0x2256, 1).set(0xA185, 7);
  set_ps_inputs({7});
  la::Program vsProgram;
  // R2 becomes the exported parameter, with 0.5 in green for the pixel check; R1, the fetched
  // attribute, is exported as the position.
  vsProgram.alu(la::ALU, {mov4(2, la::one(), la::half(), la::zero(), la::one())});
  vsProgram.add(la::cf_export(la::EXPORT, 1, 60, 1));
  vsProgram.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  auto vs = translate_vs(vsProgram.words(), regs, &fetch);
  ASSERT_FALSE(vs->has_error());
  la::Program psProgram;
  psProgram.add(export_color(0));
  auto ps = translate_ps(psProgram.words(), regs);
  ASSERT_FALSE(ps->has_error());
  HarnessDraw d;
  d.topology = 0;
  d.vertexCount = 2;
  d.vs = stage_of(*vs);
  d.vs.ufBlock = uf_block(vs->output);
  // Two clip units over four pixels: window 1.5 corresponds to 1.5 * 0.5 - 1 = -0.25 in clip
  // space.
  put_float(d.vs.ufBlock, vs->output.uniformOffsetsVk.windowSpaceToClipSpaceTransform, {2.0f / 4, 2.0f / 4});
  put_float(d.vs.ufBlock, vs->output.uniformOffsetsVk.pointSize, {1.0f});
  d.fs = stage_of(*ps);
  d.fs.ufBlock = uf_block(ps->output);
  const float positions[2][4] = {{1.5f, 2.5f, 0, 1}, {3.5f, 0.5f, 0, 1}};  // window pixels (1,2) and (3,0)
  d.vertexData.resize(sizeof(positions));
  std::memcpy(d.vertexData.data(), positions, sizeof(positions));
  d.vertexStride = 16;
  d.attributes = {{vs->output.resourceMapping[1].attributeLocation[0], vertex_format(35), 0}};
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) {
      bool lit = (x == 1 && y == 2) || (x == 3 && y == 0);
      EXPECT_EQ(r.pixel(0, x, y)[1], lit ? 0.5f : 0.0f) << x << "," << y;
    }
}
}  // namespace

namespace {
// Where a Vulkan format means the same as a decoder row, lavapipe's own conversion of the
// byte-swapped data must agree with the translated decoder on the original data.
TEST_F(LavapipeVertex, DecodersAgreeWithNativeVulkanFormats) {
  // The row's values are format, swap, nfa and sign, in that order.
  struct Case {
    Row row;
    VkFormat native;
    // Limits the comparison to channels the format stores: Vulkan fills missing ones with 0, 0, 1,
    // whereas the fetch model expects zero words.
    u32 components;
  } cases[] = {
      {{26, 0, 0, 0}, VK_FORMAT_R8G8B8A8_UNORM, 4},         {{26, 0, 0, 1}, VK_FORMAT_R8G8B8A8_SNORM, 4},
      {{7, 0, 0, 0}, VK_FORMAT_R8G8_UNORM, 2},              {{15, 0, 0, 1}, VK_FORMAT_R16G16_SNORM, 2},
      {{31, 0, 0, 1}, VK_FORMAT_R16G16B16A16_SNORM, 4},     {{16, 0, 2, 0}, VK_FORMAT_R16G16_SFLOAT, 2},
      {{32, 0, 2, 0}, VK_FORMAT_R16G16B16A16_SFLOAT, 4},    {{15, 1, 0, 1}, VK_FORMAT_R16G16_SNORM, 2},
      {{31, 1, 0, 0}, VK_FORMAT_R16G16B16A16_UNORM, 4},     {{35, 2, 2, 0}, VK_FORMAT_R32G32B32A32_SFLOAT, 4},
      {{26, 2, 0, 0}, VK_FORMAT_R8G8B8A8_UNORM, 4},         {{48, 2, 2, 0}, VK_FORMAT_R32G32B32_SFLOAT, 3},
  };
  constexpr u32 kVertices = 8;
  std::mt19937 random(5);
  LatteTranslatorOutput nativeBindings;
  nativeBindings.Reset();
  // Matches binding 0 in the handwritten shader below, which has no translation to supply its
  // bindings.
  nativeBindings.resourceMapping[1].storageBufferBinding = 0;
  const std::string nativeShader =
      "#version 450\nlayout(location = 0) in vec4 a;\nlayout(set = 0, binding = 0) buffer Out { vec4 v[]; };\n"
      "void main() { v[gl_VertexIndex] = a; gl_PointSize = 1.0; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
  for (const Case& c : cases) {
    const Row& row = c.row;
    SCOPED_TRACE(testing::Message() << "format " << row.format << " swap " << row.swap);
    Layout l = layout(row.format);
    u32 size = l.components * l.bits / 8;
    u32 stride = (size + 3) & ~3u;
    std::vector<u8> data(stride * kVertices);
    for (u8& b : data) b = static_cast<u8>(random());
    if (l.isFloat)  // finite values only
      for (u32 v = 0; v < kVertices; v++)
        for (u32 k = 0; k < l.components; k++) {
          // Finds the byte with the sign and upper exponent bits: first in memory for a swapped
          // row, last otherwise. Masking it with 0x3F clears the sign and the top exponent bit,
          // which leaves halves and 32-bit floats alike below 2.
          u32 high = v * stride + k * l.bits / 8 + (row.swap ? 0 : l.bits / 8 - 1);
          data[high] &= 0x3F;
        }
    // Vulkan's formats do no byte swap, so the native draw gets a copy already swapped, while the
    // translated draw keeps the original.
    std::vector<u8> swapped = data;
    for (u32 v = 0; v < kVertices; v++) {
      u8* e = swapped.data() + v * stride;
      if (row.swap == 1)
        for (u32 k = 0; k < size; k += 2) std::swap(e[k], e[k + 1]);
      if (row.swap == 2)
        for (u32 k = 0; k < size; k += 4) std::swap(e[k], e[k + 3]), std::swap(e[k + 1], e[k + 2]);
    }

    auto t = attribute_streamout_shader(row);
    ASSERT_FALSE(t->has_error());
    HarnessDraw d = streamout_draw(*t, data, stride, kVertices, row.format);
    HarnessResult translated = Lavapipe::get().draw(d);
    ASSERT_EQ(translated.error, "");

    // Copying the draw keeps vertex count, stride and buffer size equal on both sides. The vertex
    // stage is then reset so that nothing of the translated shader, such as its uniform block,
    // carries over.
    HarnessDraw n = d;
    n.vs = HarnessStage();
    n.vs.output = &nativeBindings;
    n.vs.glsl = nativeShader;
    n.vertexData = swapped;
    n.attributes = {{0, static_cast<u32>(c.native), 0}};
    HarnessResult native = Lavapipe::get().draw(n);
    ASSERT_EQ(native.error, "");
    EXPECT_EQ(Lavapipe::get().validation_messages(), "");
    for (u32 v = 0; v < kVertices; v++)
      for (u32 k = 0; k < c.components; k++) {
        // Both shaders write four floats per vertex, so one offset finds the same channel in
        // either buffer.
        float a, b;
        std::memcpy(&a, translated.storage.data() + v * 16 + k * 4, 4);
        std::memcpy(&b, native.storage.data() + v * 16 + k * 4, 4);
        EXPECT_NEAR(a, b, 1e-6f * std::max(1.0f, std::fabs(b))) << "vertex " << v << " channel " << k;
      }
  }
}
}  // namespace
