// Register tables of the pipeline state, the draw-state hashes, the sampler translation, the
// special-state-8 colour step and the rectangle-list shader text: all without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "latte/shader_records.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/rect_list_gs.h"
#include "vulkan/special_state8.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Checks how raw register words turn into Vulkan state, hash keys, sampler descriptions and
// geometry shader text. The register-driven tests start from a zeroed array in which only the
// listed registers are set, so an expectation depends on those values and on what zero means
// elsewhere. The array goes to the code under test as a raw pointer, and the test then compares
// the filled structures, the returned value or the generated string. Pipeline tests use a new
// compiler object for each register set, so nothing carries over from an earlier call.
struct Regs {
  // Registers are addressed by absolute index, the highest here being 0xA206, and the access is
  // unchecked, so a new test must keep its indices below 0x10010.
  std::vector<u32> r = std::vector<u32>(0x10010, 0);
  u32& operator[](u32 i) { return r[i]; }
  const u32* data() const { return r.data(); }
};

TEST(PipelineState, TopologyAndRestartByPrimitiveType) {
  struct Case {
    u32 type;
    VkPrimitiveTopology topology;
    bool restart;
  } cases[] = {
      {1, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false},      {2, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false},
      {3, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, true},       {4, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false},
      {5, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, true},     {6, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true},
      {11, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY, true},
      {17, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false},  {18, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, true},
      {19, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false},  {20, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false},
      // Unknown types fall back to a point list, whose restart needs a feature: off.
      {7, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false},      {0x3F, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false},
  };
  for (const Case& c : cases) {
    PipelineCompiler p;
    p.InitInputAssemblyState(c.type);
    EXPECT_EQ(p.inputAssemblyState.topology, c.topology) << c.type;
    // Vulkan's flag is a 32-bit integer, so it is reduced to a bool before the comparison.
    EXPECT_EQ(p.inputAssemblyState.primitiveRestartEnable != 0, c.restart) << c.type;
  }
}

// Mode bit 0 culls front faces, bit 1 culls back faces, bit 2 makes clockwise the front and bit 11
// asks for depth bias. For rectangles, bit 2 picks which cull bit counts: 0x5 has bit 2 set but
// bit 1 clear, so nothing is culled although bit 0 is set, while 0x6 culls everything.
TEST(PipelineState, CullFrontFaceDiscardAndDepthBias) {
  struct Case {
    u32 type, mode, clip, vte;
    VkCullModeFlags cull;
    VkFrontFace front;
    bool discard, bias;
  } cases[] = {
      {4, 0x1, 0, 0, VK_CULL_MODE_FRONT_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, false, false},
      {4, 0x3, 0, 0, VK_CULL_MODE_FRONT_AND_BACK, VK_FRONT_FACE_COUNTER_CLOCKWISE, false, false},
      {4, 0x6, 0, 0, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_CLOCKWISE, false, false},
      // Rectangles: bit 0, or bit 1 when bit 2 is set, culls everything.
      {17, 0x1, 0, 0, VK_CULL_MODE_FRONT_AND_BACK, VK_FRONT_FACE_COUNTER_CLOCKWISE, false, false},
      {17, 0x5, 0, 0, VK_CULL_MODE_NONE, VK_FRONT_FACE_CLOCKWISE, false, false},
      {17, 0x6, 0, 0, VK_CULL_MODE_FRONT_AND_BACK, VK_FRONT_FACE_CLOCKWISE, false, false},
      {17, 0x2, 0, 0, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, false, false},
      // Discard needs both the clip bit and PA_CL_VTE_CNTL bit 1.
      {4, 0x800, 1u << 22, 0, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, false, true},
      {4, 0, 1u << 22, 2, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, true, false},
  };
  for (const Case& c : cases) {
    Regs r;
    r[0xA205] = c.mode;
    r[0xA204] = c.clip;
    r[0xA206] = c.vte;
    PipelineCompiler p;
    // The depth bias decision comes back as the return value, which is why it is compared apart
    // from the structure.
    const bool bias = p.InitRasterizerState(r.data(), c.type, false, false);
    EXPECT_EQ(p.rasterizerState.cullMode, c.cull) << c.type << " " << c.mode;
    EXPECT_EQ(p.rasterizerState.frontFace, c.front);
    EXPECT_EQ(p.rasterizerState.rasterizerDiscardEnable != 0, c.discard);
    EXPECT_EQ(bias, c.bias);
    EXPECT_EQ(p.rasterizerState.polygonMode, VK_POLYGON_MODE_FILL);
    EXPECT_EQ(p.rasterizerState.pNext, nullptr);
  }
}

