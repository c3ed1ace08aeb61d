// The GX2 state, shader, draw, texture, display-list and context-state exports through their
// handlers: the packets each call writes, then what the command processor makes of them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/color_depth_buffer.h"
#include "gx2/command_buffer.h"
#include "gx2/module.h"
#include "gx2/shader_setup.h"
#include "gx2/tcl.h"
#include "gx2/textures.h"
#include "latte/command_processor.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "export_calls.h"
#include "pm4_builder.h"

namespace {
namespace mem = ks::mem;
using namespace gx2_calls;

// Runs f and returns what it wrote to stderr. GoogleTest allows one stderr capture at a time, so
// calls to this must not be nested.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

std::string fb(float f) { return fmt::format("{:X}", std::bit_cast<u32>(f)); }

// Takes an absolute register index, while packets carry an offset within their block:
// SET_CONTEXT_REG 10F is read back here as 0xA10F.
u32 reg(u32 r) { return g_latte_registers.registers[r]; }
// Submits what the command buffer holds and waits until it has been processed. Without this, a
// register read after a call may still show the old value.
void run_gpu() {
  gx2("GX2Flush");
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
}

class StateExports : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one GPU and its registers, and state that one test
  // leaves set is seen by the next. The variables are set before the exports start. The trace
  // range is the one the last test binds its buffers in.
  static void SetUpTestSuite() {
    setenv("KS_NO_MSGBOX", "1", 1);
    setenv("KS_TRACE_ATTRIB", "10000000-10100000", 1);
    start_exports_with_gpu();
  }
  static void TearDownTestSuite() { stop_exports_with_gpu(); }
};

// One export call and the packets it should write. Integer and float arguments are kept apart
// because PowerPC calls pass them in separate registers, so their relative order does not show
// here.
struct Case {
  const char* name;
  std::vector<u32> ints;
  std::vector<float> floats;
  Lines expected;
};

TEST_F(StateExports, RenderStateExportsWriteTheirRegisters) {
  // Some values derived: the 1280 by 720 viewport becomes half extents and centres, 640, 640, -360
  // and 360, with y flipped. Point sizes are in eighths, so 1.0 is 8 and 2.0 is 0x10, while 9000 *
  // 8 and negative sizes saturate to FFFF. Blend target 3 selects register 1E0 + 3. Polygon offset
  // scales are multiplied by 16, so 2 and 4 become 32 and 64. Of the channel mask 0x18 the low
  // four bits, 8, are kept.
  const Case cases[] = {
      {"GX2SetViewport", {}, {0, 0, 1280, 720, 0, 1},
       {fmt::format("SET_CONTEXT_REG 10F {} {} {} {} {} {}", fb(640), fb(640), fb(-360), fb(360), fb(0.5), fb(0.5))}},
      {"GX2SetDepthOnlyControl", {1, 0, 3}, {}, {"SET_CONTEXT_REG 200 32"}},
      {"GX2SetColorControl", {0xCC, 1, 0, 1}, {}, {"SET_CONTEXT_REG 202 CC0100"}},
      {"GX2SetColorControl", {0xCC, 1, 0, 0}, {}, {"SET_CONTEXT_REG 202 CC0110"}},
      {"GX2SetPointSize", {}, {1.0f, 2.0f}, {"SET_CONTEXT_REG 280 80010"}},
      {"GX2SetPointSize", {}, {-1.0f, 1.0f}, {"SET_CONTEXT_REG 280 FFFF0008"}},
      {"GX2SetPointLimits", {}, {1.0f, 9000.0f}, {"SET_CONTEXT_REG 281 FFFF0008"}},
      {"GX2SetBlendControl", {3, 4, 5, 1, 1, 2, 3, 0}, {}, {"SET_CONTEXT_REG 1E3 23020524"}},
      {"GX2SetRasterizerClipControl", {0, 0}, {}, {"SET_CONTEXT_REG 204 D400000"}},
      {"GX2SetRasterizerClipControlHalfZ", {1, 1, 1}, {}, {"SET_CONTEXT_REG 204 1080000"}},
      {"GX2SetSpecialState", {1, 1}, {}, {}},
      {"GX2SetSpecialState", {5, 1}, {}, {"HLE_SPECIAL_STATE 5 1"}},
      {"GX2SetSpecialState", {0, 1}, {}, {"SET_CONTEXT_REG 206 300", "SET_CONTEXT_REG 204 490000"}},
      {"GX2SetSpecialState", {0, 0}, {}, {"SET_CONTEXT_REG 206 43F", "SET_CONTEXT_REG 204 1000000"}},
      {"GX2SetPolygonOffset", {}, {1, 2, 3, 4, 5},
       {fmt::format("SET_CONTEXT_REG 380 {} {} {} {}", fb(32), fb(1), fb(64), fb(3)),
        fmt::format("SET_CONTEXT_REG 37F {}", fb(5))}},
      {"GX2SetTargetChannelMasks", {1, 2, 3, 4, 5, 6, 7, 0x18}, {}, {"SET_CONTEXT_REG 8E 87654321"}},
      {"GX2SetStencilMask", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {},
       {"SET_CONTEXT_REG 10C 221133", "SET_CONTEXT_REG 10D 554466"}},
      {"GX2SetAlphaTest", {1, 0xF}, {0.5f}, {"SET_CONTEXT_REG 104 F", fmt::format("SET_CONTEXT_REG 10E {}", fb(0.5))}},
      {"GX2SetPolygonControl", {1, 1, 0, 1, 2, 2, 1, 0, 1}, {}, {"SET_CONTEXT_REG 205 2A4D"}},
      {"GX2SetCullOnlyControl", {1, 0, 1}, {}, {"SET_CONTEXT_REG 205 6"}},
      {"GX2SetPrimitiveRestartIndex", {0xFFFF}, {}, {"SET_CONTEXT_REG 103 FFFF"}},
      {"GX2SetScissor", {100, 50, 9000, 10}, {}, {"SET_CONTEXT_REG 90 80320064 3C2000"}},
      {"GX2SetBlendConstantColor", {}, {1, 0, 0.5f, 1},
       {fmt::format("SET_CONTEXT_REG 105 {} 0 {} {}", fb(1), fb(0.5), fb(1))}},
      {"GX2SetDepthStencilControl", {1, 1, 2, 1, 1, 3, 4, 5, 6, 7, 1, 2, 3}, {},
       {fmt::format("SET_CONTEXT_REG 200 {:X}", 1u | 2 | 4 | 2 << 4 | 1 << 7 | 3 << 8 | 6 << 11 | 4 << 14 | 5 << 17 |
                                                    7 << 20 | 3 << 23 | 1 << 26 | 2u << 29)}},
  };
  for (const Case& c : cases) EXPECT_EQ(emitted(c.name, c.ints, c.floats), c.expected) << c.name;
  // Then through the processor into the register file.
  run_gpu();
  // The registers checked here are written by one row each, so the final state still shows that
  // row's value. 204 or 205, which several rows write, would show the last one.
  EXPECT_EQ(reg(0xA10F), std::bit_cast<u32>(640.0f));
  EXPECT_EQ(reg(0xA114), std::bit_cast<u32>(0.5f));
  EXPECT_EQ(reg(0xA090), 0x80320064u);
  EXPECT_EQ(reg(0xA1E3), 0x23020524u);
  // The table's HLE_SPECIAL_STATE packet, state 5 with value 1, ends up in register 0x10000 + 5.
  EXPECT_EQ(reg(0x10005), 1u);
}

