// Draws through the command processor into the renderer: what continues or ends a draw
// sequence, the change masks the renderer is told, and the draw arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "../gx2/pm4_builder.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "latte/command_processor.h"
#include "latte/draw_sequence_registers.h"
#include "latte/draw_stats.h"
#include "latte/gpu_registers.h"
#include "latte/index_conversion.h"
#include "recording_renderer.h"

namespace {
namespace op = LattePM4Opcodes;
using ks::test::Pm4Builder;
namespace mem = ks::mem;
using Lines = std::vector<std::string>;

// The nested buffer has its own area, because sequence_of stores the outer stream at kBuffer just
// before running it.
constexpr u32 kBuffer = 0x20000000, kNested = 0x20080000, kData = 0x20100000;

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

// Runs streams as guest command buffers and reduces the renderer's log to the lines that show
// where sequences begin and end. In a Draw line the first number is the base vertex, the fourth
// the index count, the fifth the index address in hex and the sixth the index type; "first" marks
// the draw that opens a sequence.
class DrawSequence : public ::testing::Test {
 protected:
  // Guest memory at kData is not cleared here, so a test that checks index values must store its
  // own. Index conversions are invalidated at both ends of a test because tests reuse the same
  // address with different contents.
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    LatteIndexConv_InvalidateAll();
    g_renderer = &renderer;
    reg(0x2256) = 4;  // triangle list
  }
  void TearDown() override {
    LatteIndexConv_InvalidateAll();
    g_renderer = nullptr;
  }
  // Begin, Draw and End lines only.
  Lines sequence_of(const Pm4Builder& b) {
    // Dropping the earlier log first means that both the returned lines and renderer.draws, which
    // callers inspect afterwards, belong to this stream alone.
    renderer.clear();
    LatteCommands_ProcessCommandBuffer(b.store_be(kBuffer), b.size());
    Lines out;
    // rfind with position 0 matches only at the start of the line, so it acts as a prefix test.
    for (const std::string& l : renderer.log_lines())
      if (l == "Begin" || l == "End" || l.rfind("Draw", 0) == 0) out.push_back(l);
    return out;
  }
  ks::test::RecordingRenderer renderer;
};

// Only indexed draws continue a sequence.
Pm4Builder draw(Pm4Builder b, u32 count = 3) { return b.packet(op::DRAW_INDEX_2, {~0u, kData, 0, count, 0}); }
// Like draw, this takes the builder by value and returns the extended copy. Callers nest the calls
// or assign the result back; a discarded result would lose the packet.
Pm4Builder draw_auto(Pm4Builder b, u32 count = 3) { return b.packet(op::DRAW_INDEX_AUTO, {count, 0}); }

