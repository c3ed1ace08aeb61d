/*
 * Feeds hand-built PM4 packet streams to the command processor and checks what they leave behind.
 * Pm4Builder assembles the words, and a stream runs either as host words on the ring path or as a
 * big-endian command buffer in guest memory. Results are read back from the global register file,
 * guest memory, the recording renderer and captured stderr. That state outlives a single stream,
 * so the fixture prepares it before each test, and the border-colour and damaged-stream tables
 * also reset what one case could leave for the next.
 */
#include "latte/command_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../gx2/pm4_builder.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "latte/gpu_registers.h"
#include "recording_renderer.h"

namespace {
namespace op = LattePM4Opcodes;
using ks::test::Pm4Builder;
namespace mem = ks::mem;

// Streams are stored from here and test data from kData, 1 MiB higher, so a packet that writes to
// kData cannot overwrite the stream being run.
constexpr u32 kBuffer = 0x20000000;
constexpr u32 kData = 0x20100000;

// Returns only what f writes to stderr. GoogleTest allows one stderr capture at a time, so f must
// not start another.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Ring path: the words are passed in host order straight from the builder, without going through
// guest memory. The size is a count of words, not bytes.
void run_ring(const Pm4Builder& b) { LatteCommands_ProcessHostWords(b.words().data(), b.size()); }
// Buffer path: store_be puts the words into guest memory and yields the address that the processor
// then reads from.
void run_buffer(const Pm4Builder& b) { LatteCommands_ProcessCommandBuffer(b.store_be(kBuffer), b.size()); }

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

class CommandProcessor : public ::testing::Test {
 protected:
  // Guest memory has to be reserved before host_ptr(kData) is written. Zeroing the data page
  // matters to tests that start from a known value: the semaphore test counts up from 0, and the
  // wait test needs a word that is not yet 5.
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    std::memset(mem::host_ptr(kData), 0, 0x1000);
    g_renderer = &renderer;
  }
  // g_renderer points at a member of the fixture, so it is cleared before that member is
  // destroyed.
  void TearDown() override { g_renderer = nullptr; }
  ks::test::RecordingRenderer renderer;
};

// Each packet carries an offset relative to its own bank: config offset 0x300 lands in 0x2300, and
// control constant offset 1 lands in 0xF3FD because that bank starts at 0xF3FC.
TEST_F(CommandProcessor, SetPacketsWriteTheirRegisterBanks) {
  struct Case {
    u32 opcode, offset, value, reg;
  } cases[] = {
      {op::SET_CONFIG_REG, 0x300, 0x11, 0x2300},  {op::SET_CONTEXT_REG, 0x206, 0x22, 0xA206},
      {op::SET_ALU_CONST, 0x10, 0x33, 0xC010},    {op::SET_RESOURCE, 0x460, 0x44, 0xE460},
      {op::SET_SAMPLER, 0x3, 0x55, 0xF003},       {op::SET_CTL_CONST, 1, 0x66, 0xF3FD},
      {op::SET_CONTEXT_REG_ALT, 0x1, 0x77, 0xA001},
  };
  for (const Case& c : cases) {
    // Two different values per packet show that the payload fills consecutive registers.
    run_ring(Pm4Builder().packet(c.opcode, {c.offset, c.value, c.value + 1}));
    EXPECT_EQ(reg(c.reg), c.value) << ks::test::opcode_name(c.opcode);
    EXPECT_EQ(reg(c.reg + 1), c.value + 1) << ks::test::opcode_name(c.opcode);
  }
}

