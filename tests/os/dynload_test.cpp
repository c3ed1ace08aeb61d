/*
 * Drives the OSDynLoad exports the way guest code does: names go into guest memory, the call runs
 * through its handler, and r3 and the result word are read back. A module name is first turned
 * into a handle, the handle and an export name into a code address, and that address is looked up
 * in the dispatch table and run. Handles and stubs live in tables that outlast a single test, so
 * cases that depend on exact numbers or use up the stubs run in a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "core/code_table.h"
#include "hle_call.h"
#include "support/child_passed.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;
using ::testing::Not;
using test::be32;
using test::call;
using test::logged;
using test::put_string;

constexpr u32 kName = 0x20000000;
constexpr u32 kOut = 0x20001000;
constexpr u32 kNotAvailable = 0xBAD10001;

class DynLoad : public ::testing::Test {
 public:
  void SetUp() override {
    mem::reserve_guest_memory();
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // children start with empty tables
  }
  // The result word is cleared first, so a call that stores no handle gives 0 instead of the
  // handle left by an earlier call. The status must be 0 for each name, known or not.
  u32 acquire(const std::string& name) {
    put_string(kName, name);
    test::put_be32(kOut, 0);
    EXPECT_EQ(call(ctx, "OSDynLoad_Acquire", {kName, kOut}), 0u);
    return be32(kOut);
  }
  // r3 and the result word of a lookup.
  std::pair<u32, u32> find(u32 handle, const std::string& name, u32 data = 0) {
    // The result word starts as 0xFFFFFFFF, so a 0 read back afterwards was stored by the call and
    // is not left over.
    put_string(kName, name);
    test::put_be32(kOut, 0xFFFFFFFF);
    const u32 r = call(ctx, "OSDynLoad_FindExport", {handle, data, kName, kOut});
    return {r, be32(kOut)};
  }
  // Runs the code at a guest address as a guest call would and gives its r3. The register holds
  // 0x5555 beforehand, so an answer of 0 proves that the thunk set it.
  u32 run_thunk(u32 address) {
    Hook h = dispatch::lookup(address);
    EXPECT_NE(h, nullptr);
    ctx.gpr[3] = 0x5555;
    if (h) h(&ctx, mem::guest_base);
    return ctx.gpr[3];
  }
  GuestContext ctx{};
};

TEST_F(DynLoad, HandlesNumberDistinctModuleNames) {
  EXPECT_EXIT(
      {
        bool ok = false;
        const std::string out = logged([&] {
          // One name keeps one handle, and a new name takes the next number from 0x100. A trailing
          // ".rpl" is dropped, but only in lower case: "nn_act.RPL" gets 0x103 and "nn_act" a
          // separate 0x104.
          ok = acquire("coreinit.rpl") == 0x100 && acquire("gx2.rpl") == 0x101 && acquire("coreinit") == 0x100 &&
               acquire("rpl") == 0x102 && acquire("nn_act.RPL") == 0x103 && acquire("nn_act") == 0x104;
        });
        call(ctx, "OSDynLoad_Release", {0x101});
        const bool said = out.find("[hle] OSDynLoad_Acquire(coreinit) -> 100") != std::string::npos;
        if (!said) std::fprintf(stderr, "%s", out.c_str());
        std::exit(test::say_passed(ok && said && acquire("gx2") == 0x101 ? 0 : 1));
      },
      ::testing::ExitedWithCode(0), test::kChildPassed);
}

TEST_F(DynLoad, RegisteredExportsGetOneThunkEach) {
  const u32 h = acquire("coreinit.rpl");
  auto [r, address] = find(h, "OSGetCoreId");
  EXPECT_EQ(r, 0u);
  EXPECT_GE(address, dispatch::kThunkAreaBegin);
  EXPECT_LT(address, dispatch::kThunkAreaEnd);
  EXPECT_EQ(find(h, "OSGetCoreId").second, address);
  // The thunk must reach the real handler with this context: core 2 set here comes back in r3.
  ctx.core_index = 2;
  EXPECT_EQ(run_thunk(address), 2u);
  // The result address may be 0.
  put_string(kName, "OSGetCoreId");
  EXPECT_EQ(call(ctx, "OSDynLoad_FindExport", {h, 0, kName, 0}), 0u);
}

TEST_F(DynLoad, ExportsWithoutAHandlerGetAStubThatLogsOnce) {
  const u32 h = acquire("nn_missing");
  const auto [r, found] = find(h, "NoSuchExport");
  const u32 address = found;  // the lambdas below capture it; clang 14 cannot capture a binding
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(find(h, "NoSuchExport").second, address);
  // The stub reports the caller's link register, so this value must turn up in the log line as
  // 02001234.
  ctx.lr = 0x02001234;
  const std::string first = logged([&] { EXPECT_EQ(run_thunk(address), 0u); });
  EXPECT_THAT(first, HasSubstr("[hle] unimplemented dynamic export nn_missing::NoSuchExport (lr=02001234) returns 0"));
  EXPECT_EQ(logged([&] { EXPECT_EQ(run_thunk(address), 0u); }), "");
  // A handle never handed out names the module "?".
  const auto [r2, other] = find(0x7777, "Other");
  const u32 unknown = other;
  EXPECT_EQ(r2, 0u);
  EXPECT_THAT(logged([&] { run_thunk(unknown); }), HasSubstr("dynamic export ?::Other"));
}

TEST_F(DynLoad, DataExportsAreNeverServed) {
  const u32 h = acquire("coreinit");
  std::pair<u32, u32> got;
  EXPECT_THAT(logged([&] { got = find(h, "MEMAllocFromDefaultHeap", 1); }),
              HasSubstr("W OSDynLoad_FindExport(coreinit::MEMAllocFromDefaultHeap, data=1) not available"));
  // A refused lookup still writes the result word: 0 replaces the 0xFFFFFFFF that find put there.
  EXPECT_EQ(got, std::make_pair(kNotAvailable, 0u));
}

// Exit code 0 when 256 stubs are handed out and the 257th export is refused.
int use_every_stub(DynLoad& t) {
  const u32 h = t.acquire("nn_many");
  std::vector<u32> stubs;
  for (int i = 0; i < 256; ++i) {
    auto [r, address] = t.find(h, fmt::format("Export{}", i));
    // Each failing step returns its own number from 10 to 15, so the child's exit code tells which
    // one broke.
    if (r != 0) return 10;
    stubs.push_back(address);
  }
  if (t.find(h, "Export256") != std::make_pair(kNotAvailable, 0u)) return 11;
  // An export that already has a stub keeps its address even when no stub is left for new names.
  if (t.find(h, "Export17").second != stubs[17]) return 12;
  // A registered handler still gets its thunk.
  if (t.find(t.acquire("coreinit"), "OSGetCoreId").first != 0) return 13;
  bool answered = true;
  const std::string out = logged([&] {
    // run_thunk stands before the &&, so the remaining stubs still run and log after one has
    // answered wrongly.
    for (u32 s : stubs) answered = t.run_thunk(s) == 0 && answered;
  });
  if (!answered) return 14;
  // The last stub runs as the export it was handed out for.
  if (out.find("dynamic export nn_many::Export255 ") == std::string::npos) {
    std::fprintf(stderr, "%s", out.c_str());
    return 15;
  }
  return 0;
}

// The stubs are used up for the rest of the process, so this happens in a child, where other tests
// neither lose stubs nor take any beforehand.
TEST_F(DynLoad, AfterTheLastStubExportsAreNotAvailable) {
  EXPECT_EXIT(std::exit(test::say_passed(use_every_stub(*this))), ::testing::ExitedWithCode(0), test::kChildPassed);
}

TEST_F(DynLoad, SetAllocatorAnswersZero) {
  ctx.gpr[3] = 0x5555;
  EXPECT_EQ(call(ctx, "OSDynLoad_SetAllocator", {0x02001000, 0x02002000}), 0u);
}
}  // namespace
