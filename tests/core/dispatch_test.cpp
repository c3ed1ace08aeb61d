/*
 * Checks how guest calls reach host handlers, through import slots and through the code table that
 * is indexed by guest address. A FakeModule fills the global module record, build_tables sizes the
 * handler list and fills the code table from it, and only then are handlers bound or thunks made.
 * Handlers read their arguments from r3 upwards in the GuestContext and return in r3, which is
 * what the tests inspect. Fatal paths end the process, so they run in death tests that match the
 * exit code and the message.
 */
#include "core/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/betype.h"
#include "core/code_table.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/loaded_module.h"
#include "core/os/thread.h"
#include "core/thunks.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;
namespace dispatch = ks::dispatch;
namespace hle = ks::hle;

// The search resumes one character after each match, so overlapping matches count too.
int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

void set_r3(GuestContext* c, u8*) { c->gpr[3] = 0x11; }
void set_r3_other(GuestContext* c, u8*) { c->gpr[3] = 0x22; }
void add_r3_r4(GuestContext* c, u8*) { c->gpr[3] += c->gpr[4]; }

// The first field is the slot passed to call_import. Binding counts kind 1 as functions and kinds
// 2 and 7 as data. Unbound and noInit are never registered here, so each group has one entry that
// can't be bound.
const ImportEntry kImports[] = {
    {0, 0, "testlib", "Bound", 1, {}, 0x0200F000},
    {1, 0, "testlib", "Unbound", 1, {}, 0x0200F004},
    {2, 0, "testlib", "dataItem", 2, {}, 0x10000040},
    {3, 0, "testlib", "noInit", 7, {}, 0x10000044},
};

u32 g_data_init_address = 0;
// Keeps the address it was given and writes a big-endian word there, so a test can check both the
// argument and the guest memory.
void init_data(u32 a) {
  g_data_init_address = a;
  ks::mem::store_be<u32>(ks::mem::host_ptr(a), 0xC0FFEE);
}

// These objects register their entries during static initialisation, before any test runs.
const hle::RegisterFunction kBound{"testlib", "Bound", &set_r3};
const hle::RegisterData kData{"testlib", "dataItem", &init_data};

// A module as the loader would leave it, without a shared library.
struct FakeModule {
  void* code_table_variable = nullptr;
  // 9 is a value the code under test doesn't write by itself, so it shows whether the flag was
  // touched.
  u8 interp_flag = 9;
  GameInfo info{0x02000100, 0, 0, 0x10000, ""};
  std::vector<FunctionEntry> functions;
  GameModuleDescriptor descriptor{};
  // The closing entry with a null function ends the list. It is added before functions.data() is
  // taken, since push_back may move the storage. The global record keeps pointers into this
  // object, so it must stay alive and in place while the tables are used.
  explicit FakeModule(std::vector<FunctionEntry> list) : functions(std::move(list)) {
    functions.push_back({0, 0, nullptr});
    descriptor = {1, 0x300, "test", nullptr, functions.data(), kImports, 4, 0, &info, nullptr,
                  &code_table_variable, &interp_flag};
    auto& m = ks::game_module::loaded;
    m.descriptor = &descriptor;
    m.functions = functions.data();
    m.imports = kImports;
    m.import_count = 4;
    m.game_info = info;
  }
};

class Dispatch : public ::testing::Test {
 protected:
  // Tables, thunks and frames in these tests live at fixed guest addresses, so guest memory has to
  // be reserved first.
  void SetUp() override { ks::mem::reserve_guest_memory(); }
  GuestContext ctx{};
};

TEST_F(Dispatch, BuildTablesFillsTheCodeTableAndPublishesIt) {
  FakeModule m({{0x02000100, 0, &set_r3},
                {0x02000200, 0, &set_r3},
                {0x02000200, 0, &set_r3_other},  // the later entry counts
                {0x01FFFFFC, 0, &set_r3},        // outside the table: skipped
                {0x02918000, 0, &set_r3}});      // thunk area: skipped
  dispatch::build_tables();
  EXPECT_EQ(m.code_table_variable, static_cast<void*>(dispatch::code_table));
  EXPECT_EQ(dispatch::lookup(0x02000100), &set_r3);
  EXPECT_EQ(dispatch::lookup(0x02000200), &set_r3_other);
  // Table slots stand for four bytes each; an address between two slots must give null, not the
  // function of the slot below.
  EXPECT_EQ(dispatch::lookup(0x02000102), nullptr) << "not a multiple of 4";
  EXPECT_EQ(dispatch::lookup(0x02000104), nullptr);
  EXPECT_EQ(dispatch::lookup(0x02930000), nullptr);
  EXPECT_EQ(dispatch::lookup(0x02918000), nullptr);
  EXPECT_EQ(dispatch::import_handlers().size(), 4u);
  EXPECT_EQ(m.interp_flag, 9) << "only the interpreter writes the flag";
  ks::game_module::set_interpreter_active(true);
  EXPECT_EQ(m.interp_flag, 1);
}