TEST_F(CommandProcessor, StatePacketsStoreTheirValues) {
  run_ring(Pm4Builder()
               .packet(op::NUM_INSTANCES, {0})
               .packet(op::INDEX_TYPE, {4})
               .packet(op::CONTEXT_CONTROL, {0x80000077, 0x80000077})
               .packet(op::HLE_SPECIAL_STATE, {3, 0xAB})
               .packet(op::HLE_SPECIAL_STATE, {10, 0xCD})
               .packet(op::HLE_REQUEST_SWAP, {0}));
  EXPECT_EQ(reg(0xA2A2), 1u);  // 0 instances draw one
  EXPECT_EQ(reg(0xA29F), 4u);
  EXPECT_TRUE(g_latte_registers.shadowing());
  EXPECT_EQ(reg(LATTE_SPECIAL_STATE_BASE + 3), 0xABu);
  // Index 3 must be the one slot that changed, so the value 0xCD sent with index 10 may not turn
  // up in any slot of the range.
  for (u32 i = 0; i < LATTE_SPECIAL_STATE_COUNT; ++i)
    if (i != 3) EXPECT_EQ(reg(LATTE_SPECIAL_STATE_BASE + i), 0u);
  EXPECT_EQ(g_latte_registers.LattePendingFlipCount.load(), 1u);
}

TEST_F(CommandProcessor, IndirectBuffersRunFromGuestMemoryAndNest) {
  // One register write is three words: header, offset and value. That is the size the outer buffer
  // passes to INDIRECT_BUFFER.
  const u32 inner = Pm4Builder().set_context_reg(0x10, {0xBEEF}).store_be(kBuffer + 0x1000);
  const Pm4Builder outer = Pm4Builder()
                               .set_context_reg(0x11, {0xCAFE})
                               .packet(op::INDIRECT_BUFFER, {inner, 0, 3})
                               .packet(op::MEM_WRITE, {kData | 2, op::MEM_WRITE_32, 0x12345678, 0})
                               .packet(op::MEM_WRITE, {kData + 8, op::MEM_WRITE_64, 0x1, 0x2})
                               .packet(op::SURFACE_SYNC, {0x02000000, 0x10, 0x200, 4})
                               .filler();
  run_buffer(outer);
  EXPECT_EQ(reg(0xA010), 0xBEEFu);
  EXPECT_EQ(reg(0xA011), 0xCAFEu);
  // The packet gave kData | 2, yet the value is found at kData: the low bits are not part of the
  // address.
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(kData)), 0x12345678u);
  // A 64-bit write puts its first payload word at the lower address, each half big-endian.
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(kData + 8)), 1u);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(kData + 12)), 2u);
  ASSERT_EQ(renderer.syncs.size(), 1u);
  // Size and base arrive in units of 256 bytes: 0x10 becomes 0x1000 and 0x200 becomes 0x20000.
  EXPECT_EQ(renderer.syncs[0].size, 0x1000u);
  EXPECT_EQ(renderer.syncs[0].base, 0x20000u);
}

TEST_F(CommandProcessor, LoadedRegistersAreShadowedBySetPackets) {
  mem::store_be<u32>(mem::host_ptr(kData), 0x111);
  mem::store_be<u32>(mem::host_ptr(kData + 4), 0x222);
  // The load copies two words to context offsets 0x20 and 0x21 and remembers where each came from.
  // The following set of 0x21 must then update both the register and its source word at kData + 4,
  // while 0x20 keeps the loaded 0x111.
  run_ring(Pm4Builder()
               .packet(op::CONTEXT_CONTROL, {0x80000077, 0})
               .packet(op::LOAD_CONTEXT_REG, {kData, 0, 0x20, 2})
               .set_context_reg(0x21, {0x333}));
  EXPECT_EQ(reg(0xA020), 0x111u);
  EXPECT_EQ(reg(0xA021), 0x333u);
  EXPECT_EQ(g_latte_registers.shadowAddress[0xA021], kData + 4);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(kData + 4)), 0x333u);
}

TEST_F(CommandProcessor, DrawsAreDecodedAndCounted) {
  // Taken before the stream runs, so that draws counted earlier do not enter the comparison.
  const u32 shown_before = g_draw_calls.load();
  // Four draw packets, of which three count. The immediate draw packs its 16-bit indices two to a
  // word, low half first: 0x00010000 holds 0 and 1, and 0x00000002 holds 2.
  run_ring(Pm4Builder()
               .packet(op::DRAW_INDEX_AUTO, {3, 0})
               .packet(op::DRAW_INDEX_2, {~0u, 0, 0, 6, 0})  // no index address: nothing drawn
               .packet(op::DRAW_INDEX_2, {~0u, kData, 0, 6, 0})
               .packet(op::INDEX_TYPE, {4})
               .packet(op::DRAW_INDEX_IMMD, {3, 0, 0x00010000, 0x00000002}));
  EXPECT_EQ(g_latte_registers.drawCount, 3u);
  EXPECT_EQ(g_draw_calls.load() - shown_before, 3u) << "the statistics line counts the same draws";
}