TEST_F(DrawSequence, WhatContinuesOrEndsASequence) {
  // Starting values that the cases below either repeat or change. Writing 0x43F to 0xA206 again is
  // no change, while 0x300 is. The constant at 0xC010 goes from 7 to 8 and the vertex buffer word
  // at 0xE8C0 from 0x100 to 0x200; both are real changes that still let the sequence continue.
  reg(0xA206) = 0x43F;
  reg(0xC010) = 7;
  reg(0xE8C0) = 0x100;
  reg(0xE000) = 0x200;
  const Lines one_sequence = {"Begin", "Draw 0 0 1 3 20100000 0 first", "Draw 0 0 1 3 20100000 0", "End"};
  const Lines two_sequences = {"Begin", "Draw 0 0 1 3 20100000 0 first", "End", "Begin", "Draw 0 0 1 3 20100000 0 first",
                               "End"};
  struct Case {
    const char* what;
    // Packets placed between two identical indexed draws.
    Pm4Builder between;
    Lines expected;
  } cases[] = {
      {"nothing", Pm4Builder(), one_sequence},
      {"filler", Pm4Builder().filler().filler(), one_sequence},
      {"unchanged context register", Pm4Builder().set_context_reg(0x206, {0x43F}), one_sequence},
      {"changed context register", Pm4Builder().set_context_reg(0x206, {0x300}), two_sequences},
      {"changed sampler", Pm4Builder().packet(op::SET_SAMPLER, {0, 1, 2, 3}), two_sequences},
      {"constants", Pm4Builder().packet(op::SET_ALU_CONST, {0x10, 8}), one_sequence},
      {"config and ctl registers",
       Pm4Builder().packet(op::SET_CONFIG_REG, {0x256, 4}).packet(op::SET_CTL_CONST, {0, 5}),
       {"Begin", "Draw 0 0 1 3 20100000 0 first", "Draw 5 0 1 3 20100000 0", "End"}},
      {"instances", Pm4Builder().packet(op::NUM_INSTANCES, {0}), one_sequence},
      {"index type", Pm4Builder().packet(op::INDEX_TYPE, {4}),
       {"Begin", "Draw 0 0 1 3 20100000 0 first", "Draw 0 0 1 3 20100000 4", "End"}},
      {"vertex buffer", Pm4Builder().packet(op::SET_RESOURCE, {0x8C0, 0x200, 0, 0, 0, 0, 0, 0}), one_sequence},
      {"pixel texture", Pm4Builder().packet(op::SET_RESOURCE, {0x0, 0x300, 0, 0, 0, 0, 0, 0}), two_sequences},
      {"unchanged pixel texture", Pm4Builder().packet(op::SET_RESOURCE, {0x0, 0x200, 0, 0, 0, 0, 0, 0}),
       one_sequence},
      {"other packet", Pm4Builder().packet(op::SURFACE_SYNC, {0, 0, 0, 4}), two_sequences},
  };
  for (Case& c : cases) {
    Pm4Builder b = draw(Pm4Builder());
    // The words are copied into the same builder so that both draws and the packets between them
    // run as one command buffer; the end of a buffer would end the sequence by itself.
    for (u32 w : c.between.words()) b.raw(w);
    b = draw(b);
    EXPECT_EQ(sequence_of(b), c.expected) << c.what;
    // Restore what the case changed.
    reg(0xA206) = 0x43F, reg(0xC010) = 7, reg(0xE8C0) = 0x100, reg(0xE000) = 0x200, reg(0xF3FC) = 0;
    // Left in place, the index type would show up as 4 instead of 0 in the Draw lines of the next
    // case.
    reg(0xF000) = 0, reg(0xF001) = 0, reg(0xF002) = 0, reg(0xA29F) = 0;
  }
  // A non-indexed draw starts a sequence of its own.
  EXPECT_EQ(sequence_of(draw_auto(draw(Pm4Builder()))),
            (Lines{"Begin", "Draw 0 0 1 3 20100000 0 first", "End", "Begin", "Draw 0 0 1 3 0 FFFF first", "End"}));
  // The other way round, the indexed draw joins the sequence that the non-indexed one opened: what
  // matters is the kind of the later draw.
  EXPECT_EQ(sequence_of(draw(draw_auto(Pm4Builder()))),
            (Lines{"Begin", "Draw 0 0 1 3 0 FFFF first", "Draw 0 0 1 3 20100000 0", "End"}));
}