TEST_F(Dispatch, AnEmptyFunctionListLeavesOnlyNulls) {
  FakeModule m({});
  dispatch::build_tables();
  // Other tests of this process use 0x02000100 and 0x02000200.
  for (u32 a = 0x02000000; a < 0x02000100; a += 4) ASSERT_EQ(dispatch::lookup(a), nullptr);
  // The two loops leave out 0x02000100 to 0x020002FF, the range where other tests put functions.
  for (u32 a = 0x02000300; a < 0x02010000; a += 4) ASSERT_EQ(dispatch::lookup(a), nullptr);
}

TEST_F(Dispatch, UnboundImportReturnsZeroAndLogsItsFirstThreeCalls) {
  FakeModule m({});
  dispatch::build_tables();
  ::testing::internal::CaptureStderr();
  // Five calls give three log lines, but the return value is set to 0 each time. r4 shows that the
  // other registers are left alone.
  for (int i = 0; i < 5; ++i) {
    ctx.gpr[3] = 0x1234;
    ctx.gpr[4] = 0x5678;
    ctx.lr = 0x02000120;
    dispatch::call_import(&ctx, ks::mem::guest_base, 1);
    EXPECT_EQ(ctx.gpr[3], 0u);
    EXPECT_EQ(ctx.gpr[4], 0x5678u);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "] [hle] unimplemented testlib::Unbound (lr=02000120) returns 0\n"), 3) << err;
}

TEST_F(Dispatch, BindingGivesRegisteredImportsTheirHandlers) {
  FakeModule m({});
  dispatch::build_tables();
  ::testing::internal::CaptureStderr();
  hle::bind_imports();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Bound is the one of two functions with a handler. Missing handlers and initializers are logged
  // and don't stop the binding.
  EXPECT_THAT(err, HasSubstr("] imports: 1/2 functions implemented, 2 data imports\n"));
  EXPECT_THAT(err, HasSubstr("] [hle]   missing testlib::Unbound\n"));
  EXPECT_THAT(err, HasSubstr("] W no initializer for data import testlib::noInit\n"));
  EXPECT_EQ(g_data_init_address, 0x10000040u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(0x10000040)), 0xC0FFEEu);
  EXPECT_EQ(dispatch::import_handlers()[0], &set_r3);
  // An unbound slot stays null, and call_import turns that into a logged call that returns 0.
  EXPECT_EQ(dispatch::import_handlers()[1], nullptr);
  dispatch::call_import(&ctx, ks::mem::guest_base, 0);
  EXPECT_EQ(ctx.gpr[3], 0x11u);
}

