// The GX2 command path through its export handlers: GX2Init, packet-writing exports,
// GX2Flush, the GPU thread's command processor and GX2DrawDone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/command_buffer.h"
#include "gx2/events.h"
#include "gx2/init.h"
#include "gx2/module.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"
#include "pm4_builder.h"

namespace {
namespace mem = ks::mem;
namespace op = LattePM4Opcodes;

// Returns what f wrote to stderr. Captures cannot nest in GoogleTest, so f must not call logged
// itself.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Runs an export on a fresh context with the arguments in r3 upwards. The whole context is
// returned because 64-bit results come back in r3:r4; a missing export fails the test but does not
// crash it.
GuestContext call(const char* library, const char* name, std::initializer_list<u32> args) {
  ks::hle::Handler h = ks::hle::find_function(library, name);
  EXPECT_NE(h, nullptr) << name;
  GuestContext ctx{};
  // r1 is the stack pointer in the PowerPC calling convention.
  ctx.gpr[1] = 0x10200000;
  u32 r = 3;
  for (u32 a : args) ctx.gpr[r++] = a;
  if (h) h(&ctx, mem::guest_base);
  return ctx;
}
u32 gx2(const char* name, std::initializer_list<u32> args = {}) { return call("gx2", name, args).gpr[3]; }

// Global because the ring's stop check is a captureless lambda.
std::atomic<bool> g_stop{false};
std::thread g_gpu;

// Words the current core (1 off the core threads) has written since `from`.
std::vector<std::string> written_since(const betype<u32>* from) {
  // The difference is in words and holds only while the core stays in the buffer that `from`
  // points into, so callers compare before they flush.
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
  return ks::test::disassemble_guest(mem::guest_address_of(from), static_cast<u32>(b.writePtr - from));
}

class CommandPath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KS_NO_MSGBOX", "1", 1);
    mem::reserve_guest_memory();
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    // Done before the GPU thread starts, so the initial values cannot overwrite registers that
    // packets have set.
    LatteGpuRegisters_SetInitialValues();
    g_gpu = std::thread([] { LatteCommands_ProcessRing(+[] { return g_stop.load(); }); });
  }
  static void TearDownTestSuite() {
    // The flag goes first; the command loop would otherwise keep running and the join would never
    // return.
    g_stop = true;
    g_gpu.join();
  }
  // GX2 with a pool of our own, once per process.
  static u32 init_once() {
    // The suite shares one GX2, and a repeated GX2Init only logs a complaint. Each test that needs
    // the pool calls this, so tests work alone or in any order.
    static u32 pool = 0;
    if (pool) return pool;
    pool = lib_bridge::sys_alloc(0x10000, 256);
    const u32 attrs = lib_bridge::sys_alloc(32, 4);
    // The unsupported id 3 comes first, so the pool pairs after it also show that the walk goes on
    // past an id it does not know.
    const u32 list[] = {3, 5, 1, pool, 2, 0x10000, 0};
    for (u32 i = 0; i < 7; ++i) mem::store_be<u32>(mem::host_ptr(attrs + 4 * i), list[i]);
    const std::string out = logged([&] { gx2("GX2Init", {attrs}); });
    EXPECT_NE(out.find("GX2Init: Unsupported init arg 3"), std::string::npos) << out;
    return pool;
  }
};

TEST_F(CommandPath, TclExportsAreBoundUnderTheUpperCaseName) {
  EXPECT_NE(ks::hle::find_function("TCL", "TCLSubmitToRing"), nullptr);
  // The lookup is case sensitive, so the lower-case library name must find nothing.
  EXPECT_EQ(ks::hle::find_function("tcl", "TCLSubmitToRing"), nullptr);
}

TEST_F(CommandPath, ConstantExports) {
  EXPECT_EQ(gx2("GX2TempGetGPUVersion"), 2u);
  EXPECT_EQ(gx2("GX2GetSystemTVScanMode"), 7u);
  EXPECT_EQ(gx2("GX2GetGPUTimeout"), 1000u);
  const std::string out = logged([] { EXPECT_EQ(gx2("GX2AllocateTilingApertureEx"), 0u); });
  EXPECT_NE(out.find("GX2AllocateTilingApertureEx is not supported"), std::string::npos);
}