// What a changed register does to a sequence, written from what the fast draw reads again
// per draw (the draw's arguments, the constants and buffers the flags and masks name) and
// keeps from the first draw (shaders and their recorded state, pipeline, descriptor sets,
// targets, viewport, scissor): one register of every row of the list, at both ends where a
// row's ends matter, written by every set packet that reaches it (offsets past a packet's own
// block included) between two draws. The same value never ends a sequence.
TEST_F(DrawSequence, EveryRegisterOfTheListEndsTheSequenceOrIsNamedToTheDraw) {
  using R = LatteSequenceRegister;
  // One register of the list with the effect that a changed value must have on the following draw.
  struct Expected {
    u32 reg;
    R action;
    // A buffer descriptor is seven words and a block holds sixteen, so the bit is (register -
    // block start) / 7. For 0xE8C0 + 7 * 9 + 2 that is 65 / 7 = 9, and the block's last word,
    // 0xE92F, gives 111 / 7 = 15.
    u32 slots;  // the buffer mask's bits a change sets
    const char* what;
  };
  // Neighbouring entries pin down the borders of a row: 0xE24F ends the sequence, 0xE250 and
  // 0xE2BF are the first and last words of the pixel uniform buffers, and 0xE2C0 ends it again.
  // Moving a border by one register would therefore fail a line here.
  const Expected expected[] = {
      {0x2000, R::Ends, 0, "first configuration register"},
      {0x2256, R::Ends, 0, "primitive type: topology, points switch, draw-state key"},
      {0x2300, R::Ends, 0, "constants from registers or buffers"},
      {0x2900, R::Ends, 0, "border colour: samplers"},
      {0x9FFF, R::Ends, 0, "past the configuration block"},
      {0xA000, R::Ends, 0, "first context register"},
      {0xA08E, R::Ends, 0, "colour mask: pipeline"},
      {0xA206, R::Ends, 0, "blend: pipeline"},
      {0xA216, R::Ends, 0, "vertex program address"},
      {0xBFFF, R::Ends, 0, "last context register"},
      {0xC000, R::PixelConstants, 0, "first pixel constant"},
      {0xC3FF, R::PixelConstants, 0, "last pixel constant"},
      {0xC400, R::VertexConstants, 0, "first vertex constant"},
      {0xC7FF, R::VertexConstants, 0, "last vertex constant"},
      {0xC800, R::Ends, 0, "first geometry constant: never uploaded by the fast draw"},
      {0xCBFF, R::Ends, 0, "last geometry constant"},
      {0xCC00, R::Ends, 0, "past the constants"},
      {0xDFFF, R::Ends, 0, "last before the resources"},
      {0xE000, R::Ends, 0, "pixel texture 0: descriptor sets"},
      {0xE07D, R::Ends, 0, "pixel texture 17's last word"},
      {0xE07E, R::Ends, 0, "pixel resources past the textures"},
      {0xE24F, R::Ends, 0, "last before the pixel uniform buffers"},
      {0xE250, R::PixelUniformBuffers, 1u << 0, "pixel uniform buffer 0"},
      {0xE2BF, R::PixelUniformBuffers, 1u << 15, "pixel uniform buffer 15's last word"},
      {0xE2C0, R::Ends, 0, "pixel resources past the uniform buffers"},
      {0xE380, R::Ends, 0, "pixel resources in the shaders' recorded state"},
      {0xE45F, R::Ends, 0, "last before the vertex textures"},
      {0xE460, R::Ends, 0, "vertex texture 0: descriptor sets"},
      {0xE4DD, R::Ends, 0, "vertex texture 17's last word"},
      {0xE4DE, R::Ends, 0, "vertex resources past the textures"},
      {0xE7DF, R::Ends, 0, "last before the vertex uniform buffers"},
      {0xE7E0, R::VertexUniformBuffers, 1u << 0, "vertex uniform buffer 0"},
      {0xE84F, R::VertexUniformBuffers, 1u << 15, "vertex uniform buffer 15's last word"},
      {0xE850, R::Ends, 0, "vertex resources past the uniform buffers"},
      {0xE8B9, R::Ends, 0, "vertex resources in the shaders' recorded state"},
      {0xE8BF, R::Ends, 0, "last before the vertex buffers"},
      {0xE8C0, R::VertexBuffers, 1u << 0, "vertex buffer 0"},
      {0xE8C0 + 7 * 9 + 2, R::VertexBuffers, 1u << 9, "vertex buffer 9's stride word"},
      {0xE92F, R::VertexBuffers, 1u << 15, "vertex buffer 15's last word"},
      {0xE930, R::Ends, 0, "geometry texture 0: descriptor sets"},
      {0xE9AD, R::Ends, 0, "geometry texture 17's last word"},
      {0xE9AE, R::Ends, 0, "geometry resources past the textures"},
      {0xECAF, R::Ends, 0, "last before the geometry uniform buffers"},
      {0xECB0, R::GeometryUniformBuffers, 1u << 0, "geometry uniform buffer 0"},
      {0xED1F, R::GeometryUniformBuffers, 1u << 15, "geometry uniform buffer 15's last word"},
      {0xED20, R::Ends, 0, "resources past the geometry uniform buffers"},
      {0xED89, R::Ends, 0, "resources in the shaders' recorded state"},
      {0xEFFF, R::Ends, 0, "last resource word"},
      {0xF000, R::Ends, 0, "first sampler: descriptor sets"},
      {0xF3FB, R::Ends, 0, "last sampler word"},
      {0xF3FC, R::DrawArgument, 0, "base vertex"},
      {0xF3FD, R::DrawArgument, 0, "first instance"},
      {0xF3FE, R::Ends, 0, "past the draw's arguments"},
      {0xF880, R::Ends, 0, "loop constant: recorded state"},
      {0xFFFF, R::Ends, 0, "last register"},
  };
  // A row added to the list gets a line here.
  for (const LatteSequenceRegisterRow& row : kLatteSequenceRegisters)
    EXPECT_TRUE(std::any_of(std::begin(expected), std::end(expected),
                            [&](const Expected& e) { return e.reg >= row.first && e.reg <= row.last; }))
        << row.what;
  struct Packet {
    u32 opcode, base;
  };
  // SET_CONTEXT_REG_ALT shares its base with SET_CONTEXT_REG but is another opcode, so both are
  // run.
  const Packet packets[] = {{op::SET_CONFIG_REG, op::CONFIG_REG_BASE}, {op::SET_CONTEXT_REG, op::CONTEXT_REG_BASE},
                            {op::SET_CONTEXT_REG_ALT, op::CONTEXT_REG_BASE}, {op::SET_ALU_CONST, op::ALU_CONST_BASE},
                            {op::SET_RESOURCE, op::RESOURCE_BASE},         {op::SET_SAMPLER, op::SAMPLER_BASE},
                            {op::SET_CTL_CONST, op::CTL_CONST_BASE}};
  for (const Expected& e : expected)
    for (const Packet& p : packets) {
      // Offsets are unsigned, so a packet reaches only registers at or above its base. With larger
      // offsets it also goes past its own bank: SET_CONFIG_REG reaches 0xE8C0 with offset 0xC8C0.
      if (e.reg < p.base) continue;
      for (const bool changed : {true, false}) {
        SCOPED_TRACE(testing::Message() << e.what << ": register 0x" << std::hex << e.reg << " by "
                                        << ks::test::opcode_name(p.opcode) << (changed ? ", changed" : ", unchanged"));
        // The order matters for the entry 0x2256 itself: its starting value 0x1234 has to replace
        // the 4 written just before, or the "unchanged" run would be a change.
        LatteGpuRegisters_Clear();
        reg(0x2256) = 4;
        reg(e.reg) = 0x1234;
        const Lines lines =
            sequence_of(draw(draw(Pm4Builder()).packet(p.opcode, {e.reg - p.base, changed ? 0x5678u : 0x1234u})));
        // Guards the checks that follow: if the packet had not reached the register, a missing
        // effect would say nothing about the list.
        ASSERT_EQ(reg(e.reg), changed ? 0x5678u : 0x1234u);
        const bool ends = changed && e.action == R::Ends;
        // Two sequences log Begin, Draw and End twice, six lines; one sequence logs Begin, two
        // Draws and End, four lines.
        ASSERT_EQ(lines.size(), ends ? 6u : 4u);
        ASSERT_EQ(renderer.draws.size(), 2u);
        // The second draw is the one that learns about the packet between the two.
        const LatteDrawSequenceState& s = renderer.draws[1].state;
        EXPECT_EQ(s.firstDraw, ends ? 1 : 0);
        // Expected mask for one kind of buffer: the entry's bits if its value changed and belongs
        // to that kind, otherwise 0. When the change ends the sequence every mask is 0, since the
        // new first draw is given no changes.
        const auto slots = [&](R buffers) { return changed && e.action == buffers ? e.slots : 0u; };
        EXPECT_EQ(s.pixelConstantsChanged, changed && e.action == R::PixelConstants);
        EXPECT_EQ(s.vertexConstantsChanged, changed && e.action == R::VertexConstants);
        EXPECT_EQ(s.changedVertexBuffers, slots(R::VertexBuffers));
        EXPECT_EQ(s.changedVertexUniformBuffers, slots(R::VertexUniformBuffers));
        EXPECT_EQ(s.changedPixelUniformBuffers, slots(R::PixelUniformBuffers));
        EXPECT_EQ(s.changedGeometryUniformBuffers, slots(R::GeometryUniformBuffers));
      }
    }
}