// Init packs its arguments into a record in guest memory, Get unpacks the record through output
// pointers, and the Set...Reg export sends it as a packet.
TEST_F(StateExports, RegisterRecordsRoundTrip) {
  const u32 rec = alloc(64, 4);
  gx2("GX2InitScissorReg", {rec, 100, 50, 9000, 10});
  EXPECT_EQ(word(rec), 0x80000000u + (50u << 16) + 100);
  // The record holds edges, not sizes. The bottom is 50 + 10 = 60, and the right edge 100 + 9000 =
  // 9100 is clamped to 8192.
  EXPECT_EQ(word(rec + 4), (60u << 16) + 8192);
  const u32 out = alloc(64, 4);
  gx2("GX2GetScissorReg", {rec, out, out + 4, out + 8, out + 12});
  EXPECT_EQ(word(out), 100u);
  EXPECT_EQ(word(out + 4), 50u);
  // The width comes back as clamped edge minus left, 8192 - 100 = 8092, so the 9000 passed in is
  // not recovered.
  EXPECT_EQ(word(out + 8), 8092u);
  EXPECT_EQ(word(out + 12), 10u);
  EXPECT_EQ(emitted("GX2SetScissorReg", {rec}), Lines{"SET_CONTEXT_REG 90 80320064 3C2000"});

  gx2("GX2InitDepthStencilControlReg", {rec, 1, 0, 3, 1, 0, 1, 2, 3, 4, 5, 6, 7, 1});
  gx2("GX2GetDepthStencilControlReg", {rec, out, out + 4, out + 8, out + 12, out + 16, out + 20, out + 24, out + 28,
                                       out + 32, out + 36, out + 40, out + 44, out + 48});
  // The same thirteen values in the order they went in. Mostly distinct neighbours make swapped
  // fields or output pointers show up.
  const u32 expected[13] = {1, 0, 3, 1, 0, 1, 2, 3, 4, 5, 6, 7, 1};
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(word(out + 4 * i), expected[i]) << i;

  gx2("GX2InitTargetChannelMasksReg", {rec, 1, 2, 3, 4, 5, 6, 7, 8});
  // Four bits per target with target 0 lowest, so masks 1 to 8 read backwards in the hex word.
  EXPECT_EQ(word(rec), 0x87654321u);
  gx2("GX2GetTargetChannelMasksReg", {rec, out, out + 4, out + 8, out + 12, out + 16, out + 20, out + 24, out + 28});
  EXPECT_EQ(word(out + 28), 8u);

  // Target 9 is past the eight targets, yet the record takes it: word 0 becomes 1E0 + 9 = 1E9.
  gx2("GX2InitBlendControlReg", {rec, 9, 4, 5, 1, 1, 2, 3, 0});
  // Word 0 is written as the register offset whatever it holds.
  EXPECT_EQ(emitted("GX2SetBlendControlReg", {rec}), Lines{"SET_CONTEXT_REG 1E9 23020524"});
  gx2("GX2InitViewportReg", {rec}, {0, 0, 1280, 720, 0, 1});
  EXPECT_EQ(word(rec + 8), std::bit_cast<u32>(-360.0f));
  gx2("GX2InitPolygonOffsetReg", {rec}, {1, 2, 3, 4, 5});
  // Word 0 is the front scale, 2 * 16, and not the front offset that comes first in the arguments.
  EXPECT_EQ(word(rec), std::bit_cast<u32>(32.0f));
}

