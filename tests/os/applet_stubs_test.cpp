/*
 * Calls guest library stubs by library and mangled name and checks the value they leave in r3. A
 * table of cases feeds one parameterized test, and each call there passes a marker as its first
 * argument, so a stub that sets r3 can be told from one that leaves it alone. Separate tests cover
 * what r3 cannot show: lines logged to stderr and a byte written to guest memory.
 */
#include "os/applet_stubs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hle_call.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;

// Goes in as the first argument, which the PowerPC calling convention carries in r3, so a stub
// that never writes r3 hands it back.
constexpr u32 kUnchanged = 0xCAFE0001;  // r3 as the caller left it

struct StubCase {
  const char* library;
  const char* name;
  u32 r3;
};

// gtest builds a fresh fixture for each row, so the registers start zeroed and no row sees
// another's r3.
class Stubs : public ::testing::TestWithParam<StubCase> {
 protected:
  void SetUp() override { mem::reserve_guest_memory(); }
  GuestContext ctx{};
};

TEST_P(Stubs, AnswerTheirFixedValue) {
  const StubCase& c = GetParam();
  EXPECT_EQ(test::call_in(ctx, c.library, c.name, {kUnchanged}), c.r3) << c.name;
}

// A row expecting 0 proves that the stub wrote r3, since the marker went in; a row expecting the
// marker fails if the stub sets any other result.
INSTANTIATE_TEST_SUITE_P(
    ErrorViewer, Stubs,
    ::testing::Values(
        StubCase{"erreula", "ErrEulaDestroy__3RplFv", kUnchanged},
        StubCase{"erreula", "ErrEulaCalc__3RplFRCQ3_2nn7erreula14ControllerInfo", kUnchanged},
        StubCase{"erreula", "ErrEulaDrawTV__3RplFv", kUnchanged},
        StubCase{"erreula", "ErrEulaDrawDRC__3RplFv", kUnchanged},
        StubCase{"erreula", "ErrEulaDisappearError__3RplFv", kUnchanged},
        StubCase{"erreula", "ErrEulaGetStateErrorViewer__3RplFv", 0},
        StubCase{"erreula", "ErrEulaIsDecideSelectButtonError__3RplFv", 0},
        StubCase{"erreula", "ErrEulaIsDecideSelectLeftButtonError__3RplFv", 0},
        StubCase{"erreula", "ErrEulaIsDecideSelectRightButtonError__3RplFv", 0},
        StubCase{"erreula", "ErrEulaSetControllerRemo__3RplFQ3_2nn7erreula14ControllerType", kUnchanged},
        StubCase{"erreula", "ErrEulaAppearHomeNixSign__3RplFRCQ3_2nn7erreula14HomeNixSignArg", kUnchanged},
        StubCase{"erreula", "ErrEulaIsAppearHomeNixSign__3RplFv", 0},
        StubCase{"erreula", "ErrEulaDisappearHomeNixSign__3RplFv", kUnchanged},
        StubCase{"erreula", "ErrEulaChangeLang__3RplFQ3_2nn7erreula8LangType", kUnchanged},
        StubCase{"erreula", "ErrEulaIsSelectCursorActive__3RplFv", 0},
        StubCase{"erreula", "ErrEulaGetResultType__3RplFv", 0},
        StubCase{"erreula", "ErrEulaGetResultCode__3RplFv", 0},
        StubCase{"erreula", "ErrEulaGetSelectButtonNumError__3RplFv", 0}));

INSTANTIATE_TEST_SUITE_P(
    Network, Stubs,
    ::testing::Values(StubCase{"nn_ac", "Connect__Q2_2nn2acFv", 0xC0A00000},
                      StubCase{"nn_ac", "Initialize__Q2_2nn2acFv", 0},
                      StubCase{"nn_olv", "Initialize__Q2_2nn3olvFPCQ3_2nn3olv15InitializeParam", 0xC0A00000},
                      StubCase{"nn_boss", "Initialize__Q2_2nn4bossFv", 0xC0A00000},
                      StubCase{"nn_act", "Initialize__Q2_2nn3actFv", 0},
                      StubCase{"nn_act", "GetSlotNo__Q2_2nn3actFv", 1}));

TEST(ErrorViewer, EveryAppearanceWarnsAndShowsNothing) {
  GuestContext ctx{};
  ::testing::internal::CaptureStderr();
  // Two calls, so a warning printed only the first time would fail below.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(test::call_in(ctx, "erreula", "ErrEulaAppearError__3RplFRCQ3_2nn7erreula9AppearArg", {kUnchanged}),
              kUnchanged);
  EXPECT_EQ(test::call_in(ctx, "erreula",
                          "ErrEulaCreate__3RplFPUcQ3_2nn7erreula10RegionTypeQ3_2nn7erreula8LangTypeP8FSClient",
                          {kUnchanged}),
            kUnchanged);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string warning = "] W game asked to show a system error dialog (erreula)\n";
  const size_t first = err.find(warning);
  // Must stop the test when nothing is found: npos + 1 wraps to 0, which would make the second
  // search start over from the beginning.
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find(warning, first + 1), std::string::npos) << "one line per call";
  EXPECT_THAT(err, HasSubstr("] [hle] ErrEulaCreate\n"));
  // Even after two appearance calls the state is still 0, as in the table.
  EXPECT_EQ(test::call_in(ctx, "erreula", "ErrEulaGetStateErrorViewer__3RplFv"), 0u);
}

TEST(Account, ParentalControlSlotIsOneWhenAsked) {
  mem::reserve_guest_memory();
  GuestContext ctx{};
  // The byte there starts as 0x55, so reading 1 afterwards proves the stub stored it.
  constexpr u32 kOut = 0x30000000;
  *mem::host_ptr(kOut) = 0x55;
  const char* name = "GetParentalControlSlotNoEx__Q2_2nn3actFPUcUc";
  EXPECT_EQ(test::call_in(ctx, "nn_act", name, {kOut, 0}), 0u);
  EXPECT_EQ(*mem::host_ptr(kOut), 1);
  EXPECT_EQ(test::call_in(ctx, "nn_act", name, {0, 0}), 0u) << "address 0 is skipped";
}
}  // namespace
