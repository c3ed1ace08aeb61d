// The interpreter's frame: which words are interpreted, how activations are entered from
// recompiled and host code, and how interpreted code calls, jumps and returns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/code_table.h"
#include "core/loaded_module.h"
#include "core/os/guest_time.h"
#include "scheduler_harness.h"
#include "interp_harness.h"

namespace {
using namespace ks::test;
namespace interp = ks::interp;
using ks::rpx::CodeRange;
using ks::rpx::Rel24Fixup;

constexpr u32 kA = 0x02001000;         // patched function
constexpr u32 kB = 0x02002000;         // interpreted, not an entry
constexpr u32 kRecompiled = 0x02100000;  // a CodeTable function
constexpr u32 kBlr = 0x4E800020;

u32 enc_b(u32 from, u32 to, bool link) { return (18u << 26) | ((to - from) & 0x03FFFFFC) | (link ? 1 : 0); }
u32 addi(u32 d, u32 a, s32 imm) { return enc_d(14, d, a, u32(imm)); }

std::vector<u32> recompiled_calls;
// Stands in for a recompiled function: adds 100 to r3 and records the LR it saw.
void recompiled_add(GuestContext* ctx, u8*) {
  ctx->gpr[3] += 100;
  recompiled_calls.push_back(ctx->lr);
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void SetUp() override {
    ks::mem::reserve_guest_memory();
    ks::dispatch::set_code_entry(kRecompiled, &recompiled_add);
    recompiled_calls.clear();
    std::memset(&ctx, 0, sizeof ctx);
    const u32 entries[] = {kA};
    const CodeRange ranges[] = {{kA, kA + 0x100}, {kB, kB + 0x100}};
    interp::set_patched_ranges(entries, ranges, fixups);
  }
  std::vector<Rel24Fixup> fixups;
  GuestContext ctx;
};

TEST_F(Frame, NestedCallsReturnToTheCallSite) {
  put_code(kA, {enc_b(kA, kB, true), addi(3, 3, 1), enc_b(kA + 8, kRecompiled, true), kBlr});
  put_code(kB, {addi(3, 3, 10), kBlr});
  ASSERT_TRUE(interp::try_enter(&ctx, ks::mem::guest_base, kA));
  EXPECT_EQ(ctx.gpr[3], 111u);  // 10 in B, 1 in A, 100 in the recompiled function
  ASSERT_EQ(recompiled_calls.size(), 1u);
  EXPECT_EQ(recompiled_calls[0], kA + 12);  // bl set LR to the word after it
  EXPECT_EQ(ctx.lr, kA + 12);
}

TEST_F(Frame, TryEnterOnlyEntersPatchedEntries) {
  put_code(kB, {addi(3, 3, 10), kBlr});
  EXPECT_FALSE(interp::try_enter(&ctx, ks::mem::guest_base, kB));
  EXPECT_FALSE(interp::try_enter(&ctx, ks::mem::guest_base, kA + 2));
  EXPECT_FALSE(interp::try_enter(&ctx, ks::mem::guest_base, kRecompiled));
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_TRUE(interp::is_interpreted(kB));
  EXPECT_TRUE(interp::is_interpreted(kA));
  EXPECT_FALSE(interp::is_interpreted(kRecompiled));
  // call_or_fail runs any interpreted word.
  interp::call_or_fail(&ctx, ks::mem::guest_base, kB, 0);
  EXPECT_EQ(ctx.gpr[3], 10u);
}

TEST_F(Frame, ReturnEndsTheActivationWhateverLrHolds) {
  ctx.gpr[4] = 0x0200F000;
  put_code(kA, {0x7C8803A6 /* mtlr r4 */, kBlr, addi(3, 3, 1)});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_EQ(ctx.lr, 0x0200F000u);
}

TEST_F(Frame, JumpOutOfInterpretedCodeIsATailCall) {
  put_code(kA, {enc_b(kA, kRecompiled, false), addi(3, 3, 1), kBlr});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 100u);  // the word after the b never runs
  EXPECT_EQ(recompiled_calls.size(), 1u);
}

