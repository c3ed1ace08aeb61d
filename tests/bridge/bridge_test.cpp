/*
 * Tests the bridge between guest code, whose registers live in a GuestContext, and handlers that
 * work on a BridgeCpuState. A trampoline copies the registers into a record, runs the handler and
 * copies the result registers back. The Bridge tests run on the test's own thread, where no record
 * is current; the BridgeOnCores tests start the core threads and run guest threads on them.
 * Handlers are plain functions and cannot capture, so they leave what they saw in globals, which
 * the checks read once an atomic flag says the guest thread is done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "bridge/cpu_state.h"
#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/code_table.h"
#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/loaded_module.h"
#include "core/os/guest_time.h"
#include "host/lib_support.h"
#include "os/heap.h"
#include "core/scheduler_harness.h"

namespace {
using ks::mem::host_ptr;
using ks::mem::load_be;
using ks::mem::store_be;
using ::testing::HasSubstr;
namespace dispatch = ks::dispatch;
namespace hle = ks::hle;

// Gives the registers values that tell them apart, so one copied to the wrong place shows up. The
// two halves of a float register differ in sign and size, and xer_so differs from its neighbours.
void fill_context(GuestContext& c) {
  for (u32 i = 0; i < 32; ++i) {
    c.gpr[i] = 0x1000 + i;
    c.fpr[i] = {i + 0.25, -(i + 0.5)};
    c.cr[i] = i & 1;
  }
  for (u32 i = 0; i < 8; ++i) c.gqr[i] = 0x70000 + i;
  c.lr = 0x02001234;
  c.ctr = 0x02005678;
  c.fpscr = 0xF0;
  c.xer_ca = 1;
  c.xer_so = 0;
  c.xer_ov = 1;
  c.core_index = 2;
}

// What the handler saw, and what it changes on its way out.
BridgeCpuState g_seen;
BridgeCpuState* g_seen_address = nullptr;
// Starts as 1 and not as null, because null is the expected answer: a handler that did not run
// would otherwise pass.
BridgeCpuState* g_current_inside = reinterpret_cast<BridgeCpuState*>(1);

void capture_and_scribble(BridgeCpuState* s) {
  // The record is saved before the first write below, so g_seen holds exactly what the trampoline
  // passed in.
  g_seen = *s;
  g_seen_address = s;
  g_current_inside = lib_bridge::current_cpu_state();
  // From here on r3, r4 and f1 get values that must reach the caller. The other writes must vanish
  // with the record.
  lib_bridge::set_return(s, 0xAAAA0003);
  s->gpr[4] = 0xAAAA0004;
  s->gpr[5] = 0xBAD;
  s->gpr[1] = 0xBAD;
  s->lr = 0xBAD;
  s->ctr = 0xBAD;
  s->cr[0] = 9;
  s->xer_ca = 0;
  s->fpscr = 0;
  s->gqr[0] = 0;
  s->fpr[0] = {-7.0, -7.0};
  s->fpr[1] = {11.5, 12.5};
  s->fpr[2] = {99.0, 99.0};
  s->instruction_address = s->lr;
}

class Bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // In this style a death test starts a new process that runs just that test. The trampoline
    // pool is then empty at the start, which the test that binds 512 handlers depends on, since
    // other tests here bind some too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KS_NO_MSGBOX", "1", 1);
  }
  void SetUp() override { ks::mem::reserve_guest_memory(); }
};

TEST_F(Bridge, TrampolineCopiesTheRegistersInAndOnlyTheResultsOut) {
  osLib_addHandler("bridgetest", "RoundTrip", &capture_and_scribble);
  // The registry holds the trampoline and not the handler, so it can be called like recompiled
  // code, with a context and the memory base.
  hle::Handler trampoline = hle::find_function("bridgetest", "RoundTrip");
  ASSERT_NE(trampoline, nullptr);

  GuestContext ctx{};
  fill_context(ctx);
  // Copied before the call and later changed in three registers. Comparing it with the whole
  // context also catches damage to registers not named here, such as f14 to f31.
  GuestContext expected = ctx;
  trampoline(&ctx, ks::mem::guest_base);

  // Everything the record holds, as the context held it.
  EXPECT_EQ(g_seen.instruction_address, 0u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(g_seen.gpr[i], expected.gpr[i]) << "r" << i;
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(g_seen.fpr[i].ps0, expected.fpr[i].ps0) << "f" << i;
    EXPECT_EQ(g_seen.fpr[i].ps1, expected.fpr[i].ps1) << "f" << i;
  }
  EXPECT_EQ(0, std::memcmp(g_seen.cr, expected.cr, 32));
  EXPECT_EQ(0, std::memcmp(g_seen.gqr, expected.gqr, sizeof expected.gqr));
  EXPECT_EQ(g_seen.fpscr, expected.fpscr);
  EXPECT_EQ(g_seen.xer_ca, 1);
  EXPECT_EQ(g_seen.xer_so, 0);
  EXPECT_EQ(g_seen.xer_ov, 1);
  EXPECT_EQ(g_seen.lr, expected.lr);
  EXPECT_EQ(g_seen.ctr, expected.ctr);
  EXPECT_EQ(g_seen.core_index, 2u);
  EXPECT_EQ(g_seen.guest_context, &ctx);
  // Off the core threads there is no thread to hold a current record.
  EXPECT_EQ(g_current_inside, nullptr);
  EXPECT_EQ(lib_bridge::current_cpu_state(), nullptr);

  // Back come r3, r4 and both halves of f1; every other change is dropped with the record.
  expected.gpr[3] = 0xAAAA0003;
  expected.gpr[4] = 0xAAAA0004;
  expected.fpr[1] = {11.5, 12.5};
  EXPECT_EQ(0, std::memcmp(&ctx, &expected, sizeof ctx));
}

// The value splits into 1 for r3 and 2 for r4.
void returns_64(BridgeCpuState* s) { lib_bridge::set_return64(s, 0x0000000100000002ull); }

TEST_F(Bridge, SixtyFourBitResultIsHighWordInR3) {
  GuestContext ctx{};
  lib_bridge::trampoline_for(&returns_64)(&ctx, ks::mem::guest_base);
  EXPECT_EQ(ctx.gpr[3], 1u);
  EXPECT_EQ(ctx.gpr[4], 2u);
}

void shared_handler(BridgeCpuState* s) { s->gpr[3] = 24; }

// Trampolines belong to handlers and not to export names. Registering one handler in two libraries
// therefore takes one slot of the limited pool.
TEST_F(Bridge, OneHandlerUnderTwoExportsHasOneTrampoline) {
  osLib_addHandler("snd_core", "AXShared", &shared_handler);
  osLib_addHandler("sndcore2", "AXShared", &shared_handler);
  hle::Handler a = hle::find_function("snd_core", "AXShared");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, hle::find_function("sndcore2", "AXShared"));
  EXPECT_EQ(a, lib_bridge::trampoline_for(&shared_handler));
  EXPECT_NE(a, lib_bridge::trampoline_for(&returns_64));
  // Library names are case-sensitive.
  EXPECT_EQ(hle::find_function("SND_CORE", "AXShared"), nullptr);
}

template <int N>
void numbered_handler(BridgeCpuState* s) {
  // The body differs with N, so r3 shows which handler a trampoline really ran.
  s->gpr[3] = N;
}
template <size_t... I>
constexpr std::array<lib_bridge::CpuHandler, sizeof...(I)> numbered_handlers(std::index_sequence<I...>) {
  // Expands the index pack into one function pointer per number, so entry i is the handler that
  // returns i.
  return {&numbered_handler<static_cast<int>(I)>...};
}
// One more than the pool holds: entries 0 to 511 fit, and entry 512 is the one that must fail.
constexpr auto kHandlers = numbered_handlers(std::make_index_sequence<513>{});

// The lines written to stderr show how far the child got: 512 distinct trampolines, then a repeat
// of handler 7 that needs no new slot, then the fatal message. If the last binding succeeded, the
// child would exit with 0 and the test would fail.
TEST_F(Bridge, FiveHundredThirteenthHandlerIsFatal) {
  EXPECT_EXIT(
      {
        std::set<hle::Handler> distinct;
        for (int i = 0; i < 512; ++i) distinct.insert(lib_bridge::trampoline_for(kHandlers[i]));
        // Each trampoline runs its own handler.
        GuestContext ctx{};
        lib_bridge::trampoline_for(kHandlers[511])(&ctx, ks::mem::guest_base);
        if (distinct.size() == 512 && ctx.gpr[3] == 511) std::fputs("bound 512\n", stderr);
        lib_bridge::trampoline_for(kHandlers[7]);  // already bound: still served
        std::fputs("rebound\n", stderr);
        lib_bridge::trampoline_for(kHandlers[512]);
        std::fputs("not reached\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "bound 512.*rebound.*lib_bridge: out of export trampolines");
}

TEST_F(Bridge, VirtualPointerRegistersNothing) {
  ::testing::internal::CaptureStderr();
  osLib_addVirtualPointer("gx2", "someData", 0x10000000);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[hle] osLib_addVirtualPointer(gx2::someData) ignored"));
  EXPECT_EQ(hle::find_function("gx2", "someData"), nullptr);
  EXPECT_EQ(hle::find_data("gx2", "someData"), nullptr);
}

TEST_F(Bridge, SysAllocRaisesSmallAlignmentsToFour) {
  struct Case {
    u32 alignment;
    u32 expected;
  };
  for (const Case c : {Case{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {8, 8}, {32, 32}, {4096, 4096}}) {
    SCOPED_TRACE(c.alignment);
    // The one-byte block keeps the next address from being aligned by luck, so the alignment must
    // come from the call under test.
    ks::mem::sys_alloc(1, 1);  // leaves the cursor odd
    const u32 a = lib_bridge::sys_alloc(8, c.alignment);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a % c.expected, 0u);
    EXPECT_NE(a % (c.expected * 2), 1u);
  }
}

// Off the core threads, questions about the current state get fixed answers, such as core 1 and a
// null thread. Calls that need a record to work on, call_guest and sleep_ticks, end the process
// with a message that names them.
TEST_F(Bridge, ServicesWithoutARecordAnswerDefaults) {
  EXPECT_EQ(lib_bridge::current_cpu(), nullptr);
  EXPECT_EQ(lib_bridge::cpu_core_index(), 1u);
  EXPECT_EQ(lib_bridge::current_core_id(), 1u);
  EXPECT_EQ(lib_bridge::current_os_thread(), nullptr);
  EXPECT_EQ(lib_bridge::sdk_version(), 20911u);
  lib_bridge::on_gx2_init();
  EXPECT_EXIT(lib_bridge::call_guest(0x02000100), ::testing::ExitedWithCode(1),
              "lib_bridge::call_guest called without a current CPU record");
  EXPECT_EXIT(lib_bridge::sleep_ticks(1), ::testing::ExitedWithCode(1),
              "lib_bridge::sleep_ticks called without a current CPU record");
}

TEST_F(Bridge, TimeServicesCountTicksAndCycles) {
  ks::os::init_time(0, 0);
  const u64 ticks = lib_bridge::timer_ticks();
  const u64 cycles = lib_bridge::core_cycles();
  // A timer tick is 20 core cycles. The cycles are read second and so cannot be lower; the upper
  // bound allows one second between the two reads.
  EXPECT_GE(cycles, ticks * 20);
  EXPECT_LT(cycles, (ticks + ks::os::kTicksPerSecond) * 20);
  EXPECT_GE(lib_bridge::system_time(), lib_bridge::timer_ticks() - 1);
}

u32 g_callable_runs = 0;
void callable(BridgeCpuState* s) {
  ++g_callable_runs;
  s->gpr[3] = s->gpr[3] * 2;
}

TEST_F(Bridge, GuestCallableHandlersGetANewThunkEachTime) {
  // The table has to exist before thunks are made, because their addresses are looked up in it
  // below.
  dispatch::ensure_code_table();
  const u32 a = lib_bridge::make_guest_callable(&callable);
  const u32 b = lib_bridge::make_guest_callable(&callable);
  // Each call hands out a new guest address, but both addresses lead to the handler's single
  // trampoline.
  EXPECT_NE(a, b);
  EXPECT_NE(dispatch::lookup(a), nullptr);
  EXPECT_EQ(dispatch::lookup(a), dispatch::lookup(b));
  EXPECT_EQ(dispatch::lookup(a), lib_bridge::trampoline_for(&callable));
  GuestContext ctx{};
  ctx.gpr[3] = 21;
  // Goes in through the guest address, as guest code would: r3 goes from 21 to 42 in one run.
  dispatch::call_guest_function(&ctx, ks::mem::guest_base, b);
  EXPECT_EQ(ctx.gpr[3], 42u);
  EXPECT_EQ(g_callable_runs, 1u);
}

TEST_F(Bridge, WithCpuStateRunsTheFunctionAndRejectsAnEmptyOne) {
  GuestContext ctx{};
  fill_context(ctx);
  bool ran = false;
  lib_bridge::with_cpu_state(&ctx, [&] { ran = true; });
  EXPECT_TRUE(ran);
  // An empty std::function throws when it is called; the exception must reach the caller and not
  // end the process.
  EXPECT_THROW(lib_bridge::with_cpu_state(&ctx, std::function<void()>()), std::bad_function_call);
}

TEST_F(Bridge, DefaultHeapServices) {
  ks::hle::init_heaps(0x10800000, 0x50000000);
  u8* a = static_cast<u8*>(lib_bridge::heap_alloc(100, 32));
  ASSERT_NE(a, nullptr);
  const u32 address = ks::mem::guest_address_of(a);
  EXPECT_EQ(address % 32, 0u);
  EXPECT_GE(address, 0x10800000u);
  u8* b = static_cast<u8*>(lib_bridge::heap_alloc_64(10));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ks::mem::guest_address_of(b) % 64, 0u);
  // A request larger than the heap answers null and is not fatal, so callers have to check for it.
  EXPECT_EQ(lib_bridge::heap_alloc(0xF0000000, 4), nullptr);

  ::testing::internal::CaptureStderr();
  lib_bridge::heap_free(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  lib_bridge::heap_free(a);
  EXPECT_EQ(lib_bridge::heap_alloc(100, 32), a);  // the freed block serves again
}

TEST_F(Bridge, LibAssertIsFatal) {
  lib_assert(true);
  EXPECT_EXIT(lib_assert(false), ::testing::ExitedWithCode(1), "\\[fatal\\] lib_assert failed");
}

// --- On the core threads -----------------------------------------------------------------

constexpr u32 kCallerAddress = 0x02000100;  // stands in for recompiled code
constexpr u32 kNestedAddress = 0x02000200;

// The fields up to f2 are written by the handler during the call, the rest by the caller after it.
// The defaults are values that the checks reject, so a call that did not happen cannot pass.
struct ImportSeen {
  bool own_record = false;
  u32 core_index = 99;
  u32 cpu_core_index = 99;
  void* os_thread = nullptr;
  u32 args[4] = {};
  f64 f1 = 0, f2 = 0;
  // The caller after the import returned.
  u32 r3 = 0, r5 = 0, r1 = 0, lr = 0;
  f64 f1_ps0 = 0, f1_ps1 = 0, f2_back = 0;
  BridgeCpuState* current_after = reinterpret_cast<BridgeCpuState*>(1);
};
ImportSeen g_import;

void bridged_sum(BridgeCpuState* s) {
  g_import.own_record = lib_bridge::current_cpu_state() == s && lib_bridge::current_cpu() == s;
  g_import.core_index = s->core_index;
  g_import.cpu_core_index = lib_bridge::cpu_core_index();
  g_import.os_thread = lib_bridge::current_os_thread();
  g_import.args[0] = s->gpr[3];
  g_import.args[1] = s->gpr[4];
  g_import.args[2] = s->gpr[5];
  // The first eight integer arguments travel in r3 to r10, so the ninth lies on the stack. It must
  // be read before r1 is overwritten below.
  g_import.args[3] = load_be<u32>(host_ptr(s->gpr[1] + 8));  // the ninth argument
  g_import.f1 = s->fpr[1].ps0;
  g_import.f2 = s->fpr[2].ps0;
  lib_bridge::set_return(s, s->gpr[3] + s->gpr[4] + s->gpr[5] + g_import.args[3]);
  // With 1.5 and 0.25 this gives 3.25 in the first half. The second half, 7.0, shows that both
  // halves of f1 are returned.
  s->fpr[1] = {s->fpr[1].ps0 * 2 + s->fpr[2].ps0, 7.0};
  // These writes must stay in the record. The caller checks that r5, r1, lr and f2 still hold its
  // own values.
  s->gpr[5] = 0xBAD;
  s->gpr[1] = 0xBAD;
  s->lr = 0xBAD;
  s->fpr[2].ps0 = 99;
  s->instruction_address = s->lr;
}

// Plays the part of a recompiled function: it opens a 32-byte stack frame, loads arguments, calls
// an import and closes the frame. The handler's sum is 1 + 20 + 300 + 1000 = 1321.
void recompiled_caller(GuestContext* c, u8* base) {
  const u32 r1 = c->gpr[1];
  c->gpr[1] -= 32;
  store_be<u32>(host_ptr(c->gpr[1] + 8), 1000);
  c->gpr[3] = 1;
  c->gpr[4] = 20;
  c->gpr[5] = 300;
  c->fpr[1].ps0 = 1.5;
  c->fpr[2].ps0 = 0.25;
  c->lr = 0x02000150;
  // The last argument is an index into kImports; 0 is GX2BridgeSum.
  dispatch::call_import(c, base, 0);
  g_import.r3 = c->gpr[3];
  g_import.r5 = c->gpr[5];
  // Adding the frame size back makes this comparable with r1 on entry, and a handler's 0xBAD would
  // show.
  g_import.r1 = c->gpr[1] + 32;
  g_import.lr = c->lr;
  g_import.f1_ps0 = c->fpr[1].ps0;
  g_import.f1_ps1 = c->fpr[1].ps1;
  g_import.f2_back = c->fpr[2].ps0;
  g_import.current_after = lib_bridge::current_cpu_state();
  // A guest function must return with the stack pointer it was given.
  c->gpr[1] = r1;
}

// Pairs that must come out equal, such as r1 and lr of the context before and after, start with
// different values, so they cannot match unless the code ran.
struct NestedSeen {
  bool inner_own = false, import_own = false, outer_again = false, back_is_outer = false;
  u32 inner_r3 = 0, inner_r10 = 0, inner_r1 = 0, inner_lr = 1, outer_r1 = 0;
  f64 inner_f8 = 0;
  u32 results[2] = {};
  u32 ctx_r1_before = 0, ctx_r1_after = 1, ctx_lr_before = 0, ctx_lr_after = 1;
  u32 import_result = 0;
  bool outer_after_import = false;
};
NestedSeen g_nested;
// Guest address of the thunk for inner_callable. The scenario sets it before the cores start,
// because bridged_outer reads it on a guest thread.
u32 g_inner_thunk = 0;

void inner_callable(BridgeCpuState* s) {
  g_nested.inner_own = lib_bridge::current_cpu_state() == s;
  g_nested.inner_r3 = s->gpr[3];
  g_nested.inner_r10 = s->gpr[10];
  g_nested.inner_r1 = s->gpr[1];
  g_nested.inner_lr = s->lr;
  g_nested.inner_f8 = s->fpr[8].ps0;
  // Returns 5 in r3 and 6 in r4, which call_guest has to copy into the outer record.
  lib_bridge::set_return64(s, 0x0000000500000006ull);
}

void bridged_import_inner(BridgeCpuState* s) {
  g_nested.import_own = lib_bridge::current_cpu_state() == s;
  s->gpr[3] = 77;
}

// Recompiled code that calls a bridged import while an outer bridged call is running.
void recompiled_nested(GuestContext* c, u8* base) {
  // Index 1 in kImports is TCLBridgeInner, whose handler answers 77.
  dispatch::call_import(c, base, 1);
  g_nested.import_result = c->gpr[3];
}

// Makes two nested calls from inside a handler: first to a thunk that leads straight to another
// handler, then to recompiled code that calls a bridged import. After each one the outer record
// must be current again and hold the callee's results.
void bridged_outer(BridgeCpuState* s) {
  GuestContext* ctx = s->guest_context;
  g_nested.ctx_r1_before = ctx->gpr[1];
  g_nested.ctx_lr_before = ctx->lr;
  g_nested.outer_r1 = s->gpr[1];
  // Arguments are passed by writing them to the handler's own record. r3 and r10 are the first and
  // last integer argument registers and f8 is the last one for floats, so the ends of both ranges
  // are covered.
  s->gpr[3] = 0x33;
  s->gpr[10] = 0xAA;
  s->fpr[8].ps0 = 8.5;
  // The callee runs with r1 lowered by 64 and lr set to 0. The context's own r1 and lr must be
  // back afterwards, or the guest code that called this handler would go on with a wrong stack.
  BridgeCpuState* back = lib_bridge::call_guest(g_inner_thunk);
  g_nested.back_is_outer = back == s;
  g_nested.outer_again = lib_bridge::current_cpu_state() == s;
  g_nested.results[0] = s->gpr[3];
  g_nested.results[1] = s->gpr[4];
  g_nested.ctx_r1_after = ctx->gpr[1];
  g_nested.ctx_lr_after = ctx->lr;
  lib_bridge::call_guest(kNestedAddress);
  g_nested.outer_after_import = lib_bridge::current_cpu_state() == s && s->gpr[3] == 77;
}

// The order matters, since call_import takes a position in this table. Each scenario registers
// just the handler that it calls.
const ImportEntry kImports[] = {
    {0, 0, "gx2", "GX2BridgeSum", 1, {}, 0x0200F000},
    {1, 0, "TCL", "TCLBridgeInner", 1, {}, 0x0200F004},
};
const FunctionEntry kFunctions[] = {
    {kCallerAddress, 0, &recompiled_caller},
    {kNestedAddress, 0, &recompiled_nested},
    {0, 0, nullptr},
};

// Points the loaded module at the tables above. The fields have to be set before build_tables
// runs, and the scenarios register their handlers before bind_imports connects them.
void load_fake_module() {
  auto& m = ks::game_module::loaded;
  m.functions = kFunctions;
  m.imports = kImports;
  m.import_count = 2;
  dispatch::build_tables();
}

// An empty string means a pass, so adding up the results gives the list of failed checks, and an
// empty sum is success.
std::string check(bool ok, const char* what) { return ok ? "" : std::string(what) + "; "; }

TEST(BridgeOnCores, BoundImportSeesAndReturnsTheGuestRegisters) {
  ks::test::run_scenario([] {
    osLib_addHandler("gx2", "GX2BridgeSum", &bridged_sum);
    load_fake_module();
    hle::bind_imports();
    std::atomic<bool> done{false};
    void* expected_thread = nullptr;
    u32 expected_core = 0, expected_r1 = 0;
    // The number after the priority is a mask of cores: 7 allows all three, 1 keeps a thread on
    // core 0.
    ks::test::service("caller", 10, 7, [&](ks::os::Thread& self) {
      expected_thread = host_ptr(self.guest_thread);
      // The expected values are taken on the guest thread itself, as it may run on any of the
      // three cores.
      expected_r1 = self.context.gpr[1];
      expected_core = self.context.core_index;
      dispatch::call_guest_function(&self.context, ks::mem::guest_base, kCallerAddress);
      done = true;
    });
    ks::os::start_cores();
    // The globals are read after done is seen as true. That atomic flag also makes the guest
    // thread's plain writes visible here.
    if (!ks::test::wait_until([&] { return done.load(); })) return std::string("no call");
    const ImportSeen& g = g_import;
    return check(g.own_record, "record is not current inside") +
           check(g.core_index == expected_core && g.cpu_core_index == expected_core, "core index") +
           check(g.os_thread == expected_thread, "console thread record") +
           check(g.args[0] == 1 && g.args[1] == 20 && g.args[2] == 300 && g.args[3] == 1000, "arguments") +
           check(g.f1 == 1.5 && g.f2 == 0.25, "float arguments") +
           check(g.r3 == 1321, "r3 result") + check(g.f1_ps0 == 3.25 && g.f1_ps1 == 7.0, "f1 result") +
           check(g.r5 == 300 && g.lr == 0x02000150 && g.f2_back == 0.25, "r5, lr or f2 changed") +
           check(g.r1 == expected_r1, "r1 changed") +
           check(g.current_after == nullptr, "record still current after the call");
  });
}

TEST(BridgeOnCores, NestedGuestCallsInstallAndRestoreTheirRecords) {
  ks::test::run_scenario([] {
    osLib_addHandler("TCL", "TCLBridgeInner", &bridged_import_inner);
    load_fake_module();
    hle::bind_imports();
    g_inner_thunk = lib_bridge::make_guest_callable(&inner_callable);
    std::atomic<bool> done{false};
    BridgeCpuState* after = reinterpret_cast<BridgeCpuState*>(1);
    ks::test::service("outer", 10, 7, [&](ks::os::Thread& self) {
      // Calling the trampoline directly makes this the outermost bridged call, so when it returns
      // no record may be current.
      lib_bridge::trampoline_for(&bridged_outer)(&self.context, ks::mem::guest_base);
      after = lib_bridge::current_cpu_state();
      done = true;
    });
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load(); })) return std::string("no call");
    const NestedSeen& g = g_nested;
    return check(g.inner_own, "inner record not current") + check(g.back_is_outer, "call_guest result") +
           check(g.outer_again, "outer record not restored") +
           check(g.inner_r3 == 0x33 && g.inner_r10 == 0xAA && g.inner_f8 == 8.5, "arguments not passed") +
           check(g.inner_r1 == g.outer_r1 - 64 && g.inner_lr == 0, "callee frame") +
           check(g.results[0] == 5 && g.results[1] == 6, "results not copied back") +
           check(g.ctx_r1_after == g.ctx_r1_before && g.ctx_lr_after == g.ctx_lr_before, "r1 or lr not restored") +
           check(g.import_own && g.import_result == 77 && g.outer_after_import, "nested import") +
           check(after == nullptr, "record left current");
  });
}

TEST(BridgeOnCores, SleepLastsItsTicksAndNeverWrapsAround) {
  ks::test::run_scenario([] {
    std::atomic<bool> done{false};
    u64 long_sleep = 0, short_sleep = 0;
    // The two defaults differ, so the comparison of cores fails if the body did not run.
    u32 core_inside = 99, core_of_thread = 98;
    bool record_inside = false, record_after = true;
    ks::test::service("sleeper", 10, 7, [&](ks::os::Thread& self) {
      // A marker in r3 shows that with_cpu_state filled its record from this context.
      self.context.gpr[3] = 0x4321;
      lib_bridge::with_cpu_state(&self.context, [&] {
        BridgeCpuState* s = lib_bridge::current_cpu_state();
        record_inside = s && s->guest_context == &self.context && s->gpr[3] == 0x4321;
        core_inside = lib_bridge::cpu_core_index();
        core_of_thread = self.context.core_index;
        const u64 t0 = ks::os::host_ns();
        lib_bridge::sleep_ticks(6'215'625);  // 100 ms
        const u64 t1 = ks::os::host_ns();
        // At 62,156,250 ticks a second this is just under 500,000 ns, hence the bound of 499,000
        // below. A wait cut down to whole milliseconds would be 0 and fail.
        lib_bridge::sleep_ticks(31'078);  // half a millisecond
        long_sleep = t1 - t0;
        short_sleep = ks::os::host_ns() - t1;
      });
      record_after = lib_bridge::current_cpu_state() != nullptr;
      done = true;
    });
    // Nanoseconds that fit 64 bits, but not once added to the clock.
    const u64 huge = ks::os::ns_to_ticks(std::numeric_limits<u64>::max() - 1'000'000'000);
    // If the deadline wrapped past 64 bits it would lie in the past, and this thread would be
    // finished by the time its state is read.
    ks::os::Thread* forever = ks::test::service("forever", 10, 7, [&](ks::os::Thread& self) {
      lib_bridge::with_cpu_state(&self.context, [&] { lib_bridge::sleep_ticks(huge); });
    });
    ks::os::start_cores();
    if (!ks::test::wait_until([&] { return done.load(); })) return std::string("sleeper stuck");
    // Leaves the second thread time to fall asleep, and to wake too early if the deadline were
    // wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool still_waiting;
    {
      // The scheduler changes thread states on the core threads, so the state is read under its
      // lock.
      ks::os::SchedLock lock;
      still_waiting = forever->state == ks::os::ThreadState::waiting;
    }
    return check(record_inside, "with_cpu_state record") + check(!record_after, "record left current") +
           check(core_inside == core_of_thread, "core index inside") +
           check(long_sleep >= 100'000'000, "100 ms sleep too short") +
           check(short_sleep >= 499'000, "half-millisecond sleep too short") +
           check(still_waiting, "a sleep beyond the clock ended");
  });
}

TEST(BridgeOnCores, YieldExitAndThreadFinished) {
  ks::test::run_scenario([] {
    ks::test::Trace trace;
    std::atomic<bool> b_done{false};
    // Starts as true, so the check fails unless b really asked while a was still ready.
    bool finished_while_ready = true;
    // Both on core 0 only, same priority: a yield hands the core to b.
    ks::os::Thread* a = ks::test::service("a", 10, 1, [&](ks::os::Thread& self) {
      lib_bridge::with_cpu_state(&self.context, [&] {
        trace.add("a1");
        lib_bridge::yield();
        trace.add("a3");
        // Does not return, even from inside with_cpu_state; the trace entry after the block would
        // give it away.
        lib_bridge::exit_thread(5);
      });
      trace.add("not reached");
    });
    ks::test::service("b", 10, 1, [&](ks::os::Thread&) {
      trace.add("b2");
      // At this point a has yielded and waits for the core, so it must not count as finished.
      finished_while_ready = lib_bridge::thread_finished(host_ptr(a->guest_thread));
      b_done = true;
    });
    ks::os::start_cores();
    void* record = host_ptr(a->guest_thread);
    if (!ks::test::wait_until([&] { return b_done.load() && lib_bridge::thread_finished(record); }))
      return std::string("a never finished: ") + trace.joined();
    return check(trace.joined() == "a1 b2 a3", "order") + check(!finished_while_ready, "finished early") +
           check(a->exit_value == 5, "exit value") +
           check(lib_bridge::thread_finished(host_ptr(0x10400000)), "unknown record counts as finished");
  });
}

TEST(BridgeOnCores, EventsAndMutexesWaitAsTheRecordsThread) {
  ks::test::run_scenario([] {
    ks::test::Trace trace;
    void* manual = host_ptr(lib_bridge::sys_alloc(36, 32));
    void* automatic = host_ptr(lib_bridge::sys_alloc(36, 32));
    void* mutex = host_ptr(lib_bridge::sys_alloc(44, 32));
    lib_bridge::init_event(manual, 2, 0);     // 2 is not "signalled"; 0 is manual reset
    lib_bridge::init_event(automatic, 1, 1);  // signalled, auto reset
    lib_bridge::init_mutex(mutex, "unused name");
    // Wraps a body so that it runs with a current record on its guest thread, which the waiting
    // calls use to know whom to block. The body is captured by copy because the returned lambda
    // outlives this call.
    auto bridged = [](std::function<void()> body) {
      return [body](ks::os::Thread& self) { lib_bridge::with_cpu_state(&self.context, body); };
    };
    std::atomic<int> stage{0};
    ks::test::service("w1", 10, 7, bridged([&] {
      trace.add(lib_bridge::wait_event(manual) ? "w1-woke" : "w1-false");
      // Set after the trace entry, so whoever sees the new stage also finds the entry in the
      // trace.
      stage = 1;
    }));
    ks::test::service("w3", 10, 7, bridged([&] {
      lib_bridge::wait_event(automatic);  // set: passes and resets
      trace.add("w3-first");
      lib_bridge::wait_event(automatic);
      trace.add("w3-second");
      stage = 2;
    }));
    ks::os::start_cores();
    // Time for both threads to reach their waits. By then w3 has passed the signalled event once,
    // and w1 must still be blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string before = trace.joined();
    lib_bridge::set_event(manual);
    if (!ks::test::wait_until([&] { return stage.load() == 1; })) return "w1 never woke: " + trace.joined();
    // The manual event stays set after waking w1, so a later waiter passes without another signal.
    std::atomic<bool> w2{false};
    ks::test::service("w2", 10, 7, bridged([&] { w2 = lib_bridge::wait_event(manual); }));
    if (!ks::test::wait_until([&] { return w2.load(); })) return std::string("a set manual event blocked");
    lib_bridge::signal_event(automatic);
    if (!ks::test::wait_until([&] { return stage.load() == 2; })) return "w3 never woke: " + trace.joined();

    // Recursive lock; the second thread waits until both unlocks.
    ks::test::Trace order;
    std::atomic<bool> m2_done{false};
    // Both threads are kept on core 0. m1 yields while it holds the mutex twice, which gives m2
    // the chance to run and block. A lock that was not recursive would hang m1 on its second call,
    // and one that did not exclude m2 would put m2 before m1-unlock.
    ks::test::service("m1", 10, 1, bridged([&] {
      lib_bridge::lock_mutex(mutex);
      lib_bridge::lock_mutex(mutex);
      order.add("m1");
      lib_bridge::yield();
      order.add("m1-unlock");
      lib_bridge::unlock_mutex(mutex);
      lib_bridge::unlock_mutex(mutex);
    }));
    ks::test::service("m2", 10, 1, bridged([&] {
      lib_bridge::lock_mutex(mutex);
      order.add("m2");
      lib_bridge::unlock_mutex(mutex);
      m2_done = true;
    }));
    if (!ks::test::wait_until([&] { return m2_done.load(); })) return "m2 never locked: " + order.joined();
    return check(before == "w3-first", "events before the signals") +
           check(trace.joined() == "w3-first w1-woke w3-second", "event order") +
           check(order.joined() == "m1 m1-unlock m2", "mutex order");
  });
}
}  // namespace