TEST_F(CommandPath, InitFlushAndDrawDoneReachTheRegisterFile) {
  // Another test may have initialised GX2 already, so the value before GX2Init is checked only
  // when nothing has.
  if (GX2::InitCount.load() == 0) EXPECT_EQ(gx2("GX2GetMainCoreId"), 0xFFFFFFFFu);
  const u32 pool = init_once();
  EXPECT_EQ(gx2("GX2GetMainCoreId"), 1u);
  EXPECT_EQ(GX2::CommandState()->poolBase.value(), pool);

  const u32 sem = lib_bridge::sys_alloc(8, 8);
  const u32 stamp = lib_bridge::sys_alloc(8, 8);
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
  const betype<u32>* from = b.writePtr;
  // A state export's packet, written as the state exports write theirs.
  GX2::CmdReserve(4);
  // One header can set consecutive registers: count 3 covers the offset 0x206 and two values,
  // which go to 0xA206 and 0xA207.
  for (u32 w : {op::type3(op::SET_CONTEXT_REG, 3), 0x206u, 0x43Fu, 0x1234u}) GX2::CmdWriteU32BE(w);
  gx2("GX2SetSemaphore", {sem, 1});
  call("gx2", "GX2SubmitUserTimeStamp", {stamp, 0, 0x00000007, 0x00000009});  // r4 skipped: u64 in r5:r6
  gx2("GX2Invalidate", {0x8, 0, 0xFFFFFFFF});
  // Function 2 with reference 9 waits until the word at stamp equals 9. The timestamp packet
  // before it stores that 9, so the GPU passes; in the opposite order it would wait for a write
  // queued behind the fence.
  gx2("GX2SetGPUFence", {stamp, 0xFFFFFFFF, 2, 9});
  // The timestamp's low half 9 is written ahead of its high half 7. In the fence, 13 is 0x10
  // joined with GPU function 3, and the size 0xFFFFFFFF given to GX2Invalidate appears as FFFFFF,
  // shifted right by 8.
  const std::vector<std::string> expected = {
      "SET_CONTEXT_REG 206 43F 1234",
      fmt::format("MEM_SEMAPHORE {:X} C0001000", sem),
      fmt::format("MEM_WRITE {:X} 0 9 7", stamp | 2),
      "SURFACE_SYNC 88000000 FFFFFF 0 4",
      fmt::format("WAIT_REG_MEM 13 {:X} 0 9 FFFFFFFF A", stamp | 2),
  };
  // Compared before the flush, which moves the core's write pointer into another buffer.
  EXPECT_EQ(written_since(from), expected);

  gx2("GX2Flush");
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
  EXPECT_EQ(g_latte_registers.registers[0xA206], 0x43Fu);
  EXPECT_EQ(g_latte_registers.registers[0xA207], 0x1234u);
  u64 counter;
  // Copied without a byte swap because the GPU keeps the semaphore counter in host order.
  std::memcpy(&counter, mem::host_ptr(sem), 8);
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(stamp)), 9u);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(stamp + 4)), 7u);
  // Nothing is submitted after GX2DrawDone, so the retired timestamp must equal the last submitted
  // one in both halves.
  const GuestContext last = call("gx2", "GX2GetLastSubmittedTimeStamp", {});
  const GuestContext retired = call("gx2", "GX2GetRetiredTimeStamp", {});
  EXPECT_GE(last.gpr[4], 1u);
  EXPECT_EQ(retired.gpr[3], last.gpr[3]);
  EXPECT_EQ(retired.gpr[4], last.gpr[4]);
  // The GPU reported the end of the flushed buffer as its read position.
  EXPECT_NE(GX2::CommandState()->gpuReadPosition.value(), pool);

  const std::string again = logged([&] { gx2("GX2Init", {0}); });
  EXPECT_NE(again.find("GX2Init() called while already initialized"), std::string::npos);
}