TEST_F(Frame, JumpsInsideInterpretedCodeStayInTheActivation) {
  // A loop counting r3 to 3 with a backward bc, then a forward b to kB (interpreted).
  put_code(kA, {addi(3, 3, 1), enc_d(11, 0, 3, 3) /* cmpwi r3,3 */, 0x4180FFF8 /* blt -8 */,
                enc_b(kA + 12, kB, false)});
  put_code(kB, {addi(3, 3, 10), kBlr});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 13u);
  EXPECT_TRUE(recompiled_calls.empty());
}

TEST_F(Frame, ConditionalCallToRecompiledCode) {
  // bcctrl 20,0 with CTR = the recompiled function; bclrl with LR = kB (interpreted).
  ctx.ctr = kRecompiled;
  ctx.gpr[4] = kB;
  put_code(kA, {0x4E800421 /* bctrl */, 0x7C8803A6 /* mtlr r4 */, 0x4E800021 /* blrl */, kBlr});
  put_code(kB, {addi(3, 3, 10), kBlr});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 110u);
  EXPECT_EQ(recompiled_calls.at(0), kA + 4);
  EXPECT_EQ(ctx.lr, kA + 12);  // blrl took its target from LR, then set it
}

TEST_F(Frame, BranchFixupOverridesTheEncodedTarget) {
  fixups = {{kA, kB}};
  SetUp();
  // The word encodes a bl to the recompiled function; the copy's relocation says kB.
  put_code(kA, {enc_b(kA, kRecompiled, true), kBlr});
  put_code(kB, {addi(3, 3, 10), kBlr});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 10u);
  EXPECT_TRUE(recompiled_calls.empty());
}

TEST_F(Frame, ConditionalCallNotTakenStillSetsLr) {
  // bnel cr0 with EQ set: not taken. LK writes LR all the same, as the architecture says,
  // and the flow goes on after the branch.
  ctx.cr[2] = 1;
  put_code(kA, {0x40820000 | 8 | 1 /* bnel +8 */, addi(3, 3, 1), kBlr});
  interp::run(&ctx, ks::mem::guest_base, kA);
  EXPECT_EQ(ctx.gpr[3], 1u);
  EXPECT_EQ(ctx.lr, kA + 4);
  EXPECT_TRUE(recompiled_calls.empty());
}

TEST_F(Frame, ActiveFlagIsWrittenIntoTheGameModule) {
  u8 flag = 7;
  GameModuleDescriptor descriptor{};
  descriptor.interp_active_slot = &flag;
  ks::game_module::loaded.descriptor = &descriptor;
  const CodeRange range{kA, kA + 4};
  interp::set_patched_ranges({}, std::span(&range, 1), {});
  EXPECT_EQ(flag, 1);
  interp::set_patched_ranges({}, {}, {});
  EXPECT_EQ(flag, 0);
  ks::game_module::loaded.descriptor = nullptr;
}

TEST_F(Frame, RangesAreCutToTheCodeRegion) {
  const u32 entries[] = {0x01FFFFFC, 0x02930000, 0x02500000};
  const CodeRange ranges[] = {{0x01FFFFF0, 0x02000008}, {0x0292FFF8, 0x02940000}};
  interp::set_patched_ranges(entries, ranges, {});
  EXPECT_TRUE(interp::is_interpreted(0x02000000));
  EXPECT_TRUE(interp::is_interpreted(0x02000004));
  EXPECT_FALSE(interp::is_interpreted(0x02000008));
  EXPECT_FALSE(interp::is_interpreted(0x01FFFFFC));
  EXPECT_TRUE(interp::is_interpreted(0x0292FFFC));
  EXPECT_FALSE(interp::is_interpreted(0x02930000));
  // An entry outside every range still becomes one; entries outside the region do not.
  EXPECT_TRUE(interp::is_interpreted(0x02500000));
  put_code(0x02500000, {addi(3, 3, 7), kBlr});
  EXPECT_TRUE(interp::try_enter(&ctx, ks::mem::guest_base, 0x02500000));
  EXPECT_EQ(ctx.gpr[3], 7u);
  EXPECT_TRUE(interp::active());
}

