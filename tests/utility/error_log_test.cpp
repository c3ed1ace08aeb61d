/*
 * Drives the process-wide error log and reads back both of its outputs: the file in the scratch
 * folder and the short list of recent messages held in memory. The fixture moves into the scratch
 * folder and clears the list before each test, but the file goes on growing through the process.
 * Tests on the file therefore search for their own lines or look only at the header. The last test
 * covers the time and date formatting and needs no log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/file_replace.h"
#include "scratch_dir.h"
#include "utility/error_log.h"
#include "utility/program_time.h"
#include "utility/version.h"

namespace fs = std::filesystem;

namespace {
// Saves before reading, and a failed save is reported as a test failure here. The path must match
// the folder the fixture entered.
std::string readLog() {
  EXPECT_TRUE(ErrorLog::getInstance().save());
  return ks::test::read_log(enterScratchDir() / "Error Log.txt");
}

// A newline at the end of the text adds no empty last element, and empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before the first getInstance(), because the log lies in the working
    // directory.
    enterScratchDir();
    ErrorLog::getInstance().clearLastErrors();
  }
};

TEST_F(ErrorLogTest, HeaderWithoutConfiguration) {
  const auto all = lines(readLog());
  // Only a lower bound fits here, as earlier tests in the same process may have added lines after
  // the header.
  ASSERT_GE(all.size(), 3u);
  EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(Program opened \w{3}, \w{3} \d{2}, \d{4}, \d{2}:\d{2}:\d{2} [AP]M)")))
      << all[0];
  EXPECT_EQ(all[1], std::string("Starfold HD Randomizer Version ") + RANDOMIZER_VERSION);
  EXPECT_EQ(all[2], "");
}

TEST_F(ErrorLogTest, KeepsTheLastFiveMessages) {
  auto& log = ErrorLog::getInstance();
  // Six messages go in and five are kept, so m1, the oldest, drops out.
  for (int i = 1; i <= 6; ++i) log.log("m" + std::to_string(i));
  EXPECT_EQ(log.getLastErrors(), "m2\nm3\nm4\nm5\nm6\n");
  log.clearLastErrors();
  EXPECT_EQ(log.getLastErrors(), "");
}

TEST_F(ErrorLogTest, TimestampPrefixAndMultiLineMessages) {
  auto& log = ErrorLog::getInstance();
  // Passing false leaves the time stamp out of the file. The kept list carries no stamp in either
  // case.
  log.log("without stamp", false);
  // A message with a newline inside stays one entry, with a single stamp before its first line.
  log.log("two\nlines");
  EXPECT_EQ(log.getLastErrors(), "without stamp\ntwo\nlines\n");
  const std::string text = readLog();
  EXPECT_NE(text.find("\nwithout stamp\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\[\d{2}:\d{2}:\d{2}\.\d{3}\] two\nlines\n)")));
}

TEST_F(ErrorLogTest, EncounteredLineNamesTheSourceBelowTheRoot) {
  // The path is cut after the tsfhdr folder, which leaves seedgen/config.cpp. A path without that
  // folder, such as plain.cpp below, comes back whole.
  logEncountered("ConfigError::MISSING_KEY", 42, "/src/project/tsfhdr/seedgen/config.cpp");
  EXPECT_EQ(ErrorLog::getInstance().getLastErrors(),
            "Encountered ConfigError::MISSING_KEY on line 42 of seedgen/config.cpp\n");
  EXPECT_EQ(sourcePathBelowRoot("plain.cpp"), "plain.cpp");
}

TEST_F(ErrorLogTest, ParallelWritersLeaveWholeLines) {
  constexpr int kThreads = 8, kLines = 300;
  {
    // The vector lives in its own block because jthread joins when destroyed: all writers are
    // finished before the log is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i)
          ErrorLog::getInstance().log("worker " + std::to_string(t) + " line " + std::to_string(i) +
                                      " " + std::string(40, 'a' + t));
      });
    }
  }
  // Each worker repeats its own letter 40 times, so worker 2 writes only c. A line mixed from two
  // writers would fail the pattern or the letter check.
  const std::regex shape(R"(\[\d{2}:\d{2}:\d{2}\.\d{3}\] worker (\d) line (\d+) ([a-h]{40}))");
  std::set<std::pair<int, int>> seen;
  for (const auto& line : lines(readLog())) {
    // The header and lines from other tests are in the same file and are passed over.
    if (line.find("worker") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str(), std::string(40, 'a' + t));
    seen.insert({t, std::stoi(m[2])});
  }
  // The set holds one pair for each worker and line number, so a lost line would leave fewer than
  // 8 * 300 = 2400.
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
  // The kept list stays whole too: five complete messages.
  const auto kept = lines(ErrorLog::getInstance().getLastErrors());
  ASSERT_EQ(kept.size(), 5u);
  for (const auto& message : kept) EXPECT_EQ(message.find("worker"), 0u) << message;
}

// Each line is in the file as soon as it is logged, without a save, so a run that is killed
// or crashes leaves every line it wrote; the synced replace plays no part.
TEST_F(ErrorLogTest, EachLineIsInTheFileAsItIsLogged) {
  auto& log = ErrorLog::getInstance();
  // The hook answers EIO for the file operations that consult it, so the lines below must reach
  // the file without them.
  ks::platform::set_file_fault_hook([](ks::platform::FileOp, const fs::path&) { return EIO; });
  log.log("the first line");
  EXPECT_NE(ks::test::read_log(enterScratchDir() / "Error Log.txt").find("] the first line\n"), std::string::npos);
  log.logCause("a cause");
  EXPECT_NE(ks::test::read_log(enterScratchDir() / "Error Log.txt").find("] a cause\n"), std::string::npos);
  // The hook has to be gone before save(), which is expected to succeed and to leave no .tmp file
  // behind.
  ks::platform::set_file_fault_hook(nullptr);
  EXPECT_TRUE(log.save());
  for (const auto& e : fs::directory_iterator(enterScratchDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ErrorLogTest, TheFirstCauseIsKept) {
  auto& log = ErrorLog::getInstance();
  log.log("a line that is no cause");
  // Only logCause() sets the first cause; plain log() leaves it empty. Causes also join the kept
  // list in the order they were logged.
  EXPECT_EQ(log.firstCause(), "");
  log.logCause("first cause");
  log.logCause("second cause");
  EXPECT_EQ(log.firstCause(), "first cause");
  EXPECT_EQ(log.getLastErrors(), "a line that is no cause\nfirst cause\nsecond cause\n");
  log.clearLastErrors();
  EXPECT_EQ(log.firstCause(), "");
}

TEST(ProgramTime, Formats) {
  using namespace std::chrono;
  using ProgramTime::Ticks;
  // Halves round to the even millisecond: 2.5 ms gives 2, while 3.5 ms gives 4.
  EXPECT_EQ(ProgramTime::formatElapsed(duration_cast<Ticks>(microseconds(2500))), "00:00:00.002");
  EXPECT_EQ(ProgramTime::formatElapsed(duration_cast<Ticks>(microseconds(3500))), "00:00:00.004");
  EXPECT_EQ(ProgramTime::formatElapsed(duration_cast<Ticks>(milliseconds(67250))), "00:01:07.250");
  // Hours are not folded into days, and the field may grow past two digits.
  EXPECT_EQ(ProgramTime::formatElapsed(duration_cast<Ticks>(hours(101))), "101:00:00.000");

  // 2025-01-06 15:04:05 UTC, a Monday; half a second rounds to the even second.
  const ProgramTime::TimePoint t{duration_cast<Ticks>(seconds(1736175845))};
  EXPECT_EQ(ProgramTime::formatDate(t), "Mon, Jan 06, 2025, 03:04:05 PM\n");
  EXPECT_EQ(ProgramTime::formatDate(t + duration_cast<Ticks>(milliseconds(500))),
            "Mon, Jan 06, 2025, 03:04:06 PM\n");
  // Fifteen hours earlier is 00:04:05 of the same day, which the 12-hour clock writes as 12 AM.
  EXPECT_EQ(ProgramTime::formatDate(t - duration_cast<Ticks>(hours(15))),
            "Mon, Jan 06, 2025, 12:04:05 AM\n");
  // The start time is fixed for the run; it is not the current time at each call.
  EXPECT_EQ(ProgramTime::getStartTime(), ProgramTime::getStartTime());
}
}  // namespace
