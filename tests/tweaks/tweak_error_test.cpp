/*
 * Checks the names of error codes, the shortening of source paths in failure lines, the early
 * return of a checked tweak, and the loading of the symbol map. The symbol tests write small YAML
 * files into a temporary folder, load them and look the symbols up afterwards. The log and the
 * symbol map outlive a single test, so a test clears or reloads them before it relies on their
 * content.
 */
#include "tweaks/tweak_error.h"

#include <gtest/gtest.h>

#include "logic/log_capture.hpp"
#include "tweaks/custom_symbols.h"
#include "tweaks/session_fixture.h"

namespace {
using namespace tweaks_test;

TEST(TweakError, NamesCoverTheTableAndNothingMore) {
  EXPECT_EQ(tweakErrorName(TweakError::NONE), "NONE");
  EXPECT_EQ(tweakErrorName(TweakError::RELOCATION_MISSING_KEY), "RELOCATION_MISSING_KEY");
  EXPECT_EQ(tweakErrorName(TweakError::RPX_OPERATION_FAILED), "RPX_OPERATION_FAILED");
  EXPECT_EQ(tweakErrorName(TweakError::UNEXPECTED_VALUE), "UNEXPECTED_VALUE");
  // Values without a name, just past the table or far outside it, must still give a printable
  // result.
  EXPECT_EQ(tweakErrorName(static_cast<TweakError>(13)), "UNKNOWN");
  EXPECT_EQ(tweakErrorName(static_cast<TweakError>(0xFFFFFFFF)), "UNKNOWN");
}

TEST(TweakError, FailureLinesNameTheFileWithSlashes) {
  EXPECT_EQ(failureUnit("/src/tree/tsfhdr/command/WriteLocations.cpp"), "command/WriteLocations.cpp");
  EXPECT_EQ(failureUnit("tsfhdr/tweaks/patch_diff.cpp"), "tweaks/patch_diff.cpp");
}

// The parameter is a variable so that the test can tell source text from value: the log line reads
// failing(value), not failing(9).
TweakError failing(int value) { return static_cast<TweakError>(value); }
TweakError driver(int value) {
  TWEAK_CHECKED(failing(value));
  return TweakError::NONE;
}

TEST(TweakError, CheckedTweakLogsItsCallAndStopsTheDriver) {
  logic_test::clearLog();
  EXPECT_EQ(driver(0), TweakError::NONE);
  EXPECT_TRUE(logic_test::loggedLines().empty());
  EXPECT_EQ(driver(9), TweakError::MISSING_SYMBOL);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered error in tweak failing(value)");
}

TEST(CustomSymbols, LoadReplacesTheMapForEachRun) {
  WorkingFolder folder;
  // The leading zero makes 040 octal, so 4 * 8 = 32 is expected below.
  writeData(folder, "asm/custom_symbols.yaml",
                   "first_symbol: 0x02001000\nsecond_symbol: 040\nfirst_symbol: 0x02002000\n");
  ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/custom_symbols.yaml"), TweakError::NONE);
  EXPECT_EQ(customSymbol("first_symbol"), 0x02002000u);  // the later pair wins
  EXPECT_EQ(customSymbol("second_symbol"), 32u);
  EXPECT_FALSE(customSymbol("third_symbol"));

  writeData(folder, "asm/other.yaml", "third_symbol: 7\n");
  ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/other.yaml"), TweakError::NONE);
  EXPECT_FALSE(customSymbol("first_symbol"));
  EXPECT_EQ(customSymbols().size(), 1u);
}

TEST(CustomSymbols, UnreadableFilesLeaveTheMapEmpty) {
  WorkingFolder folder;
  // The texts are a negative number, a list as value, a list as root, a word, and 2^32, one more
  // than 32 bits hold.
  for (const char* text : {"negative: -1\n", "listed: [1]\n", "- a\n- b\n", "word: abc\n", "big: 0x100000000\n"}) {
    // A good file is loaded first in each round, so an empty map afterwards shows that the failed
    // load cleared it.
    writeData(folder, "asm/valid.yaml", "kept: 1\n");
    ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/valid.yaml"), TweakError::NONE);
    writeData(folder, "asm/bad.yaml", text);
    logic_test::clearLog();
    EXPECT_EQ(loadCustomSymbols(folder.path() / "data/asm/bad.yaml"), TweakError::DATA_FILE_MISSING) << text;
    EXPECT_TRUE(customSymbols().empty()) << text;
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::DATA_FILE_MISSING on line "), std::string::npos);
  }
  EXPECT_EQ(loadCustomSymbols(folder.path() / "data/asm/absent.yaml"), TweakError::DATA_FILE_MISSING);
}
}  // namespace