TEST_F(Frame, NoRangesLeaveTheInterpreterInactive) {
  testing::internal::CaptureStderr();
  interp::set_patched_ranges({}, {}, {});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("interpreter: 0 patched functions, 0 interpreted code ranges"), std::string::npos) << err;
  EXPECT_FALSE(interp::active());
  EXPECT_FALSE(interp::is_interpreted(kA));
}

TEST_F(Frame, CallsWithNowhereToGoAreFatal) {
  // A call out of the code region names the branch instruction as its origin.
  ctx.ctr = 0x01000000;
  put_code(kA, {0x4E800421 /* bctrl */});
  EXPECT_EXIT(interp::run(&ctx, ks::mem::guest_base, kA), ::testing::ExitedWithCode(1),
              "indirect call to 01000000 from 02001000 has no recompiled function");
  // A b to a word with neither interpreted code nor a CodeTable entry.
  put_code(kA, {enc_b(kA, 0x02200000, false)});
  EXPECT_EXIT(interp::run(&ctx, ks::mem::guest_base, kA), ::testing::ExitedWithCode(1),
              "indirect call to 02200000 from 02001000 has no recompiled function");
  // call_or_fail on a recompiled address reports the caller's origin.
  EXPECT_EXIT(interp::call_or_fail(&ctx, ks::mem::guest_base, kRecompiled, 0x02000444),
              ::testing::ExitedWithCode(1), "indirect call to 02100000 from 02000444 has no recompiled function");
}

// Before any randomized copy exists nothing is entered and every call without code is fatal.
// A death test runs in a fresh process, where set_patched_ranges has not run yet.
TEST(FrameWithoutCopy, NothingIsInterpreted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ks::mem::reserve_guest_memory();
        GuestContext ctx{};
        if (interp::try_enter(&ctx, ks::mem::guest_base, kA) || interp::is_interpreted(kA)) std::_Exit(3);
        interp::call_or_fail(&ctx, ks::mem::guest_base, kA, 0x02000FFC);
      },
      ::testing::ExitedWithCode(1), "indirect call to 02001000 from 02000FFC has no recompiled function");
}
}  // namespace

namespace reschedule {
using ks::test::Trace;

// Two equal service threads on core 0: the first raises its own reschedule request and runs
// interpreted code. A backward jump offers the reschedule point, so the second thread runs
// before the first ends; forward jumps never do.
std::string scenario(bool backward) {
  static Trace trace;
  static std::atomic<int> done{0};
  static std::atomic<u32> request_after{7};
  constexpr u32 kLoop = 0x02003000;
  const CodeRange range{kLoop, kLoop + 0x100};
  interp::set_patched_ranges({}, std::span(&range, 1), {});
  if (backward)  // li r3,0; addi r3,r3,1; cmpwi r3,3; blt -8; blr
    put_code(kLoop, {addi(3, 0, 0), addi(3, 3, 1), enc_d(11, 0, 3, 3), 0x4180FFF8, kBlr});
  else  // b +8 over one word; blr
    put_code(kLoop, {0x48000008, addi(3, 3, 1), kBlr});
  ks::test::service("first", 20, 1, [](ks::os::Thread& t) {
    trace.add("a");
    t.context.reschedule_word().store(1);
    interp::run(&t.context, ks::mem::guest_base, kLoop);
    request_after = t.context.reschedule_word().load();
    trace.add("a-end");
    ++done;
  });
  ks::test::service("second", 20, 1, [](ks::os::Thread&) {
    trace.add("b");
    ++done;
  });
  ks::os::start_cores();
  if (!ks::test::wait_until([] { return done == 2; })) return "threads did not finish";
  const std::string want = backward ? "a b a-end" : "a a-end b";
  if (trace.joined() != want) return "trace '" + trace.joined() + "', expected '" + want + "'";
  if (request_after != (backward ? 0u : 1u)) return "request left at " + std::to_string(request_after);
  return "";
}

TEST(FrameReschedule, BackwardJumpOffersTheReschedulePoint) {
  ks::test::run_scenario([] { return scenario(true); });
}

TEST(FrameReschedule, ForwardJumpDoesNot) {
  ks::test::run_scenario([] { return scenario(false); });
}
}  // namespace reschedule