TEST_F(Dispatch, TraceLineComesBeforeTheHandlerForBoundAndUnboundSlots) {
  FakeModule m({});
  dispatch::build_tables();
  dispatch::set_import_handler(0, &set_r3);
  dispatch::trace_imports = true;
  ctx.gpr[3] = 1;
  ctx.gpr[4] = 2;
  ctx.gpr[5] = 3;
  ctx.lr = 0x02000040;
  ::testing::internal::CaptureStderr();
  dispatch::call_import(&ctx, ks::mem::guest_base, 0);
  // The first handler left 0x11 in r3, so it is set back for the second trace line to show the
  // same arguments.
  ctx.gpr[3] = 1;
  dispatch::call_import(&ctx, ks::mem::guest_base, 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The switch is global and would add trace lines to the output of later tests.
  dispatch::trace_imports = false;
  const auto bound = err.find("[trace] testlib::Bound(00000001, 00000002, 00000003) lr=02000040");
  const auto unbound = err.find("[trace] testlib::Unbound(00000001, 00000002, 00000003) lr=02000040");
  ASSERT_NE(bound, std::string::npos) << err;
  ASSERT_NE(unbound, std::string::npos) << err;
  EXPECT_LT(unbound, err.find("unimplemented testlib::Unbound"));
}

TEST_F(Dispatch, ImportSlotBeyondTheTableIsFatal) {
  FakeModule m({});
  dispatch::build_tables();
  // Slots run from 0 to 3, so 4 is the first one outside the table.
  EXPECT_EXIT(dispatch::call_import(&ctx, ks::mem::guest_base, 4), ::testing::ExitedWithCode(1),
              HasSubstr("E [fatal] import call with slot 4, but the game module has 4 imports"));
}

TEST_F(Dispatch, ProbeLogsThreeHitsPerId) {
  ctx.gpr[3] = 0xA;
  ctx.fpr[1].ps0 = 1.5;
  ::testing::internal::CaptureStderr();
  // Hits are counted per id: the fourth call with id 7 is silent, while id 8 still prints. The
  // empty brackets stand for a context that no thread owns.
  for (int i = 0; i < 4; ++i) dispatch::probe(&ctx, nullptr, 7, "seven");
  dispatch::probe(&ctx, nullptr, 8, "eight");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "[probe] seven @00000007 [] r3=0000000A"), 3) << err;
  EXPECT_EQ(count(err, "[probe] eight @00000008"), 1);
  EXPECT_THAT(err, HasSubstr("r31=00000000 f1=1.5\n  lr="));
}

TEST_F(Dispatch, ProbeNamesTheThreadThatOwnsTheContext) {
  auto owned = std::make_unique<ks::os::Thread>();
  ks::os::Thread* thread = owned.get();
  thread->name = "Main thread";
  thread->context.owner = thread;
  ::testing::internal::CaptureStderr();
  // Id 21, printed as 00000015, isn't used by the other probe test, so its three hits are still
  // available.
  dispatch::probe(&thread->context, nullptr, 21, "named");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[probe] named @00000015 [Main thread] r3="));
}

// Two frames chained through r1: the walk prints each caller's saved LR.
TEST_F(Dispatch, FatalMissAndTrapCarryTheGuestBacktrace) {
  const u32 f0 = 0x10400000, f1 = 0x10400100, f2 = 0x10400200;
  // The first word of a frame points to the caller's frame, and the word after it holds a saved
  // LR. From r1 the walk goes f0, f1, f2 and ends at the zero, reading the saved LR in f1 and f2.
  // f0 has none yet, as the current LR is still in the register.
  ks::mem::store_be<u32>(ks::mem::host_ptr(f0), f1);
  ks::mem::store_be<u32>(ks::mem::host_ptr(f1), f2);
  ks::mem::store_be<u32>(ks::mem::host_ptr(f1 + 4), 0x02000AA0);
  ks::mem::store_be<u32>(ks::mem::host_ptr(f2), 0);
  ks::mem::store_be<u32>(ks::mem::host_ptr(f2 + 4), 0x02000BB0);
  ctx.gpr[1] = f0;
  ctx.lr = 0x02000010;
  ctx.ctr = 0x02000020;
  ctx.gpr[31] = 0x31;
  const std::string trace =
      "  lr=02000010 ctr=02000020 r1=10400000 r3=00000000 r4=00000000 r5=00000000 r31=00000031\n"
      "  frames: 02000AA0 02000BB0";
  EXPECT_EXIT(dispatch::fatal_no_function(&ctx, 0x02001234, 0x02000500), ::testing::ExitedWithCode(1),
              HasSubstr("E [fatal] indirect call to 02001234 from 02000500 has no recompiled function\n" +
                        trace + "\n"));
  EXPECT_EXIT(dispatch::fatal_trap(&ctx, nullptr, 0x02000600), ::testing::ExitedWithCode(1),
              HasSubstr("E [fatal] guest trap instruction at 02000600\n" + trace + "\n"));
}