// A record built by the Init export and loaded by the Set...Reg one writes what the direct
// setter writes from the same arguments.
TEST_F(StateExports, RecordsLoadWhatTheirDirectSetterWrites) {
  const struct {
    const char *init, *load, *set;
    std::vector<u32> ints;
    std::vector<float> floats;
  } cases[] = {
      {"GX2InitAlphaTestReg", "GX2SetAlphaTestReg", "GX2SetAlphaTest", {1, 5}, {0.25f}},
      {"GX2InitColorControlReg", "GX2SetColorControlReg", "GX2SetColorControl", {0xCC, 3, 1, 0}, {}},
      {"GX2InitPolygonControlReg", "GX2SetPolygonControlReg", "GX2SetPolygonControl", {1, 1, 0, 1, 2, 2, 1, 0, 1}, {}},
      {"GX2InitPolygonOffsetReg", "GX2SetPolygonOffsetReg", "GX2SetPolygonOffset", {}, {1, 2, 3, 4, 5}},
      {"GX2InitViewportReg", "GX2SetViewportReg", "GX2SetViewport", {}, {8, 16, 640, 360, 0.25f, 1}},
      {"GX2InitScissorReg", "GX2SetScissorReg", "GX2SetScissor", {100, 50, 9000, 10}, {}},
      {"GX2InitDepthStencilControlReg", "GX2SetDepthStencilControlReg", "GX2SetDepthStencilControl",
       {1, 0, 3, 1, 1, 2, 3, 4, 5, 6, 7, 1, 2}, {}},
      {"GX2InitStencilMaskReg", "GX2SetStencilMaskReg", "GX2SetStencilMask", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {}},
      {"GX2InitTargetChannelMasksReg", "GX2SetTargetChannelMasksReg", "GX2SetTargetChannelMasks",
       {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"GX2InitBlendControlReg", "GX2SetBlendControlReg", "GX2SetBlendControl", {2, 4, 5, 1, 1, 2, 3, 0}, {}},
      {"GX2InitBlendConstantColorReg", "GX2SetBlendConstantColorReg", "GX2SetBlendConstantColor", {}, {1, 0, 0.5f, 1}},
      {"GX2InitPointSizeReg", "GX2SetPointSizeReg", "GX2SetPointSize", {}, {1.0f, 2.0f}},
      {"GX2InitPointLimitsReg", "GX2SetPointLimitsReg", "GX2SetPointLimits", {}, {0.5f, 9000.0f}},
  };
  const u32 rec = alloc(64, 4);
  for (const auto& c : cases) {
    // Init takes the record pointer ahead of the arguments that the direct setter takes, so one
    // argument list serves both calls.
    std::vector<u32> init_ints{rec};
    init_ints.insert(init_ints.end(), c.ints.begin(), c.ints.end());
    // Init touches guest memory alone and must put no packet in the command buffer.
    EXPECT_EQ(emitted(c.init, init_ints, c.floats), Lines{}) << c.init;
    const Lines direct = emitted(c.set, c.ints, c.floats);
    // Without this check, a setter and a loader that both wrote nothing would compare equal and
    // pass.
    EXPECT_FALSE(direct.empty()) << c.set;
    EXPECT_EQ(emitted(c.load, {rec}), direct) << c.load;
  }
}

TEST_F(StateExports, BadRecordPointersWriteNothingAndLogOnce) {
  // The message is latched after its first appearance, so this part needs GX2SetViewportReg not to
  // have met a bad record earlier in the process. The second call uses another bad address to show
  // that the latch does not depend on the pointer.
  const std::string first = logged([] { EXPECT_EQ(emitted("GX2SetViewportReg", {0}), Lines{}); });
  EXPECT_NE(first.find("GX2SetViewportReg: invalid record pointer"), std::string::npos) << first;
  const std::string again = logged([] { EXPECT_EQ(emitted("GX2SetViewportReg", {0x00001000}), Lines{}); });
  EXPECT_EQ(again.find("GX2SetViewportReg"), std::string::npos) << again;
  EXPECT_EQ(emitted("GX2SetPixelShader", {0x7FFFFFF0}), Lines{});
  EXPECT_EQ(emitted("GX2SetVertexShader", {0}), Lines{});
  EXPECT_EQ(emitted("GX2SetColorBuffer", {0, 0}), Lines{});
  // Output pointers outside memory are skipped, the others still written.
  const u32 rec = alloc(8, 4), out = alloc(16, 4);
  gx2("GX2InitScissorReg", {rec, 1, 2, 3, 4});
  // The pointers for x and width are the bad ones, 0 and 0x10. y = 2 and height = 4 must still
  // arrive, so one bad pointer may not end the call.
  gx2("GX2GetScissorReg", {rec, 0, out, 0x00000010, out + 4});
  EXPECT_EQ(word(out), 2u);
  EXPECT_EQ(word(out + 4), 4u);
}

TEST_F(StateExports, FetchShaderSizesAndPrograms) {
  // Control flow takes 8 bytes for each clause of up to 16 fetches plus 8 for the return, rounded
  // up to 16, and each fetch takes 16 bytes. For 16 attributes that is 16 + 256 = 272. For 17 it
  // is 24 rounded up to 32, plus 272, which makes 304.
  for (auto [n, size] : {std::pair{1u, 32u}, {16u, 272u}, {17u, 304u}, {32u, 544u}})
    EXPECT_EQ(gx2("GX2CalcFetchShaderSizeEx", {n, 0, 0}), size) << n;
  const u32 rec = alloc(32, 4), program = alloc(304), attribs = alloc(17 * 32, 4);
  // Seventeen attributes are one more than a clause holds, so the program needs a second clause.
  for (u32 i = 0; i < 17; ++i)
    put(attribs + 32 * i, {i, 0, 4 * i, i == 0 ? 10u : 13u, 0, 0, 0x00010203, 3});
  gx2("GX2InitFetchShaderEx", {rec, program, 17, attribs, 0, 0});
  // Program words are stored little-endian, unlike the records that word() reads, so they are
  // copied out without a byte swap.
  auto le = [](u32 a) {
    u32 v;
    std::memcpy(&v, mem::host_ptr(a), 4);
    return v;
  };
  // The fetch count is stored less one and split: 15 puts its low three bits at bit 10 and its
  // fourth at bit 19. The second clause below holds one fetch, so its count bits are zero.
  EXPECT_EQ(le(program + 4), 0x01881C00u);
  // Clause addresses count in 8-byte units: the second clause starts after 32 bytes of control
  // flow and 16 fetches, at 32 + 256 = 288 = 36 * 8.
  EXPECT_EQ(le(program + 8), 36u);
  EXPECT_EQ(le(program + 12), 0x01800000u);
  EXPECT_EQ(le(program + 20), 0x8A000000u);
  // Attribute 0: format 10 takes swap 0; attribute 1: format 13 takes its default 2.
  EXPECT_EQ((le(program + 32 + 8) >> 16) & 3, 0u);
  EXPECT_EQ((le(program + 48 + 8) >> 16) & 3, 2u);
  // Attribute format 10 is translated to hardware format 26, held in six bits from bit 22.
  EXPECT_EQ((le(program + 32 + 4) >> 22) & 0x3F, 26u);
  EXPECT_EQ(word(rec + 8), 304u);
  EXPECT_EQ(word(rec + 12), program);
  EXPECT_EQ(word(rec + 16), 17u);

  // Per-instance divisors 2, 2, 5 take the two slots; 7 finds none.
  const u32 inst = alloc(4 * 32, 4), p2 = alloc(96);
  const u32 divisors[4] = {2, 2, 5, 7};
  for (u32 i = 0; i < 4; ++i) put(inst + 32 * i, {i, 0, 0, 0, 1, divisors[i], 0, 0});
  gx2("GX2InitFetchShaderEx", {rec, p2, 4, inst, 0, 0});
  // Equal divisors share a slot, so the two 2s both select 1 and the 5 selects 2. The 7 falls back
  // to 0, the same as a per-vertex fetch. With four fetches the control flow is 16 bytes, hence
  // the fetches start at p2 + 16.
  const u32 selects[4] = {1, 1, 2, 0};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ((le(p2 + 16 + 16 * i) >> 24) & 3, selects[i]) << i;
  EXPECT_EQ(word(rec + 20), 2u);
  EXPECT_EQ(word(rec + 24), 2u);
  EXPECT_EQ(word(rec + 28), 5u);
  // The A is the program size in 8-byte units: 16 + 4 * 16 = 80 bytes. The address goes out
  // shifted right by 8.
  EXPECT_EQ(emitted("GX2SetFetchShader", {rec}),
            (Lines{fmt::format("SET_CONTEXT_REG 225 {:X} A 10000 10000 2", p2 >> 8), "SET_CONTEXT_REG 2A8 2 5"}));
}

TEST_F(StateExports, ShaderBindingAndUniforms) {
  const u32 ps = alloc(58 * 4, 4);
  // Each word holds 0x100 plus its own index, so a value in a packet tells which record word it
  // came from.
  for (u32 i = 0; i < 58; ++i) put(ps + 4 * i, {0x100 + i});
  // 40 inputs exceed the 32 input registers. The packet checked below must stop at 32 values,
  // record words 5 to 36.
  put(ps + 16, {40});  // inputs
  put(ps + 42 * 4, {0});  // program in a GX2R buffer
  // With the program pointer in word 42 null, address and size come from here: 4 * 0x40 = 0x100
  // bytes, which is 0x20 units of 8 bytes in the packet.
  put(ps + 54 * 4, {0, 4, 0x40, 0x12345600});
  const Lines lines = emitted("GX2SetPixelShader", {ps});
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "SET_CONTEXT_REG 210 123456 20 100000 100000 100");
  std::string inputs = "SET_CONTEXT_REG 191";
  for (u32 i = 0; i < 32; ++i) inputs += fmt::format(" {:X}", 0x105 + i);
  EXPECT_EQ(lines[2], inputs);

  // A resource takes seven words, so pixel block 1 sits at 250 + 7 = 257. The size is stored less
  // one, 0x40 as 3F.
  EXPECT_EQ(emitted("GX2SetPixelUniformBlock", {1, 0x40, 0x10400000}),
            Lines{"SET_RESOURCE 257 10400000 3F 0 1 0 0 C0000000"});
  const u32 buffer = alloc(16, 4);
  // The buffer is 4 * 0x100 = 0x400 bytes. Binding it at offset 0x100 leaves 0x300, written as
  // 2FF, and vertex block 2 goes to 7E0 + 14 = 7EE.
  put(buffer, {0, 4, 0x100, 0x10500000});
  EXPECT_EQ(emitted("GX2RSetVertexUniformBlock", {buffer, 2, 0x100}),
            Lines{"SET_RESOURCE 7EE 10500100 2FF 0 1 0 0 C0000000"});
  // Offset 0x500 lies past the 0x400 bytes. The call logs it but still writes the packet: the
  // remaining size is taken as 0, and 0 less one shows as FFFFFFFF.
  std::string out = logged([&] {
    EXPECT_EQ(emitted("GX2RSetVertexUniformBlock", {buffer, 2, 0x500}),
              Lines{"SET_RESOURCE 7EE 10500500 FFFFFFFF 0 1 0 0 C0000000"});
  });
  EXPECT_NE(out.find("beyond a buffer"), std::string::npos) << out;

  const u32 values = alloc(64, 4);
  for (u32 i = 0; i < 8; ++i) put(values + 4 * i, {i + 1});
  // Constants go out in groups of four, so a count of 6 is cut to 4 and values 5 and 6 are not
  // sent.
  EXPECT_EQ(emitted("GX2SetPixelUniformReg", {0, 6, values}), Lines{"SET_ALU_CONST 0 1 2 3 4"});
  // Vertex constants start at 0x400 in the same space: 0x400 + 1020 = 7FC.
  EXPECT_EQ(emitted("GX2SetVertexUniformReg", {1020, 8, values}), Lines{"SET_ALU_CONST 7FC 1 2 3 4 5 6 7 8"});
  EXPECT_EQ(emitted("GX2SetVertexUniformReg", {0x8000, 4, values}), Lines{});
  // A count no packet can carry, and values outside memory, are refused.
  EXPECT_EQ(emitted("GX2SetPixelUniformReg", {0, 0x10000, values}), Lines{});
  EXPECT_EQ(emitted("GX2SetPixelUniformReg", {0, 4, 0x7FFFFFF0}), Lines{});

  EXPECT_EQ(emitted("GX2SetShaderModeEx", {4, 0, 0, 0, 0, 0, 0}), Lines{});
  // The counts can be found in the words: 48 and 200 are 30 and C8 in 400030C8, and 64 and 192 are
  // 40 and C0 in 4000C0.
  EXPECT_EQ(emitted("GX2SetShaderModeEx", {0, 48, 64, 0, 0, 200, 192}),
            (Lines{"SET_CONTEXT_REG 290 0", "SET_CONFIG_REG 300 1B00000C 400030C8 0 4043088 4000C0 0"}));
  const Lines mode3 = emitted("GX2SetShaderModeEx", {3, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(mode3.size(), 7u);
  // rfind with position 0 can match nowhere but at the start, so this is a prefix test that leaves
  // the packet's payload open.
  EXPECT_EQ(mode3.back().rfind("SURFACE_SYNC", 0), 0u);
  EXPECT_EQ(gx2("GX2GetPixelShaderStackEntries", {ps}), 0u);
  EXPECT_EQ(gx2("GX2GetPixelShaderGPRs", {ps}), 0u);
  EXPECT_EQ(gx2("GX2CalcGeometryShaderInputRingBufferSize", {3}), 3u << 14);

  const u32 gs = alloc(48 * 4, 4);
  std::memset(mem::host_ptr(gs), 0, 48 * 4);
  EXPECT_EQ(emitted("GX2SetGeometryShader", {gs}).size(), 10u);
  // Word 7 is the number of output words. While it is 0 their packet is left out; 12 adds it, cut
  // to the ten registers that start at 185.
  put(gs + 28, {12});
  const Lines with_outputs = emitted("GX2SetGeometryShader", {gs});
  ASSERT_EQ(with_outputs.size(), 11u);
  EXPECT_EQ(with_outputs[8], "SET_CONTEXT_REG 185 0 0 0 0 0 0 0 0 0 0");
}

TEST_F(StateExports, DrawPackets) {
  // Base vertex 5 goes to constant 0 and base instance 7 to constant 1, both before the draw that
  // uses them. Constant 1 is set back to 0 afterwards, so that a later draw without a base
  // instance does not inherit 7.
  EXPECT_EQ(emitted("GX2DrawIndexedEx2", {4, 30, 4, 0x10400000, 5, 2, 7}),
            (Lines{"SET_CTL_CONST 0 5", "SET_CTL_CONST 1 7", "SET_CONFIG_REG 256 4", "INDEX_TYPE 4",
                   "NUM_INSTANCES 2", "DRAW_INDEX_2 FFFFFFFF 10400000 0 1E 0", "SET_CTL_CONST 1 0"}));
  EXPECT_EQ(emitted("GX2DrawEx", {4, 3, 0, 1}),
            (Lines{"SET_CTL_CONST 0 0", "SET_CONFIG_REG 256 4", "INDEX_TYPE 9", "NUM_INSTANCES 1", "DRAW_INDEX_AUTO 3 0"}));
  const u32 indices = alloc(16, 4);
  // Three big-endian 16-bit indices, 1, 2 and 3. The packet holds them in pairs with the earlier
  // index in the low half, so 1 and 2 give 20001. An odd count still fills a whole word, and the
  // halfword behind the last index, ABCD, goes along.
  put(indices, {0x00010002, 0x0003ABCD});
  const Lines immd = emitted("GX2DrawIndexedImmediateEx", {4, 3, 4, indices, 0, 1});
  ASSERT_EQ(immd.size(), 5u);
  EXPECT_EQ(immd[4], "DRAW_INDEX_IMMD 3 0 20001 ABCD0003");
  // With 32-bit indices, 0x3FFF index words and the two other payload words make 0x4001, one more
  // than the 14-bit count of a type 3 packet can express. The draw is dropped whole instead of
  // being split.
  const std::string out = logged([&] { EXPECT_EQ(emitted("GX2DrawIndexedImmediateEx", {4, 0x3FFF, 9, indices, 0, 1}), Lines{}); });
  EXPECT_NE(out.find("Draw exceeds maximum PM4 command size"), std::string::npos);
  const u32 dispatch = alloc(12, 4);
  // The dispatch is drawn as 4 * 2 * 1 = 8 points' worth of auto indices.
  put(dispatch, {4, 2, 1});
  EXPECT_EQ(emitted("GX2DispatchCompute", {dispatch}),
            (Lines{fmt::format("SET_RESOURCE 865 {:X} F 862000 1 ABCD1234 ABCD1234 C0000000", dispatch),
                   "SET_CONFIG_REG 256 1", "NUM_INSTANCES 1", "DRAW_INDEX_AUTO 8 0"}));
  // Buffer 2 goes to 8C0 + 2 * 7 = 8CE, and the stride is placed from bit 11: 12 << 11 = 6000.
  EXPECT_EQ(emitted("GX2SetAttribBuffer", {2, 0x100, 12, 0x10400000}),
            Lines{"SET_RESOURCE 8CE 10400000 FF 6000 0 0 0 C0000000"});

  const u32 so = alloc(32, 4);
  // Size and pointer in the first two words are zero, so the buffer is taken from the later words:
  // 4 * 0x40 = 0x100 bytes, sent as 0x40 dwords, at 0x10600000. The last word points to the saved
  // offset. Each stream-out buffer has four registers, which puts buffer 1 at 2B8.
  put(so, {0, 0, 16, 0, 4, 0x40, 0x10600000, 0x10601000});
  EXPECT_EQ(emitted("GX2SetStreamOutBuffer", {1, so}), (Lines{"SET_CONTEXT_REG 2B8 40", "SET_CONTEXT_REG 2BA 106000"}));
  EXPECT_EQ(emitted("GX2SetStreamOutBuffer", {4, so}), Lines{});
  EXPECT_EQ(emitted("GX2SetStreamOutContext", {1, so, 0}), Lines{"STRMOUT_BUFFER_UPDATE 104 0 0 10601000 0"});
  EXPECT_EQ(emitted("GX2SetStreamOutContext", {1, so, 2}), Lines{});
  EXPECT_EQ(emitted("GX2SaveStreamOutContext", {1, so}), Lines{"STRMOUT_BUFFER_UPDATE 107 10601000 0 0 0"});
  EXPECT_EQ(emitted("GX2SetStreamOutEnable", {3}), Lines{"SET_CONTEXT_REG 2AC 1"});
  // Turns stream-out off again, because the tests share the register state.
  gx2("GX2SetStreamOutEnable", {0});
}

TEST_F(StateExports, StreamOutContextRestoreLoadsTheSavedOffset) {
  const u32 so = alloc(32, 4), context = alloc(4, 4);
  put(so, {0x100, 0x10600000, 16, 0, 0, 0, 0, context});
  put(context, {0x44});
  // Mode 0 loads the offset from guest memory, and mode 1 below starts from zero. Both take effect
  // when the processor handles the packet, hence a run_gpu after each. Buffer 2's register is 2 *
  // 4 = 8 past the first one.
  gx2("GX2SetStreamOutContext", {2, so, 0});
  run_gpu();
  EXPECT_EQ(reg(0xA2B7 + 8), 0x44u);
  gx2("GX2SetStreamOutContext", {2, so, 1});
  run_gpu();
  EXPECT_EQ(reg(0xA2B7 + 8), 0u);
}

TEST_F(StateExports, ColorAndDepthBufferWords) {
  struct InfoCase {
    u32 format, aa, expected;
  };
  // The low six bits of the format land at bit 2, and the hundreds digit picks the number type at
  // bit 12: 0x81A gives 7 and 0x11A gives 4. The other bits depend on the format and on
  // multisampling.
  const InfoCase info[] = {
      {0x81A, 0, 0x1A << 2 | 7 << 12 | 1u << 25 | 1u << 27},
      {0x11A, 0, 0x1A << 2 | 4 << 12 | 1u << 22},
      {0x01A, 1, 0x1A << 2 | 1u << 19 | 1u << 20 | 1u << 27},
      {0x011, 0, 0x11 << 2 | 1u << 22},
      {0x01B, 0, 0x1B << 2 | 2u << 16 | 1u << 20 | 1u << 27},
  };
  for (const InfoCase& c : info) EXPECT_EQ(GX2::ColorBufferInfoWord(c.format, 0, c.aa), c.expected) << c.format;
  // An 8 by 8 surface is a single tile. Its counts are stored less one, so the whole word is 0.
  EXPECT_EQ(GX2::SurfaceSizeWord(8, 8), 0u);

  const u32 cb = alloc(sizeof(GX2::GX2ColorBuffer), 4);
  auto* b = mem::guest_ptr<GX2::GX2ColorBuffer>(cb);
  std::memset(b, 0, sizeof(*b));
  b->surface.dim = 1u, b->surface.width = 64u, b->surface.height = 64u, b->surface.depth = 1u;
  b->surface.format = 0x1Au, b->surface.tileMode = 4u, b->surface.numLevels = 3u;
  b->surface.imagePtr = 0x10800000u, b->surface.mipPtr = 0x10900000u;
  // The view of level 2 takes its offset from entry 1. The expected address is 0x10900000 + 0x1000
  // with the swizzle's 0x0500 XORed in, 0x10901500; the 3 higher up in the swizzle stays out of
  // it.
  b->surface.mipOffset[1] = 0x1000u, b->surface.swizzle = 0x00030500u;
  b->viewMip = 2u, b->viewSliceCount = 1u;
  gx2("GX2InitColorBufferRegs", {cb});
  const Lines lines = emitted("GX2SetColorBuffer", {cb, 1});
  ASSERT_EQ(lines.size(), 4u);
  // Target 1 adds one to each register number: 11 is 10 + 1, and 29 is 28 + 1.
  EXPECT_EQ(lines[0], fmt::format("SET_CONTEXT_REG 11 {:X}", (0x10900000u + 0x1000) ^ 0x0500));
  EXPECT_EQ(lines[3], fmt::format("SET_CONTEXT_REG 29 {:X}", b->regs[1].value()));

  const u32 db = alloc(sizeof(GX2::GX2DepthBuffer), 4);
  auto* d = mem::guest_ptr<GX2::GX2DepthBuffer>(db);
  std::memset(d, 0, sizeof(*d));
  d->surface.dim = 1u, d->surface.width = 8u, d->surface.height = 8u, d->surface.depth = 1u;
  d->surface.format = 0x81Cu, d->surface.tileMode = 2u, d->surface.use = 4u, d->surface.imagePtr = 0x10A00000u;
  d->viewSliceCount = 1u;
  gx2("GX2InitDepthBufferRegs", {db});
  // The depth surface address goes out in units of 256 bytes, 0x10A00000 as 10A000.
  EXPECT_EQ(emitted("GX2SetDepthBuffer", {db}),
            (Lines{fmt::format("SET_CONTEXT_REG 0 {:X}", d->regs[0].value()), "SET_CONTEXT_REG 3 0 10007 10A000",
                   "SET_CONTEXT_REG 1 0"}));
}

TEST_F(StateExports, TextureAndSamplerWords) {
  const u32 tex = alloc(sizeof(GX2::GX2Texture), 4);
  auto* t = mem::guest_ptr<GX2::GX2Texture>(tex);
  std::memset(t, 0, sizeof(*t));
  t->surface.dim = 3u, t->surface.width = 16u, t->surface.height = 16u, t->surface.depth = 12u;
  t->surface.format = 0x31u, t->surface.pitch = 64u, t->surface.aa = 2u, t->firstViewMip = 2u;
  t->compSel = 0x00010203u, t->surface.imagePtr = 0x10800000u;
  gx2("GX2InitTextureRegs", {tex});
  // The view was left with zero levels by the memset, and Init raises that to 1 in the guest
  // structure itself.
  EXPECT_EQ(t->viewMipCount.value(), 1u);
  // The record keeps the computed words without the addresses, so entries 2 and 3 are resource
  // words 4 and 5.
  const u32 w0 = t->regs[0].value(), w1 = t->regs[1].value(), w4 = t->regs[2].value(), w5 = t->regs[3].value();
  // A compressed block is 4 texels wide: 64 * 4 = 256 texels, in units of 8 less one, is 31.
  EXPECT_EQ((w0 >> 8) & 0x7FF, 31u);  // BC pitch 64 blocks
  EXPECT_EQ(w0 >> 19, 15u);
  // Depth 12 counts cube faces: 12 / 6 = 2 cubes, stored less one.
  EXPECT_EQ((w1 >> 13) & 0x1FFF, 1u);  // two cubes
  EXPECT_EQ(w5 & 0xF, 2u);             // multisampled
  EXPECT_NE(w5 & (1u << 30), 0u);
  EXPECT_EQ((w4 >> 16) & 0xFFF, 0u | 1 << 3 | 2 << 6 | 3 << 9);
  EXPECT_EQ(w4 >> 28, 2u);
  // Words 2 and 3 carry the image and mip addresses. The mip pointer is null here, and the image
  // address appears in both places.
  EXPECT_EQ(emitted("GX2SetComputeTexture", {tex, 1}),
            Lines{fmt::format("SET_RESOURCE 467 {:X} {:X} 108000 108000 {:X} {:X} 800000F0", w0, w1, w4, w5)});

  const u32 sampler = alloc(12, 4);
  gx2("GX2InitSampler", {sampler, 2, 1});
  EXPECT_EQ(word(sampler), 2u | 2 << 3 | 2 << 6 | 1 << 9 | 1 << 12 | 0x2028000);
  // LODs have six fraction bits and are clamped to their fields: -1 becomes 0, 20 * 64 = 1280
  // becomes 1023, and the bias -40 * 64 stops at -2048, which is 0x800 in twelve bits.
  gx2("GX2InitSamplerLOD", {sampler}, {-1.0f, 20.0f, -40.0f});
  EXPECT_EQ(word(sampler + 4), 0u | 1023u << 10 | 0x800u << 20);
  // With an anisotropy ratio set, the filters move up by 4 to their anisotropic forms: 1 becomes 5
  // and 0 becomes 4.
  gx2("GX2InitSamplerXYFilter", {sampler, 1, 0, 3});
  EXPECT_EQ((word(sampler) >> 9) & 0x3F, 5u | 4 << 3);
  EXPECT_EQ((word(sampler) >> 19) & 7, 3u);
  // A sampler takes three words and the vertex ones start at 0x36, so number 2 is at 0x36 + 6 =
  // 3C.
  EXPECT_EQ(emitted("GX2SetVertexSampler", {sampler, 2}).at(0).rfind("SET_SAMPLER 3C ", 0), 0u);
  EXPECT_EQ(emitted("GX2SetPixelSamplerBorderColor", {1}, {1, 0, 0, 1}),
            Lines{fmt::format("SET_CONFIG_REG 904 {} 0 0 {}", fb(1), fb(1))});
}

TEST_F(StateExports, DisplayLists) {
  const u32 list = alloc(0x200);
  gx2("GX2BeginDisplayList", {list, 0x200});
  EXPECT_EQ(gx2("GX2GetDisplayListWriteStatus"), 1u);
  const u32 outs = alloc(8, 4);
  EXPECT_EQ(gx2("GX2GetCurrentDisplayList", {outs, outs + 4}), 1u);
  EXPECT_EQ(word(outs), list);
  EXPECT_EQ(word(outs + 4), 0x200u);
  for (u32 i = 0; i < 4; ++i) gx2("GX2SetPrimitiveRestartIndex", {i});
  gx2("GX2SetAlphaTest", {0, 1}, {0.0f});
  // Four restart-index packets of 3 words and two alpha-test packets of 3 make 18. The returned
  // size is in bytes and includes the padding, which is what a later call of the list needs.
  EXPECT_EQ(gx2("GX2EndDisplayList", {list}), 96u);  // 18 words padded to 24
  EXPECT_EQ(gx2("GX2GetDisplayListWriteStatus"), 0u);
  // Marker values: with no list open the call returns 0 and must leave its outputs untouched.
  put(outs, {0xAAAA, 0xBBBB});
  EXPECT_EQ(gx2("GX2GetCurrentDisplayList", {outs, outs + 4}), 0u);
  EXPECT_EQ(word(outs), 0xAAAAu);
  EXPECT_EQ(emitted("GX2CallDisplayList", {list, 96}), Lines{fmt::format("INDIRECT_BUFFER {:X} 0 18", list)});
  // Sizes are in bytes. Three bytes hold no whole word, so nothing is copied, while 12 bytes are
  // exactly the first packet.
  EXPECT_EQ(emitted("GX2CopyDisplayList", {list, 3}), Lines{});
  EXPECT_EQ(emitted("GX2CopyDisplayList", {list, 12}), Lines{"SET_CONTEXT_REG 103 0"});
  EXPECT_EQ(emitted("GX2CallDisplayList", {0x7FFFFF00, 0x1000}), Lines{});

  // The flushes above sent the list to the GPU, which may still be reading it: like a game,
  // wait for it to finish before rewriting the list.
  run_gpu();
  const u32 object = alloc(320, 4);
  std::memset(mem::host_ptr(object), 0, 320);
  put(object + 304, {0x12345600});
  // Offset 12 is the second packet, and its value is the third word, hence + 8. The patch replaces
  // the value 1 there with the object's program address shifted right by 8.
  gx2("GX2PatchDisplayList", {list, 2, 12, object});
  EXPECT_EQ(word(list + 12 + 8), 0x123456u);
  gx2("GX2CallDisplayList", {list, 96});
  run_gpu();
  // The list writes this register four times, so the fourth packet's 3 remains and the patched
  // value is overwritten on the way.
  EXPECT_EQ(reg(0xA103), 3u);
  EXPECT_EQ(reg(0xA104), 1u);
  // Straight into the ring, after what the command buffer holds.
  gx2("GX2SetPrimitiveRestartIndex", {9});
  gx2("GX2DirectCallDisplayList", {list, 96});
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
  // The 9 was queued before the list, so the list's 3 must win. A 9 here would mean that the
  // direct call overtook the command buffer.
  EXPECT_EQ(reg(0xA103), 3u);
  EXPECT_EQ(emitted("GX2DirectCallDisplayList", {0x7FFFFF00, 96}), Lines{});
}

// Each draw writes exactly the words it reserves, so a display list of that size holds the
// whole draw, down to the base-instance reset that closes the indexed draw with a base instance.
TEST_F(StateExports, EachDrawWritesTheWordsItReserves) {
  struct Case {
    const char* name;
    std::vector<u32> args;
    u32 words;
    Lines packets;
  };
  // The word counts add a header to each payload: the first draw is 3 + 3 + 3 + 2 + 2 + 6 + 3 =
  // 22. The second lacks the two base-instance packets, which leaves 16.
  const Case cases[] = {
      {"GX2DrawIndexedEx2", {4, 30, 4, 0x10400000, 5, 2, 7}, 22,
       {"SET_CTL_CONST 0 5", "SET_CTL_CONST 1 7", "SET_CONFIG_REG 256 4", "INDEX_TYPE 4", "NUM_INSTANCES 2",
        "DRAW_INDEX_2 FFFFFFFF 10400000 0 1E 0", "SET_CTL_CONST 1 0"}},
      {"GX2DrawIndexedEx", {4, 30, 4, 0x10400000, 5, 2}, 16,
       {"SET_CTL_CONST 0 5", "SET_CONFIG_REG 256 4", "INDEX_TYPE 4", "NUM_INSTANCES 2",
        "DRAW_INDEX_2 FFFFFFFF 10400000 0 1E 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for the end's padding to eight words, which is not the draw's.
    const u32 capacity = (c.words + 7) & ~7u;
    // 22 words round up to a list of 24, while 16 stays 16, so in the second case a single extra
    // word would already overflow.
    const u32 list = alloc(capacity * 4);
    u32 written = 0;
    const std::string out = logged([&] {
      gx2("GX2BeginDisplayList", {list, capacity * 4});
      call(c.name, c.args);
      const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
      // Measured before GX2EndDisplayList, whose padding would otherwise count as the draw's
      // words.
      written = static_cast<u32>(b.writePtr - b.start);
      gx2("GX2EndDisplayList", {list});
    });
    EXPECT_EQ(out.find("command buffer overflow"), std::string::npos) << out;
    EXPECT_EQ(written, c.words);
    EXPECT_EQ(ks::test::disassemble_guest(list, c.words), c.packets);
  }
}

TEST_F(StateExports, ContextStates) {
  // A null state turns loading and shadowing off and loads nothing.
  EXPECT_EQ(emitted("GX2SetContextState", {0}), Lines{"CONTEXT_CONTROL 80000000 80000000"});
  const u32 a = alloc(0xA100), b = alloc(0xA100);
  gx2("GX2SetupContextStateEx", {a, 1});
  gx2("GX2SetupContextStateEx", {b, 0});
  EXPECT_EQ(word(a + 0x9800), 1u);
  const u32 size = word(a + 0x9804);
  EXPECT_EQ(size, 176u * 4);  // 171 load words padded to 176
  const u32 outs = alloc(8, 4);
  gx2("GX2GetContextStateDisplayList", {a, outs, outs + 4});
  // The state carries its own display list at 0x9E00, with the byte size at 0x9804. Setting the
  // state calls that list: 176 words, B0 in the packet.
  EXPECT_EQ(word(outs), a + 0x9E00);
  EXPECT_EQ(word(outs + 4), size);
  EXPECT_EQ(emitted("GX2SetContextState", {a}),
            (Lines{"CONTEXT_CONTROL 80000077 80000077", fmt::format("INDIRECT_BUFFER {:X} 0 B0", a + 0x9E00)}));
  // A state without a display list gets the load packets inline.
  const u32 c = alloc(0xA100);
  // An all-zero state has a list size of 0, which selects the inline path: the control packet
  // followed by seven load packets.
  std::memset(mem::host_ptr(c), 0, 0xA100);
  const Lines inline_loads = emitted("GX2SetContextState", {c});
  ASSERT_EQ(inline_loads.size(), 8u);
  EXPECT_EQ(inline_loads[6].rfind(fmt::format("LOAD_RESOURCE {:X} 0 0 70 380 70", c + 0x5E00), 0), 0u);
  EXPECT_NE(inline_loads[6].find("250 70"), std::string::npos);

  // The default state written after the loads lands in the fresh state's shadow: the
  // context area is packed range after range, CB_TARGET_MASK (0x8E) is its 118th word.
  run_gpu();
  EXPECT_EQ(word(b + 0x2C00 + 4 * (2 + 3 + 4 + 56 + 52)), 0xFFFFFFFFu);
  const std::string unsupported = logged([&] { gx2("GX2PatchDisplayList", {a + 0x9E00, 6, 0, a}); });
  EXPECT_NE(unsupported.find("GX2PatchDisplayList(): unsupported patchType 6"), std::string::npos);

  // A pixel uniform block set under A survives a switch to B and back.
  gx2("GX2SetContextState", {a});
  gx2("GX2SetPixelUniformBlock", {3, 0x100, 0x10444400});
  gx2("GX2SetContextState", {b});
  gx2("GX2SetPixelUniformBlock", {3, 0x200, 0x10555500});
  run_gpu();
  EXPECT_EQ(reg(0xE250 + 21), 0x10555500u);
  gx2("GX2SetContextState", {a});
  run_gpu();
  EXPECT_EQ(reg(0xE250 + 21), 0x10444400u);
  // The second resource word is the size less one, 0x100 - 1, which shows that the whole resource
  // came back and not just its address.
  EXPECT_EQ(reg(0xE250 + 22), 0xFFu);
  // Leaves no context state set, so register writes of later tests do not go into A's memory.
  gx2("GX2SetContextState", {0});
  run_gpu();
}
}  // namespace

namespace {
// Binds shaders, a vertex buffer, a texture and indices as a game would, then compares the draw
// that reaches the recording renderer with the arguments of the call.
TEST_F(StateExports, ABoundDrawReachesTheRendererWithConvertedIndices) {
  // Fetch shader: two attributes from buffer 0, stride 16.
  const u32 fs = alloc(32, 4), program = alloc(64), attribs = alloc(64, 4);
  put(attribs, {0, 0, 0, 0xD, 0, 0, 0x00010203, 3});
  // The second attribute starts at byte 12 and is 4 bytes long, so a vertex ends at byte 16, the
  // same as the stride. The maxEnd check at the end rests on this.
  put(attribs + 32, {1, 0, 12, 0xA, 0, 0, 0x00010203, 3});
  gx2("GX2InitFetchShaderEx", {fs, program, 2, attribs, 0, 0});
  gx2("GX2SetFetchShader", {fs});
  const u32 vs = alloc(77 * 4, 4), ps = alloc(58 * 4, 4);
  std::memset(mem::host_ptr(vs), 0, 77 * 4);
  std::memset(mem::host_ptr(ps), 0, 58 * 4);
  // Program size and address: words 52 and 53 in the vertex record, 41 and 42 in the pixel record.
  // The address registers checked below hold them shifted right by 8.
  put(vs + 52 * 4, {0x100, 0x10480000});
  put(ps + 41 * 4, {0x80, 0x10490000});
  gx2("GX2SetVertexShader", {vs});
  gx2("GX2SetPixelShader", {ps});
  const u32 vertices = alloc(0x100);
  gx2("GX2SetAttribBuffer", {0, 0x100, 16, vertices});
  const u32 tex = alloc(sizeof(GX2::GX2Texture), 4);
  auto* t = mem::guest_ptr<GX2::GX2Texture>(tex);
  std::memset(t, 0, sizeof(*t));
  t->surface.dim = 1u, t->surface.width = 4u, t->surface.height = 4u, t->surface.format = 0x1Au;
  t->surface.pitch = 4u, t->surface.imagePtr = 0x10800000u;
  gx2("GX2InitTextureRegs", {tex});
  gx2("GX2SetPixelTexture", {tex, 0});
  const u32 indices = alloc(16, 4);
  put(indices, {0x00020000, 0x00010003});  // 2, 0, 1, 3 big-endian
  run_gpu();
  // Cleared after the GPU has finished the bindings, so the log holds this draw alone and is not
  // being written to meanwhile.
  g_recorder.clear();
  gx2("GX2DrawIndexedEx", {4, 4, 4, indices, 5, 3});
  run_gpu();
  ASSERT_EQ(g_recorder.draws.size(), 1u);
  const auto& d = g_recorder.draws[0];
  EXPECT_EQ(d.baseVertex, 5u);
  EXPECT_EQ(d.instanceCount, 3u);
  EXPECT_EQ(d.count, 4u);
  EXPECT_EQ(d.indexAddress, indices);
  EXPECT_EQ(d.indexType, 4u);
  EXPECT_EQ(d.primitiveMode, 4u);
  // The big-endian 16-bit indices arrive as host-order 32-bit values. The base vertex is passed
  // separately and is not added to them, so maxIndex is 3 and not 8.
  EXPECT_EQ(d.indices, (std::vector<u32>{2, 0, 1, 3}));
  EXPECT_EQ(d.maxIndex, 3u);
  const std::vector<std::string> lines = g_recorder.log_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Draw", 0) == 0; }), 1);
  EXPECT_EQ(lines.front(), "Begin");
  EXPECT_EQ(lines.back(), "End");
  // What the draw's registers describe.
  EXPECT_EQ(reg(0xE000 + 2), 0x108000u);
  EXPECT_EQ(reg(0xA216), 0x104800u);
  EXPECT_EQ(reg(0xA210), 0x104900u);
  const LatteVertexFetch* f = LatteVertexFetch_FindByGPUState();
  ASSERT_EQ(f->mainGroups.size(), 1u);
  EXPECT_EQ(f->mainGroups[0].attributeCount, 2);
  // The stride is read from the vertex buffer's resource registers, so it comes from
  // GX2SetAttribBuffer and not from the fetch shader.
  EXPECT_EQ(LatteVertexFetchGroup_GetStride(f->mainGroups[0], g_latte_registers.registers.data()), 16u);
  EXPECT_EQ(f->mainGroups[0].maxEnd, 16u);
}

TEST_F(StateExports, AttributeBindsInsideTheTraceRangeAreLoggedSixTimesAtMost) {
  std::string out = logged([] {
    // Eight binds at 0x10000000 to 0x10000700, all inside the range set in SetUpTestSuite, of
    // which six may be logged. The bind after the loop uses the address where the range ends.
    for (u32 i = 0; i < 8; ++i) gx2("GX2SetAttribBuffer", {0, 16, 16, 0x10000000 + 0x100 * i});
    gx2("GX2SetAttribBuffer", {0, 16, 16, 0x10100000});
  });
  size_t n = 0;
  // Searching on from p + 1 counts every occurrence, even several on one line.
  for (size_t p = out.find("attrib buffer"); p != std::string::npos; p = out.find("attrib buffer", p + 1)) ++n;
  EXPECT_EQ(n, 6u) << out;
  EXPECT_EQ(out.find("attrib buffer 10100000"), std::string::npos);
  EXPECT_NE(out.find("attrib buffer 10000000"), std::string::npos);
}
}  // namespace