TEST(PipelineState, BlendFactorsMasksAndLogicOperations) {
  Regs r;
  // The byte at bit 16 is the raster operation, where 0xCC is a plain copy, and the bits from 8
  // upwards switch blending on buffer by buffer.
  r[0xA202] = (0xCC << 16) | (1u << 8) | (1u << 9);  // blending on for buffers 0 and 1
  // Four write-mask bits belong to each buffer: the low digit 3 gives buffer 0 two channels, and
  // the F above it gives buffer 1 all four.
  r[0xA08E] = 0x000000F3;
  r[0xA1E0] = 4 | (0 << 5) | (5 << 8);                 // src alpha, add, one minus src alpha
  // Bit 29 gives alpha its own factors and operation, read from bit 16 upwards. Buffer 0 leaves it
  // clear, so its alpha source factor must repeat the colour one.
  r[0xA1E1] = 1 | (1 << 5) | (1 << 8) | (1u << 29) | (13 << 16) | (4 << 21) | (0 << 24);
  r[0xA1E2] = 19;  // constant alpha on a buffer whose blending is off
  PipelineCompiler p;
  // Buffer 1 reads the blend constant through its alpha source code 13 and the call returns true;
  // the raster operation cases below, which blend nothing, get false.
  EXPECT_TRUE(p.InitBlendState(r.data(), nullptr));
  EXPECT_TRUE(p.refusal.empty());
  const auto& a0 = p.blendAttachments[0];
  EXPECT_TRUE(a0.blendEnable);
  EXPECT_EQ(a0.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(a0.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(a0.srcAlphaBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(a0.colorWriteMask, 0x3u);
  const auto& a1 = p.blendAttachments[1];
  EXPECT_EQ(a1.colorBlendOp, VK_BLEND_OP_SUBTRACT);
  EXPECT_EQ(a1.srcAlphaBlendFactor, VK_BLEND_FACTOR_CONSTANT_COLOR);
  EXPECT_EQ(a1.alphaBlendOp, VK_BLEND_OP_REVERSE_SUBTRACT);
  EXPECT_EQ(a1.colorWriteMask, 0xFu);
  EXPECT_FALSE(p.blendAttachments[2].blendEnable);
  EXPECT_FALSE(p.blendState.logicOpEnable);
  EXPECT_EQ(p.blendState.attachmentCount, 8u);

  struct Rop {
    u32 code;
    bool on;
    VkLogicOp op;
  } rops[] = {{0xCC, false, VK_LOGIC_OP_COPY}, {0x00, true, VK_LOGIC_OP_CLEAR}, {0xEE, true, VK_LOGIC_OP_OR},
              {0xFF, true, VK_LOGIC_OP_SET},   {0x66, true, VK_LOGIC_OP_COPY}};
  for (const Rop& rop : rops) {
    Regs q;
    q[0xA202] = rop.code << 16;
    PipelineCompiler c;
    EXPECT_FALSE(c.InitBlendState(q.data(), nullptr));
    EXPECT_EQ(c.blendState.logicOpEnable != 0, rop.on) << rop.code;
    // The operation is compared only when enabled, because Vulkan ignores the field otherwise.
    if (rop.on) EXPECT_EQ(c.blendState.logicOp, rop.op) << rop.code;
  }
}

TEST(PipelineState, FactorsWithoutAVulkanFormRefuseOnlyWhileBlending) {
  // These source factor codes have no Vulkan equivalent. With blending off they must become a
  // harmless zero factor and leave the refusal text empty, so that a stale register does not
  // reject the pipeline.
  for (u32 code : {11u, 12u, 21u, 31u}) {
    Regs r;
    r[0xA202] = 0xCC << 16;
    r[0xA1E0] = code;
    PipelineCompiler off;
    off.InitBlendState(r.data(), nullptr);
    EXPECT_TRUE(off.refusal.empty()) << code;
    EXPECT_EQ(off.blendAttachments[0].srcColorBlendFactor, VK_BLEND_FACTOR_ZERO);
    r[0xA202] |= 1u << 8;
    // A second compiler is used so that the refusal can come only from the call made with buffer
    // 0's blending bit set.
    PipelineCompiler on;
    on.InitBlendState(r.data(), nullptr);
    EXPECT_FALSE(on.refusal.empty()) << code;
  }
}

TEST(PipelineState, StencilFacesAndDepth) {
  Regs r;
  // Bit 0 enables the stencil test, bit 1 the depth test and bit 2 depth writes. The depth
  // comparison sits at bit 4, where 3 means less or equal. Front stencil fields start at bit 8 and
  // back ones at bit 20, each beginning with the comparison followed by the fail operation.
  r[0xA200] = 0x1 | 0x2 | 0x4 | (3 << 4) | (5 << 8) | (1 << 11) | (2 << 14) | (3 << 17) | (7u << 20) | (4u << 23);
  // From the low byte up this packs the reference 0x01, the compare mask 0x80 and the write mask
  // 0xFF. The next register has the same layout for the back face, giving reference 0x56 and
  // compare mask 0x34.
  r[0xA10C] = 0x00FF8001;
  r[0xA10D] = 0x00123456;
  PipelineCompiler p;
  p.InitDepthStencilState(r.data());
  EXPECT_TRUE(p.depthStencilState.depthTestEnable);
  EXPECT_TRUE(p.depthStencilState.depthWriteEnable);
  EXPECT_EQ(p.depthStencilState.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
  EXPECT_TRUE(p.depthStencilState.stencilTestEnable);
  EXPECT_EQ(p.depthStencilState.front.compareOp, VK_COMPARE_OP_NOT_EQUAL);
  EXPECT_EQ(p.depthStencilState.front.reference, 0x01u);
  EXPECT_EQ(p.depthStencilState.front.compareMask, 0x80u);
  EXPECT_EQ(p.depthStencilState.front.writeMask, 0xFFu);
  // Bit 7 clear: the back face copies the front whatever the back registers hold.
  EXPECT_EQ(std::memcmp(&p.depthStencilState.back, &p.depthStencilState.front, sizeof(VkStencilOpState)), 0);
  // Bit 7 makes the back face use its own fields: comparison 7 is always, and fail operation 4 is
  // decrement and clamp.
  r[0xA200] |= 0x80;
  PipelineCompiler q;
  q.InitDepthStencilState(r.data());
  EXPECT_EQ(q.depthStencilState.back.compareOp, VK_COMPARE_OP_ALWAYS);
  EXPECT_EQ(q.depthStencilState.back.failOp, VK_STENCIL_OP_DECREMENT_AND_CLAMP);
  EXPECT_EQ(q.depthStencilState.back.reference, 0x56u);
  EXPECT_EQ(q.depthStencilState.back.compareMask, 0x34u);
}

TEST(PipelineState, VertexFormatsAndDynamicStates) {
  EXPECT_EQ(PipelineCompiler::GetVertexAttributeFormat(0x1A), VK_FORMAT_R8G8B8A8_UINT);
  EXPECT_EQ(PipelineCompiler::GetVertexAttributeFormat(0x30), VK_FORMAT_R32G32B32_UINT);
  EXPECT_EQ(PipelineCompiler::GetVertexAttributeFormat(0x02), VK_FORMAT_UNDEFINED);
  PipelineCompiler p;
  p.InitDynamicState(true, true, false);
  // This has to be an assertion that ends the test, since the lines below index elements 2 and 3
  // and would read past the end of a shorter list.
  ASSERT_EQ(p.dynamicStates.size(), 4u);
  EXPECT_EQ(p.dynamicStates[2], VK_DYNAMIC_STATE_BLEND_CONSTANTS);
  EXPECT_EQ(p.dynamicStates[3], VK_DYNAMIC_STATE_DEPTH_BIAS);
}

// Two register files that should, or should not, share a pipeline.
TEST(PipelineHash, RegisterDeltas) {
  LatteTranslatedShader vs{}, ps{};
  vs.baseHash = 0x1111;
  ps.baseHash = 0x2222;
  ps.auxHash = 0x3333;
  // The vertex layout hash is computed first and fed into the state hash, so both are derived from
  // the same registers. The shaders and the 0x77 argument stay fixed, leaving the registers as the
  // only variable.
  auto hash = [&](Regs& r) {
    const u64 layout = VulkanRenderer::CalcVertexLayoutHash(nullptr, r.data());
    return VulkanRenderer::CalcPipelineStateHash(layout, &vs, nullptr, &ps, 0x77, r.data());
  };
  struct Case {
    const char* what;
    u32 reg, value;
    bool differs;
  } cases[] = {
      {"blend control of a buffer without blending", 0xA1E3, 0x1234, false},
      {"depth control above bit 7 with stencil off", 0xA200, 0x1200, false},
      {"stencil reference with stencil off", 0xA10C, 0xFF, false},
      {"depth test bit", 0xA200, 0x2, true},
      {"colour target mask", 0xA08E, 0xF, true},
      {"primitive type", 0x2256, 4, true},
      {"cull mode", 0xA205, 1, true},
      {"rasterizer discard companion bit", 0xA206, 2, true},
      {"another clip-control bit", 0xA206, 1, false},
  };
  // The two register files differ in a single register. Rows expecting equality guard against
  // needless extra pipelines, and the others against two different states sharing one. Bit 1 of
  // 0xA206 counts even though the clip bit it works with is zero in both files.
  for (const Case& c : cases) {
    Regs a, b;
    b[c.reg] = c.value;
    EXPECT_EQ(hash(a) != hash(b), c.differs) << c.what;
  }
  // Bit 11 is the blending switch of buffer 3 (8 + 3), whose control register is 0xA1E3. The same
  // register was ignored in the table above, where that switch was off.
  Regs blend, blendOther;
  blend[0xA202] = blendOther[0xA202] = 1u << 11;
  blendOther[0xA1E3] = 5;
  EXPECT_NE(hash(blend), hash(blendOther)) << "blend control of a blending buffer";
}

// Each stage's full key is in the pipeline's: two translations of one program differ in their
// aux hash alone, in any stage.
TEST(PipelineHash, EveryStagesBaseAndAuxHash) {
  LatteTranslatedShader vs{}, gs{}, ps{};
  vs.baseHash = 0x1111;
  vs.auxHash = 0x5555;
  gs.baseHash = 0x6666;
  gs.auxHash = 0x7777;
  ps.baseHash = 0x2222;
  ps.auxHash = 0x3333;
  Regs r;
  // The shaders are captured by reference, so a change made through the pointers below is seen by
  // the next call.
  auto hash = [&] {
    const u64 layout = VulkanRenderer::CalcVertexLayoutHash(nullptr, r.data());
    return VulkanRenderer::CalcPipelineStateHash(layout, &vs, &gs, &ps, 0x77, r.data());
  };
  const u64 base = hash();
  const std::pair<const char*, u64*> parts[] = {{"vertex base", &vs.baseHash},   {"vertex aux", &vs.auxHash},
                                                {"geometry base", &gs.baseHash}, {"geometry aux", &gs.auxHash},
                                                {"pixel base", &ps.baseHash},    {"pixel aux", &ps.auxHash}};
  for (const auto& [name, part] : parts) {
    // The old value is put back after each check, so exactly one part differs from the base at a
    // time.
    const u64 kept = *part;
    *part ^= 0x8000000000000001ull;
    EXPECT_NE(hash(), base) << name;
    *part = kept;
  }
  // Repeating the base hash proves that every part was restored and that equal inputs give equal
  // hashes.
  EXPECT_EQ(hash(), base);
  // A pipeline without a geometry stage must not share a key with one that has it.
  const u64 withoutGeometry = VulkanRenderer::CalcPipelineStateHash(VulkanRenderer::CalcVertexLayoutHash(nullptr, r.data()),
                                                                    &vs, nullptr, &ps, 0x77, r.data());
  EXPECT_NE(withoutGeometry, base);
}

TEST(Samplers, WordsToCreateInfosWithinTheLimits) {
  SamplerTranslationInput in;
  in.maxDeviceAnisotropy = 16.0f;
  in.word0 = (1u << 9) | (1u << 12) | 2 | (5 << 3) | (1 << 6) | (2u << 17) | (7u << 19) | (1u << 22);
  // Both LOD limits are 10-bit values in 64ths: 256 gives 4.0 and 128 gives 2.0. The end is below
  // the start, so it is raised to 4.0. The bias is a signed 12-bit field, hence the mask: -2000 is
  // stored as 0x830 and reads back as -31.25 before clamping.
  in.word1 = (4 * 64) | ((2 * 64) << 10) | (static_cast<u32>(-2000 & 0xFFF) << 20);
  VkSamplerCreateInfo s;
  VkSamplerCustomBorderColorCreateInfoEXT border;
  TranslateSampler(in, s, border);
  EXPECT_EQ(s.magFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(s.minFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(s.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  EXPECT_EQ(s.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  EXPECT_EQ(s.addressModeW, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(s.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  EXPECT_EQ(s.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
  // 2^7 = 128 is held at the device's 16; the end of the LOD range at its start; the bias
  // (-2000/64) at -16.
  EXPECT_TRUE(s.anisotropyEnable);
  EXPECT_EQ(s.maxAnisotropy, 16.0f);
  EXPECT_EQ(s.minLod, 4.0f);
  EXPECT_EQ(s.maxLod, 4.0f);
  EXPECT_EQ(s.mipLodBias, -16.0f);

  SamplerTranslationInput user = in;
  user.mipLevels = 4;
  // An explicit setting is held to the device limit as well, so 64 becomes 16.
  user.anisotropySetting = 64;
  TranslateSampler(user, s, border);
  EXPECT_EQ(s.maxAnisotropy, 16.0f);

  SamplerTranslationInput custom;
  // Border type 3 selects a colour supplied by the caller. Without custom border support it falls
  // back to transparent black and chains nothing.
  custom.word0 = 3u << 22;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  custom.borderColor = colour;
  TranslateSampler(custom, s, border);
  EXPECT_EQ(s.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
  EXPECT_EQ(s.pNext, nullptr);
  custom.customBorderColor = true;
  TranslateSampler(custom, s, border);
  EXPECT_EQ(s.borderColor, VK_BORDER_COLOR_FLOAT_CUSTOM_EXT);
  // The create info points at the caller's border structure, which must therefore outlive its use.
  EXPECT_EQ(s.pNext, &border);
  EXPECT_EQ(border.customBorderColor.float32[2], 0.75f);

  SamplerTranslationInput none;
  none.hasSampler = false;
  // With no sampler bound, the word must be ignored even with every bit set. The output structure
  // is reused from the calls above, so old values would show here if they were not overwritten.
  none.word0 = 0xFFFFFFFF;
  TranslateSampler(none, s, border);
  EXPECT_EQ(s.magFilter, VK_FILTER_NEAREST);
  EXPECT_EQ(s.maxLod, 0.0f);
  EXPECT_FALSE(s.anisotropyEnable);
}

TEST(SpecialState8, ColourComponentsAreQuantisedAndScaledBack) {
  // Copying the bytes yields the float's bit pattern without breaking the aliasing rules.
  auto bits = [](float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  EXPECT_EQ(SpecialState8_ColorComponent(bits(1.0f)), 1.0f);
  // 0.5 * 255 is 127.5, and the fraction is dropped rather than rounded, giving 127.
  EXPECT_EQ(SpecialState8_ColorComponent(bits(0.5f)), 127.0f / 255.0f);
  EXPECT_EQ(SpecialState8_ColorComponent(bits(0.0f)), 0.0f);
  // C++ leaves the conversion of NaN to an integer undefined, so this input needs a defined result
  // of its own.
  EXPECT_EQ(SpecialState8_ColorComponent(bits(std::numeric_limits<float>::quiet_NaN())), 0.0f);
  EXPECT_EQ(SpecialState8_ColorComponent(bits(1e30f)), 1.0f);  // saturated, low byte 0xFF
  EXPECT_EQ(SpecialState8_ColorComponent(bits(2.0f)), 254.0f / 255.0f);  // 510 & 0xFF
}

TEST(RectListGS, OneDeclarationPerSemantic) {
  Regs r;
  r[0xA185] = 0x05 | (0x07 << 8) | (0x05 << 16);  // parameters 0 and 2 share semantic 5
  LatteShaderPSInputTable table{};
  table.count = 2;
  // The position in this table gives the location: semantic 7 gets 0 and semantic 5 gets 1,
  // whatever their parameter order. The two ones after the 7 appear in the text as flat and
  // noperspective.
  table.import[0] = {7, 1, 1};
  table.import[1] = {5, 0, 0};
  const std::string text = RectListGS_GenerateText(0x7, r.data(), table);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  };
  // Parameters 0 and 2 would each declare this name, and GLSL rejects a repeated declaration.
  EXPECT_EQ(count("in vec4 passParameterSem5In[];"), 1u);
  EXPECT_EQ(count("out vec4 passParameterSem5Out;"), 1u);
  EXPECT_NE(text.find("layout(location = 1) in vec4 passParameterSem5In[];\r\n"), std::string::npos);
  EXPECT_NE(text.find("layout(location = 0) flat noperspective in vec4 passParameterSem7In[];\r\n"),
            std::string::npos);
  // The output limit is four vertices, so the twelve calls in the text must lie on alternative
  // paths, with at most four run per invocation.
  EXPECT_EQ(count("EmitVertex();"), 12u);
  // An empty parameter mask must suppress the declarations although the register and the table are
  // still filled.
  const std::string empty = RectListGS_GenerateText(0, r.data(), table);
  EXPECT_EQ(empty.find("passParameter"), std::string::npos);
  EXPECT_EQ(empty.substr(0, 14), "#version 450\r\n");
}
// The input block is the vertex shader's own output block when it declares one, and the
// implicit block otherwise: both sides must hold the same members.
TEST(RectListGS, TheInputBlockMatchesTheVertexShadersOutputBlock) {
  Regs r;
  LatteShaderPSInputTable table{};
  // The last argument is pasted verbatim between the braces, so its bare line feeds survive among
  // the generated CRLF line ends.
  const std::string declared = RectListGS_GenerateText(0, r.data(), table, "\n\tvec4 gl_Position;\n");
  EXPECT_NE(declared.find("layout(max_vertices = 4) out;\r\nin gl_PerVertex\r\n{\n\tvec4 gl_Position;\n} gl_in[];\r\n"),
            std::string::npos)
      << declared;
  EXPECT_EQ(RectListGS_GenerateText(0, r.data(), table).find("gl_PerVertex"), std::string::npos);
}
}  // namespace