// One packet over several rows: each changed register counts, not the packet's first one.
TEST_F(DrawSequence, APacketOverSeveralRowsActsForEveryChangedRegister) {
  // The renderer sees the same lines as for two plain draws; what the packet changed shows only in
  // the state passed with the second draw.
  const Lines one_sequence = {"Begin", "Draw 0 0 1 3 20100000 0 first", "Draw 0 0 1 3 20100000 0", "End"};
  // Vertex buffers 0 and 1, only buffer 1 changed.
  std::vector<u32> buffers = {0x8C0};
  // Fourteen values cover two descriptors of seven words. Value 7 is the first word of buffer 1;
  // the zeros repeat what the registers already hold, so bit 0 must stay clear.
  for (u32 i = 0; i < 14; ++i) buffers.push_back(i == 7 ? 0x300u : 0u);
  EXPECT_EQ(sequence_of(draw(draw(Pm4Builder()).packet(op::SET_RESOURCE, buffers))), one_sequence);
  EXPECT_EQ(renderer.draws[1].state.changedVertexBuffers, 1u << 1);
  // Constants across the pixel and vertex blocks.
  reg(0xC3FF) = reg(0xC400) = 0;
  // Offset 0x3FF is 0xC3FF, the last pixel constant, and the second value falls into 0xC400, the
  // first vertex constant. Both go from 0 to 1, so both flags are due.
  EXPECT_EQ(sequence_of(draw(draw(Pm4Builder()).packet(op::SET_ALU_CONST, {0x3FF, 1, 1}))), one_sequence);
  EXPECT_TRUE(renderer.draws[1].state.pixelConstantsChanged);
  EXPECT_TRUE(renderer.draws[1].state.vertexConstantsChanged);
  // A vertex buffer's packet that runs on into the geometry textures.
  std::vector<u32> into_textures = {0x92F, 0, 0x400};
  const Lines two_sequences = {"Begin", "Draw 0 0 1 3 20100000 0 first", "End", "Begin", "Draw 0 0 1 3 20100000 0 first",
                               "End"};
  // The packet's first value goes to 0xE92F and leaves it at 0. The second puts 0x400 into 0xE930,
  // the first geometry texture word, and that change alone ends the sequence.
  EXPECT_EQ(sequence_of(draw(draw(Pm4Builder()).packet(op::SET_RESOURCE, into_textures))), two_sequences);
}