TEST_F(Dispatch, ThunksAreHandedOutInOrderAndRunTheirHandler) {
  FakeModule m({});
  dispatch::build_tables();
  const u32 first = hle::make_thunk(&set_r3);
  const u32 second = hle::make_thunk(&add_r3_r4);
  EXPECT_EQ(first, 0x02918000u);
  // A thunk takes eight bytes: the PowerPC instructions sc and blr, as the two loads below
  // confirm.
  EXPECT_EQ(second, 0x02918008u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(first)), 0x44000002u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(first + 4)), 0x4E800020u);
  // The index is the distance from 0x02000000 in words: 0x918000 / 4 = 0x246000.
  EXPECT_EQ(dispatch::code_table[0x246000], &set_r3);
  EXPECT_EQ(m.code_table_variable, static_cast<void*>(dispatch::code_table));

  ctx.gpr[5] = 0x55;
  ctx.lr = 0x02000ABC;
  // The two arguments go to r3 and r4, the handler adds them, and r3 comes back as the result:
  // 0x40 + 2 = 0x42.
  EXPECT_EQ(hle::call_guest(&ctx, second, {0x40, 2}), 0x42u);
  EXPECT_EQ(ctx.gpr[4], 2u);
  EXPECT_EQ(ctx.gpr[5], 0x55u) << "only the given arguments are set";
  EXPECT_EQ(ctx.lr, 0x02000ABCu);
}

// guest -> handler -> call_guest -> guest: the handler's own caller keeps its lr.
u32 g_inner = 0;
void calls_back(GuestContext* c, u8*) {
  const u32 lr_seen = c->lr;
  c->gpr[3] = hle::call_guest(c, g_inner, {5, 6});
  // This has to follow the inner call, which puts its second argument, 6, into r4.
  c->gpr[4] = lr_seen;
}

TEST_F(Dispatch, NestedCallsRestoreTheOuterLr) {
  FakeModule m({});
  dispatch::build_tables();
  g_inner = hle::make_thunk(&add_r3_r4);
  const u32 outer = hle::make_thunk(&calls_back);
  ctx.lr = 0x02000DEF;
  // 5 + 6 = 11 comes from the inner call and passes through the outer handler's r3.
  EXPECT_EQ(hle::call_guest(&ctx, outer), 11u);
  EXPECT_EQ(ctx.gpr[4], 0u) << "the outer call ran with lr 0";
  EXPECT_EQ(ctx.lr, 0x02000DEFu);
}

TEST_F(Dispatch, CallToAnAddressWithoutCodeIsFatal) {
  FakeModule m({});
  dispatch::build_tables();
  // No guest code made this call, so the message gives 00000000, the lr set for it, as the caller.
  EXPECT_EXIT(hle::call_guest(&ctx, 0x02000300), ::testing::ExitedWithCode(1),
              HasSubstr("E [fatal] indirect call to 02000300 from 00000000 has no recompiled function"));
}

TEST_F(Dispatch, TheThunkAreaRunsOut) {
  FakeModule m({});
  dispatch::build_tables();
  // The area from 0x02918000 has room for 0x8000 / 8 = 4096 thunks, the last at 0x0291FFF8. The
  // loop stops at that address even if some slots were already taken; the bracket after the line
  // shows that the failing call came after it.
  EXPECT_EXIT(
      {
        u32 last = 0;
        for (int i = 0; i < 4096 && last != 0x0291FFF8; ++i) last = hle::make_thunk(&set_r3);
        std::fprintf(stderr, "last thunk at %08X\n", last);
        hle::make_thunk(&set_r3);
      },
      ::testing::ExitedWithCode(1),
      HasSubstr("last thunk at 0291FFF8\n[") );
  // 4097 requests are one more than the whole area holds, so this fails however many slots were in
  // use before.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 4097; ++i) hle::make_thunk(&set_r3);
      },
      ::testing::ExitedWithCode(1), HasSubstr("E [fatal] out of runtime thunk slots"));
}

// Works on the process-wide registry without a module or guest memory. The names tcl and TCLGet
// keep it clear of the testlib entries that the other tests bind.
TEST(HleRegistry, LaterRegistrationWinsAndKeysAreCaseSensitive) {
  hle::register_function("tcl", "TCLGet", &set_r3);
  hle::register_function("tcl", "TCLGet", &set_r3_other);
  EXPECT_EQ(hle::find_function("tcl", "TCLGet"), &set_r3_other);
  EXPECT_EQ(hle::find_function("TCL", "TCLGet"), nullptr);
  EXPECT_EQ(hle::find_function("tcl", "tclget"), nullptr);
  EXPECT_EQ(hle::find_function("testlib", "Bound"), &set_r3) << "static registration";
  EXPECT_EQ(hle::find_data("testlib", "dataItem"), &init_data);
  EXPECT_EQ(hle::find_data("testlib", "Bound"), nullptr) << "functions and data are apart";
}
}  // namespace