// Ranges the game names are checked against committed guest memory before a word is read.
TEST_F(CommandPath, SubmitToRingRefusesRangesOutsideGuestMemory) {
  init_once();
  const u32 words = lib_bridge::sys_alloc(16, 8);
  for (u32 i = 0; i < 4; ++i) mem::store_be<u32>(mem::host_ptr(words + 4 * i), op::FILLER);
  const u32 good_flags = lib_bridge::sys_alloc(4, 4);
  mem::store_be<u32>(mem::host_ptr(good_flags), 0);
  struct Case {
    u32 words, count, flags, timestamp;
  };
  // Each row has one bad argument, so its refusal can only come from that one. In the first,
  // 0xFFFFF000 leaves 4096 bytes, or 1024 words, below 4 GiB and 4089 are asked for.
  const Case bad[] = {
      {0xFFFFF000, 4089, 0, 0},            // runs past the end of the address space
      {0x01000000, 4, 0, 0},               // below the code region, never committed
      {0x4FFFFFF8, 4, 0, 0},               // the last two words of MEM2 and two beyond
      {0, 4, 0, 0},                        // words without an address
      {words, 4, 0x01000000, 0},           // flags outside memory
      {words, 4, good_flags, 0xFFFFFFFC},  // timestamp crosses the end
  };
  std::string out = logged([&] {
    for (const Case& c : bad)
      EXPECT_EQ(call("TCL", "TCLSubmitToRing", {c.words, c.count, c.flags, c.timestamp}).gpr[3], 0xFFFFFFFFu)
          << std::hex << c.words << " " << c.count;
  });
  EXPECT_NE(out.find("TCLSubmitToRing(): refused 4089 words at 0xfffff000"), std::string::npos) << out;
  // The search starts just after the beginning of the first message's "refused", so it finds only
  // a second message. Six refusals must leave one line in the log.
  EXPECT_EQ(out.find("TCLSubmitToRing(): refused", out.find("refused") + 1), std::string::npos) << "logged once";
  // The same words with readable flags and no timestamp address are accepted, and GX2DrawDone then
  // shows that the refusals left the ring working.
  EXPECT_EQ(call("TCL", "TCLSubmitToRing", {words, 4, good_flags, 0}).gpr[3], 0u);
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
}

// GX2Init walks the game's attribute list: it stops where the list leaves guest memory or
// runs on without an end. Runs in a child process, where GX2 starts afresh for each case.
[[noreturn]] void walk_bad_attribute_lists() {
  // The child does its own setup, because the suite's fixture does not run for this test.
  setenv("KS_NO_MSGBOX", "1", 1);
  mem::reserve_guest_memory();
  COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
  lib_bridge::start_modules(modules, nullptr);
  std::thread([] { LatteCommands_ProcessRing(+[] { return false; }); }).detach();
  // A hundred pairs with id 7 and no 0 to end them, so only a limit on the walk's length can stop
  // it.
  const u32 endless = lib_bridge::sys_alloc(8 * 100, 4);
  for (u32 i = 0; i < 100; ++i) {
    mem::store_be<u32>(mem::host_ptr(endless + 8 * i), 7);
    mem::store_be<u32>(mem::host_ptr(endless + 8 * i + 4), 1);
  }
  // A pair that ends exactly at 4 GiB, whose successor would wrap to address 0.
  mem::store_be<u32>(mem::host_ptr(0xFFFFFFF8), 7);
  mem::store_be<u32>(mem::host_ptr(0xFFFFFFFC), 1);
  // In turn: memory that is not committed, one whole pair before the address wraps, room for an id
  // but not its value, and the list without an end.
  const u32 lists[] = {0x01000000, 0xFFFFFFF8, 0xFFFFFFFC, endless};
  const std::string out = logged([&] {
    for (u32 list : lists) {
      gx2("GX2Init", {list});
      // Shutting down lets the next GX2Init walk its list instead of reporting that GX2 is already
      // initialised.
      gx2("GX2Shutdown");
    }
  });
  // Only the first list's message is looked for; the other three show their result by coming back
  // without a crash or an endless loop.
  const bool said = out.find("GX2Init: attribute list at 0x01000000 leaves guest memory") != std::string::npos;
  std::fprintf(stderr, "%s", said ? "walks stopped\n" : out.c_str());
  std::fflush(stderr);
  // Leaves without running static destructors, since the detached GPU thread is still using global
  // state.
  std::_Exit(said ? 0 : 1);
}