TEST_F(DrawSequence, TheRendererIsToldWhatChanged) {
  // The counters are running totals, so the test compares differences from this snapshot.
  const LatteDrawStats before = LatteDrawStats_Current();
  // The stream holds four draws: changes of several kinds before the second, one vertex constant
  // before the third and nothing before the fourth.
  Pm4Builder b = draw(Pm4Builder());
  // All seven words of a descriptor change, yet they add up to a single bit. The offset 0x8C0 + 21
  // selects slot 3.
  b.packet(op::SET_RESOURCE, {0x8C0 + 7 * 3, 1, 2, 3, 4, 5, 6, 7});  // vertex buffer 3
  b.packet(op::SET_RESOURCE, {0x7E0 + 7 * 2, 1, 2, 3, 4, 5, 6, 7});  // vertex uniform block 2
  b.packet(op::SET_RESOURCE, {0x250 + 7 * 5, 1, 2, 3, 4, 5, 6, 7});  // pixel uniform block 5
  b.packet(op::SET_RESOURCE, {0xCB0 + 7 * 1, 1, 2, 3, 4, 5, 6, 7});  // geometry uniform block 1
  b.packet(op::SET_ALU_CONST, {0x10, 1});                               // pixel constants
  b = draw(b);
  b.packet(op::SET_ALU_CONST, {0x400, 1});  // vertex constants
  b = draw(b);
  b = draw(b);
  // Begin, four Draws and End: none of these changes splits the sequence.
  EXPECT_EQ(sequence_of(b).size(), 6u);
  ASSERT_EQ(renderer.draws.size(), 4u);
  const LatteDrawSequenceState& s1 = renderer.draws[1].state;
  EXPECT_EQ(s1.changedVertexBuffers, 1u << 3);
  EXPECT_EQ(s1.changedVertexUniformBuffers, 1u << 2);
  EXPECT_EQ(s1.changedPixelUniformBuffers, 1u << 5);
  EXPECT_EQ(s1.changedGeometryUniformBuffers, 1u << 1);
  EXPECT_TRUE(s1.pixelConstantsChanged);
  EXPECT_FALSE(s1.vertexConstantsChanged);
  EXPECT_TRUE(renderer.draws[2].state.vertexConstantsChanged);
  // The change masks cover only the packets since the previous draw; the buffer change reported to
  // the second draw must not be reported again.
  EXPECT_EQ(renderer.draws[2].state.changedVertexBuffers, 0u);
  EXPECT_FALSE(renderer.draws[3].state.vertexConstantsChanged);
  EXPECT_EQ(LatteDrawStats_Current().drawCalls - before.drawCalls, 4u);
  // The first of the four draws opens the sequence and is counted as a draw but not as a fast one.
  EXPECT_EQ(LatteDrawStats_Current().fastDrawCalls - before.fastDrawCalls, 3u);
}