// Two draws of a command buffer with one configuration-register write between: a border colour
// the first draw's samplers read, changed, begins a sequence of its own (the fast draw keeps the
// first draw's descriptor sets), as does a changed primitive type (its shaders) or SQ_CONFIG
// (where constants come from); the same value again does not.
TEST_F(CommandProcessor, AChangedBorderColourBeginsADrawSequence) {
  struct Case {
    const char* name;
    // Relative to the configuration block at 0x2000. A border colour takes four words, so the
    // alpha of vertex unit 17 is 0x980 + 68 + 3 = 0x9C7, register 0x29C7.
    u32 offset;
    std::vector<u32> values;
    u64 sequences;
  } cases[] = {
      {"pixel unit 0", 0x900, {0x3F800000, 0, 0, 0x3F800000}, 2},
      {"vertex unit 17, alpha", 0x980 + 4 * 17 + 3, {0x3F000000}, 2},
      {"geometry unit 2", 0xA08, {0, 0, 0x3F800000, 0x3F800000}, 2},
      {"pixel unit 0 unchanged", 0x900, {0, 0, 0, 0}, 1},
      {"primitive type", 0x256, {4}, 2},
      {"primitive type unchanged", 0x256, {0}, 1},
      {"constants from registers", 0x300, {4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from zeroed registers is what makes the "unchanged" cases, which write zeros,
    // really unchanged.
    LatteGpuRegisters_Clear();
    renderer.draw_count = renderer.fast_draw_count = renderer.sequences = 0;
    std::vector<u32> payload = {c.offset};
    payload.insert(payload.end(), c.values.begin(), c.values.end());
    // Both draws have to sit in one command buffer, since a draw on the ring is a sequence of its
    // own.
    run_buffer(Pm4Builder()
                   .packet(op::DRAW_INDEX_2, {~0u, kData, 0, 6, 0})
                   .packet(op::SET_CONFIG_REG, payload)
                   .packet(op::DRAW_INDEX_2, {~0u, kData, 0, 6, 0}));
    EXPECT_EQ(renderer.draw_count, 2u);
    EXPECT_EQ(renderer.sequences, c.sequences);
    // The first draw of a sequence is not a fast draw, so two draws in one sequence give one fast
    // draw and two sequences give none.
    EXPECT_EQ(renderer.fast_draw_count, 2 - c.sequences);
  }
}

TEST_F(CommandProcessor, WaitRegMemWaitsForAnotherThreadsStore) {
  // Static because the hook is passed as a plain function pointer, and a lambda that converts to
  // one cannot capture.
  static std::atomic<u32> hook_calls{0};
  LatteCommands_SetHooks({+[] { hook_calls.fetch_add(1); }, nullptr});
  // kData starts at zero, so the wait cannot be satisfied until this thread stores 5 some 20 ms
  // later. That delay gives the hook and the renderer's idle call time to run.
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Atomic, as the GPU reads it: another thread's store into a word it polls.
    std::atomic_ref<u32>(*reinterpret_cast<u32*>(mem::host_ptr(kData))).store(mem::byte_swap<u32>(5));
  });
  // The register write follows the wait in the same stream, so finding 9 in it shows that
  // processing resumed after the wait.
  run_buffer(Pm4Builder().packet(op::WAIT_REG_MEM, {0x13, kData | 2, 0, 5, 0xFFFFFFFF, 10}).set_context_reg(1, {9}));
  setter.join();
  EXPECT_EQ(reg(0xA001), 9u);
  EXPECT_GT(hook_calls.load(), 0u);
  EXPECT_GT(renderer.idle_calls.load(), 0u);
  // Hooks are global; resetting them keeps this test's counter from being called by later streams.
  LatteCommands_SetHooks({});
}