TEST(CommandPathInit, AttributeWalkStaysInGuestMemory) {
  // The threadsafe style starts the binary anew for the child. A bare fork would copy only the
  // calling thread, while this process may already have a GPU thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(walk_bad_attribute_lists(), ::testing::ExitedWithCode(0), "walks stopped");
}

TEST_F(CommandPath, FenceCompareFunctionsMapToTheGpuFunctions) {
  init_once();
  // The index is the function the game passes and the entry is the GPU's code for it: 2 maps to 3,
  // giving 0x10 | 3 = 13 in the packet.
  const u32 expected[8] = {7, 1, 3, 2, 6, 4, 5, 0};
  for (u32 g = 0; g < 8; ++g) {
    const betype<u32>* from = GX2::CoreBuffer(1).writePtr;
    gx2("GX2SetGPUFence", {0, 0xFFFFFFFF, g, 5});
    EXPECT_EQ(written_since(from), std::vector<std::string>{fmt::format("WAIT_REG_MEM {:X} 2 0 5 FFFFFFFF A", 0x10 | expected[g])})
        << g;
  }
  // Address 2 (null) is refused by the GPU rather than polled; the stream goes on.
  gx2("GX2Flush");
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
}

TEST_F(CommandPath, ReserveFlushesOnlyWhenTheBufferCannotHoldTheWords) {
  init_once();
  gx2("GX2Flush");
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
  // The counts below rest on this size, so the test stops here if it differs.
  ASSERT_EQ(b.sizeWords, 256u);
  const betype<u32>* start = b.start;
  // 249 words plus a reserve of 7 fill the 256 exactly, so the buffer stays. One more word makes
  // 257, and the same reserve has to flush.
  for (u32 i = 0; i < 249; ++i) GX2::CmdWriteU32BE(op::FILLER);
  GX2::CmdReserve(7);
  EXPECT_EQ(b.start, start);
  GX2::CmdWriteU32BE(op::FILLER);
  GX2::CmdReserve(7);
  EXPECT_NE(b.start, start);
  EXPECT_EQ(GX2::CmdUsedWords(1), 0u);
  // 13 words are padded to 16 before submission.
  for (u32 i = 0; i < 13; ++i) GX2::CmdWriteU32BE(op::FILLER);
  GX2::CmdPad();
  EXPECT_EQ(GX2::CmdUsedWords(1), 16u);
  GX2::CmdFlush(300, 1);
  // A request beyond the usual 256 words gets a larger buffer, with 300 rounded up to 304, a
  // multiple of eight.
  EXPECT_EQ(b.sizeWords, 304u);
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
}

TEST_F(CommandPath, WritesPastTheBufferAreDropped) {
  init_once();
  gx2("GX2Flush");
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
  // The first word behind the buffer; an overrun by even one word would change it.
  const u32 guard = mem::guest_address_of(b.start + b.sizeWords);
  const u32 before = mem::load_be<u32>(mem::host_ptr(guard));
  // Eight words longer than the buffer, so the block write could not fit even if the buffer were
  // empty.
  std::vector<betype<u32>> big(b.sizeWords + 8, betype<u32>(0xDEADBEEF));
  const std::string out = logged([&] {
    for (u32 i = 0; i < b.sizeWords + 1; ++i) GX2::CmdWriteU32BE(0xDEADBEEF);
    GX2::CmdWriteWords(big.data(), static_cast<u32>(big.size()));
  });
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(guard)), before);
  // With 256 words, the loop loses 1 of its 257 and the block all 264, making 265. The counter may
  // already hold earlier drops, so this is a lower bound.
  EXPECT_GE(GX2::CmdDroppedWords(), 1u + big.size());
  EXPECT_EQ(GX2::CmdUsedWords(1), b.sizeWords);
  // Filler words, so the GPU runs the full buffer harmlessly.
  for (u32 i = 0; i < b.sizeWords; ++i) const_cast<betype<u32>*>(b.start)[i] = op::FILLER;
  gx2("GX2Flush");
  EXPECT_EQ(gx2("GX2DrawDone"), 1u);
}