TEST_F(DrawSequence, StreamOutMakesEveryDrawItsOwnSequence) {
  // Set directly instead of by a packet, so that nothing stands between the two draws that could
  // end the sequence for another reason.
  reg(0xA2AC) = 1;
  EXPECT_EQ(sequence_of(draw(draw(Pm4Builder()))),
            (Lines{"Begin", "Draw 0 0 1 3 20100000 0 first", "End", "Begin", "Draw 0 0 1 3 20100000 0 first", "End"}));
}

TEST_F(DrawSequence, ASequenceFollowsNestedBuffersAndEndsWithThem) {
  // The nested buffer writes 0 to a register that holds 0 when the stream runs, so the packet is
  // no change and the sequence may carry on through it.
  const Pm4Builder nested = draw(Pm4Builder().set_context_reg(0x206, {0}));
  nested.store_be(kNested);
  Pm4Builder b = draw(Pm4Builder());
  // The size is given in words, as INDIRECT_BUFFER expects.
  b.packet(op::INDIRECT_BUFFER, {kNested, 0, nested.size()});
  b = draw(b);
  // Building a stream executes nothing, so this is early enough: it only has to come before
  // sequence_of runs the buffers.
  reg(0xA206) = 0;
  // All three draws, before, inside and after the nested buffer, share one Begin and End.
  EXPECT_EQ(sequence_of(b), (Lines{"Begin", "Draw 0 0 1 3 20100000 0 first", "Draw 0 0 1 3 20100000 0",
                                   "Draw 0 0 1 3 20100000 0", "End"}));
  // A ring-level draw is a sequence of its own.
  renderer.clear();
  // A draw on the ring writes a line to stderr, which is captured here and checked below.
  testing::internal::CaptureStderr();
  const Pm4Builder ring = draw(Pm4Builder());
  LatteCommands_ProcessHostWords(ring.words().data(), ring.size());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[TopLevel] DrawIndex2"), std::string::npos);
  // Compared with the whole log instead of the filtered lines, so the renderer must have been told
  // nothing else.
  EXPECT_EQ(renderer.log_lines(), (Lines{"Begin", "Draw 0 0 1 3 20100000 0 first", "End"}));
}