// The counter goes 0, 1, 2 with the two signals and back to 1 with the wait.
TEST_F(CommandProcessor, SemaphoreSignalThenWaitConsumesOne) {
  run_ring(Pm4Builder()
               .packet(op::MEM_SEMAPHORE, {kData, 0xC0001000})
               .packet(op::MEM_SEMAPHORE, {kData, 0xC0001000})
               .packet(op::MEM_SEMAPHORE, {kData, 0xE0001000}));
  u64 v;
  // Copied without a byte swap: the 64-bit counter is expected in host byte order.
  std::memcpy(&v, mem::host_ptr(kData), 8);
  EXPECT_EQ(v, 1u);
}

TEST_F(CommandProcessor, DumpMarksTheLineOfTheError) {
  Pm4Builder b;
  for (u32 i = 0; i < 8; ++i) b.raw(i);
  b.store_be(kBuffer);
  // Eight words are 32 bytes, hence the logged size 0x20. The error address kBuffer + 4 falls in
  // the first line of four words, so that line carries the marker.
  const std::string out = logged([] { LatteCommands_DumpBadCommandBuffer(kBuffer, kBuffer + 32, kBuffer + 4); });
  EXPECT_NE(out.find("Buffer 0x20000000 Size 0x00000020"), std::string::npos) << out;
  EXPECT_NE(out.find("0x20000000: 00000000 00000001 00000002 00000003 <<<<<"), std::string::npos) << out;
  // The newline directly after the last word proves that the second line is not marked.
  EXPECT_NE(out.find("0x20000010: 00000004 00000005 00000006 00000007\n"), std::string::npos) << out;
}