TEST_F(CommandPath, SurfaceExportsRunTheSurfaceArithmetic) {
  const u32 surface = lib_bridge::sys_alloc(116, 4);
  std::memset(mem::host_ptr(surface), 0xFF, 116);  // garbage record
  const std::string out = logged([&] { gx2("GX2CalcSurfaceSizeAndAlignment", {surface}); });
  EXPECT_NE(out.find("Uninitialized surface encountered"), std::string::npos) << out;
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(surface + 4)), 8u);  // width of the placeholder
  EXPECT_NE(mem::load_be<u32>(mem::host_ptr(surface + 32)), 0u);  // imageSize
  EXPECT_EQ(gx2("GX2SurfaceIsCompressed", {49}), 1u);
  EXPECT_EQ(gx2("GX2SurfaceIsCompressed", {0x1A}), 0u);
  const u32 outs = lib_bridge::sys_alloc(8, 4);
  // This uses the placeholder values that the first call put into the record, so the order of the
  // two calls matters. The two results go to separate addresses.
  gx2("GX2CalcDepthBufferHiZInfo", {surface, outs, outs + 4});
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(outs)), 4096u);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(outs + 4)), 256u);
}

TEST_F(CommandPath, SwapIntervalOutOfRangeIsRefused) {
  init_once();
  // A valid interval is set first, so the last check can tell that the refused 20 left it
  // unchanged.
  gx2("GX2SetSwapInterval", {2});
  const std::string out = logged([] { gx2("GX2SetSwapInterval", {20}); });
  EXPECT_NE(out.find("GX2SetSwapInterval() called with out of range value (20)"), std::string::npos);
  EXPECT_EQ(gx2("GX2GetSwapInterval"), 2u);
}

TEST_F(CommandPath, TclTimestampOfAnUnsupportedIdLogsAndStoresZero) {
  const u32 out_address = lib_bridge::sys_alloc(8, 8);
  // 77 is put there first, so a zero afterwards must have been stored by the call.
  mem::store_be<u64>(mem::host_ptr(out_address), 77);
  const std::string out = logged([&] { call("TCL", "TCLTimestamp", {2, out_address}); });
  EXPECT_NE(out.find("TCLTimestamp(): Unsupported timestamp ID 2"), std::string::npos);
  EXPECT_EQ(mem::load_be<u64>(mem::host_ptr(out_address)), 0u);
}
}  // namespace

namespace {
TEST_F(CommandPath, EventCallbacksAreStoredForTypesUpToFour) {
  const u32 outs = lib_bridge::sys_alloc(8, 4);
  const std::string ignored = logged([] { gx2("GX2SetEventCallback", {5, 0x02000100, 0x1234}); });
  EXPECT_EQ(ignored.find("GX2SetEventCallback"), std::string::npos);
  // A marker that must survive: asking for type 5 leaves the output word untouched.
  mem::store_be<u32>(mem::host_ptr(outs), 0xAAAA);
  gx2("GX2GetEventCallback", {5, outs, outs + 4});
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(outs)), 0xAAAAu);

  const std::string out = logged([] { gx2("GX2SetEventCallback", {4, 0x02000100, 0x1234}); });
  EXPECT_NE(out.find("GX2SetEventCallback(type 4, func 02000100, user 00001234)"), std::string::npos) << out;
  gx2("GX2GetEventCallback", {4, outs, outs + 4});
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(outs)), 0x02000100u);
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(outs + 4)), 0x1234u);
  // Clears the callback again, because the suite shares one GX2 and the address used here is not a
  // real callback.
  gx2("GX2SetEventCallback", {4, 0, 0});
}

TEST_F(CommandPath, VsyncRateLetsAtMostSixtyCallbacksASecondThrough) {
  // 120 events a second are twice the limit of 60, so every second one passes, starting with a
  // refusal: 0, 1, 0, 1, 0, 1.
  GX2::GX2SetVsyncEventRate(120);
  std::string pattern;
  for (int i = 0; i < 6; ++i) pattern += GX2::VsyncRateAccept() ? '1' : '0';
  EXPECT_EQ(pattern, "010101");
  // At 30, and at exactly 60, the limit is not exceeded and no event is held back. Ending on 60
  // also keeps the halving from 120 out of later tests.
  GX2::GX2SetVsyncEventRate(30);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(GX2::VsyncRateAccept());
  GX2::GX2SetVsyncEventRate(60);
  EXPECT_TRUE(GX2::VsyncRateAccept());
}
}  // namespace