TEST_F(DrawSequence, DrawArgumentsAndConvertedIndices) {
  const u16 be_indices[] = {0x0100, 0x0200, 0x0300, 0x0500};  // 1, 2, 3, 5 big-endian
  // Copied byte for byte. On a little-endian host 0x0100 is stored as the bytes 00 01, which reads
  // as 1 in big-endian order.
  std::memcpy(mem::host_ptr(kData), be_indices, sizeof(be_indices));
  Pm4Builder b;
  // Control constant 0 is the base vertex and 1 the first instance. They are written before the
  // draw, which picks them up together with the instance count.
  b.packet(op::SET_CTL_CONST, {0, 7}).packet(op::SET_CTL_CONST, {1, 2}).packet(op::NUM_INSTANCES, {4});
  b.packet(op::INDEX_TYPE, {4}).packet(op::DRAW_INDEX_2, {~0u, kData, 0, 4, 0});
  b.packet(op::DRAW_INDEX_2, {~0u, 0, 0, 4, 0});  // no index data: nothing drawn
  // Run for its effect on renderer.draws; the returned lines are not needed.
  sequence_of(b);
  // The second packet has index address 0 and must not reach the renderer.
  ASSERT_EQ(renderer.draws.size(), 1u);
  const auto& d = renderer.draws[0];
  EXPECT_EQ(d.baseVertex, 7u);
  EXPECT_EQ(d.baseInstance, 2u);
  EXPECT_EQ(d.instanceCount, 4u);
  EXPECT_EQ(d.indexAddress, kData);
  EXPECT_EQ(d.indexType, 4u);
  // The indices arrive converted to host order and widened to 32 bits.
  EXPECT_EQ(d.indices, (std::vector<u32>{1, 2, 3, 5}));
  // The largest converted index, not the index count, which is 4.
  EXPECT_EQ(d.maxIndex, 5u);
}

TEST_F(DrawSequence, ImmediateDrawsOfAllFourIndexTypes) {
  struct Case {
    // Types 4 and 0 hold 16-bit indices and types 9 and 1 hold 32-bit ones; types 0 and 1 have
    // their bytes swapped. Type 0 reads the low half of 0x02000100 as 0x0100, swapped to 1, and
    // the high half as 0x0200, swapped to 2.
    u32 type;
    std::vector<u32> words;  // as the writer stores them
    std::vector<u32> indices;
  } cases[] = {
      {4, {0x00020001, 0xABCD0003}, {1, 2, 3}},
      {0, {0x02000100, 0xCDAB0300}, {1, 2, 3}},
      {9, {1, 2, 3}, {1, 2, 3}},
      {1, {0x01000000, 0x02000000, 0x03000000}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // The payload starts with the index count, 3. With two 16-bit indices per word that leaves
    // half a word over, filled with 0xABCD or 0xCDAB, which must not appear as a fourth index.
    std::vector<u32> payload = {3, 0};
    payload.insert(payload.end(), c.words.begin(), c.words.end());
    Pm4Builder b;
    b.packet(op::INDEX_TYPE, {c.type}).packet(op::DRAW_INDEX_IMMD, payload);
    const Lines lines = sequence_of(b);
    // Begin, one Draw and End. A fatal assertion, because front and back are read next and need a
    // line to be there.
    ASSERT_EQ(lines.size(), 3u) << c.type;
    EXPECT_EQ(lines.front(), "Begin");
    EXPECT_EQ(lines.back(), "End");
    ASSERT_EQ(renderer.draws.size(), 1u) << c.type;
    EXPECT_EQ(renderer.draws[0].indexType, c.type);
    EXPECT_EQ(renderer.draws[0].indices, c.indices) << c.type;
  }
}
}  // namespace