// Damaged streams: each is survived with its log line; the marker register written after
// the damage shows whether processing went on (or stopped where it should).
TEST_F(CommandProcessor, DamagedStreamsAreSurvived) {
  struct Case {
    const char* name;
    // Picks the entry path, guest memory or ring; some damage is tied to one of them, such as the
    // ring's refusal of a 128-word packet.
    bool in_buffer;
    Pm4Builder damage;
    const char* log;
    bool marker_runs;
  };
  // The numbers sit on the edge of the register file, which ends at 0xFFFF. Context offset 0x5FFF
  // is 0xA000 + 0x5FFF = 0xFFFF, so the first value fits and the second does not. Config offset
  // 0xFFFFFFFF plus 0x2000 wraps to 0x1FFF in 32 bits. The type 0 payload is itself a valid packet
  // that would write 0xBAD to 0xA002 if it were parsed instead of skipped.
  const Case cases[] = {
      {"context register past the file", false, Pm4Builder().set_context_reg(0x5FFF, {1, 2}),
       "outside the register file", true},
      {"config offset wraps", false, Pm4Builder().packet(op::SET_CONFIG_REG, {0xFFFFFFFF, 1}),
       "outside the register file", true},
      {"load past the file", false, Pm4Builder().packet(op::LOAD_SAMPLER, {kData, 0, 0xFFF, 0x10}),
       "outside the register file", true},
      {"load with odd length", false, Pm4Builder().packet(op::LOAD_CONTEXT_REG, {kData, 0, 1}),
       "itLoadReg: Invalid nWords value", true},
      {"load from unmapped memory", false, Pm4Builder().packet(op::LOAD_CONTEXT_REG, {0x01000000, 0, 0, 4}),
       "register load from invalid address", true},
      {"wait on address 0", false, Pm4Builder().packet(op::WAIT_REG_MEM, {0x13, 2, 0, 5, ~0u, 10}),
       "WAIT_REG_MEM on invalid address 0x00000000 refused", true},
      {"wait on unmapped memory", true, Pm4Builder().packet(op::WAIT_REG_MEM, {0x13, 0x01000000, 0, 5, ~0u, 10}),
       "WAIT_REG_MEM on invalid address 0x01000000 refused", true},
      {"write to null", false, Pm4Builder().packet(op::MEM_WRITE, {2, op::MEM_WRITE_32, 1, 0}),
       "GPU: Invalid itMemWrite to null pointer", true},
      {"write to unmapped memory", true, Pm4Builder().packet(op::MEM_WRITE, {0x01000002, op::MEM_WRITE_32, 1, 0}),
       "itMemWrite to invalid address", true},
      {"indirect buffer outside memory", false, Pm4Builder().packet(op::INDIRECT_BUFFER, {0x01000000, 0, 64}),
       "outside guest memory", true},
      {"ring packet of 128 words", false, Pm4Builder().packet(op::SET_CONTEXT_REG, std::vector<u32>(128, 0)),
       "ring packet of 128 words refused", true},
      {"unknown type 0 in a buffer", true, Pm4Builder().type0(0x1234, {op::type3(op::SET_CONTEXT_REG, 2), 2, 0xBAD}),
       "Detected error in GPU command buffer", true},
      {"type 1 in a buffer", true, Pm4Builder().raw(0x40000000), "Detected error in GPU command buffer", true},
      {"unsupported immediate index type", false,
       Pm4Builder().packet(op::INDEX_TYPE, {2}).packet(op::DRAW_INDEX_IMMD, {2, 0, 1}),
       "itDrawImmediate - Unsupported index type", true},
  };
  for (const Case& c : cases) {
    // The register file is shared by the cases, so a marker left by the previous one would hide a
    // stream that stopped early.
    reg(0xA001) = 0;
    reg(0xA002) = 0;
    reg(LATTE_SPECIAL_STATE_BASE) = 0;
    // The case is const, so the marker packet is appended to a copy.
    Pm4Builder stream = c.damage;
    stream.set_context_reg(1, {0x600D});
    const std::string out = logged([&] { c.in_buffer ? run_buffer(stream) : run_ring(stream); });
    EXPECT_NE(out.find(c.log), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(reg(0xA001) == 0x600D, c.marker_runs) << c.name;
    EXPECT_NE(reg(0xA002), 0xBADu) << c.name << ": a skipped payload ran as packets";
    // None of the streams sends special state, so a nonzero value here would be a stray write.
    EXPECT_EQ(reg(LATTE_SPECIAL_STATE_BASE), 0u) << c.name;
  }
}

TEST_F(CommandProcessor, TruncatedPacketEndsItsBuffer) {
  // The header claims ten payload words; the buffer holds two after it.
  Pm4Builder b;
  // The two words present look like offset 1 and value 0xBAD; register 0xA001 would show it if the
  // packet were applied in part.
  b.raw(op::type3(op::SET_CONTEXT_REG, 10)).raw(1).raw(0xBAD);
  const std::string out = logged([&] { run_buffer(b); });
  EXPECT_NE(out.find("truncated by the end of its buffer"), std::string::npos) << out;
  EXPECT_NE(out.find("Detected error in GPU command buffer"), std::string::npos);
  EXPECT_NE(reg(0xA001), 0xBADu);
}

TEST_F(CommandProcessor, NestingBeyondFourLevelsIsSkipped) {
  // Five buffers, each calling the next; the last sets a register.
  const u32 step = 0x100;
  Pm4Builder().set_context_reg(5, {0x55}).store_be(kBuffer + 5 * step);
  // Runs i from 4 down to 1. Each caller is four words long, and only buffer 5, the register
  // write, is three, hence the size chosen for i == 4.
  for (u32 i = 5; i-- > 1;)
    Pm4Builder().packet(op::INDIRECT_BUFFER, {kBuffer + (i + 1) * step, 0, i == 4 ? 3u : 4u}).store_be(kBuffer + i * step);
  const std::string out = logged([&] { LatteCommands_ProcessCommandBuffer(kBuffer + step, 4); });
  EXPECT_NE(out.find("nested deeper than 4"), std::string::npos) << out;
  // Buffers 1 to 4 use up the allowed depth, so the call to buffer 5 is skipped and its write of
  // 0x55 does not happen.
  EXPECT_EQ(reg(0xA005), 0u);
}
}  // namespace
