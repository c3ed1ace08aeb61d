#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
using ks::test::ChildOptions;
using ks::test::run_child;
using ks::test::TempDir;

struct LogRun {
  TempDir dir;
  ks::test::ChildResult result;
  std::string file() const { return ks::test::read_text(dir / "work/kestrel.log"); }
};

std::unique_ptr<LogRun> run_driver(std::vector<std::string> args,
                                   std::map<std::string, std::string> env = {}) {
  auto run = std::make_unique<LogRun>();
  std::filesystem::create_directories(run->dir / "work");
  ChildOptions o;
  o.args = std::move(args);
  o.cwd = run->dir / "work";
  o.home = run->dir / "home";
  o.env = std::move(env);
  o.env["KS_NO_MSGBOX"] = "1";
  run->result = run_child(KS_LOG_DRIVER, o);
  return run;
}

struct LineCase {
  const char* level;
  const char* tag;
  const char* text;
  const char* expected;  // after the time stamp
};

TEST(Log, LineFormatByLevelAndTag) {
  const LineCase cases[] = {
      {"0", "", "plain", "plain"},
      {"1", "", "info", "info"},
      {"2", "", "careful", "W careful"},
      {"3", "", "broken", "E broken"},
      {"4", "", "odd", "odd"},
      {"1", "gx2", "tagged", "[gx2] tagged"},
      {"2", "heap", "tagged warning", "W [heap] tagged warning"},
      {"3", "fs", "tagged error", "E [fs] tagged error"},
  };
  for (const auto& c : cases) {
    auto run = run_driver({"line", c.level, c.tag, c.text});
    ASSERT_EQ(run->result.exit_code, 0);
    std::regex stamp(R"(^\[ *\d+\.\d{3}\] (.*)\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run->result.err, m, stamp)) << run->result.err;
    EXPECT_EQ(m[1].str(), c.expected);
    EXPECT_EQ(run->file(), run->result.err) << "log file and stderr hold the same line";
    // Nine characters, three decimals, blank-padded on the left.
    EXPECT_EQ(run->result.err.find(']'), 10u);
  }
}

TEST(Log, QuietTagsDropOnlyTaggedInformation) {
  auto run = run_driver({"info", "hle", "a", "info", "probe", "b", "info", "gx2", "c", "line",
                         "2", "hle", "warned", "line", "1", "hle", "direct"},
                        {{"KS_LOG_QUIET", "hle,probe"}});
  const auto& err = run->result.err;
  EXPECT_EQ(err.find("[hle] a"), std::string::npos);
  EXPECT_EQ(err.find("[probe] b"), std::string::npos);
  EXPECT_NE(err.find("[gx2] c"), std::string::npos);
  EXPECT_NE(err.find("W [hle] warned"), std::string::npos);
  EXPECT_NE(err.find("[hle] direct"), std::string::npos);
}

TEST(Log, QuietPiecesAreNotTrimmed) {
  auto run = run_driver({"info", "hle", "a", "info", "probe", "b"}, {{"KS_LOG_QUIET", "hle, probe"}});
  EXPECT_EQ(run->result.err.find("[hle] a"), std::string::npos);
  EXPECT_NE(run->result.err.find("[probe] b"), std::string::npos);
}

TEST(Log, EnabledOpensTheFileFirst) {
  auto run = run_driver({"enabled", "x"});
  EXPECT_EQ(run->result.out, "1\n");
  EXPECT_TRUE(std::filesystem::exists(run->dir / "work/kestrel.log"));
}

TEST(Log, EarlierLogFileIsReplaced) {
  TempDir dir;
  ks::test::write_text(dir / "kestrel.log", "old contents\n");
  ChildOptions o;
  o.args = {"line", "1", "", "new"};
  o.cwd = dir.path();
  o.home = dir / "home";
  run_child(KS_LOG_DRIVER, o);
  auto text = ks::test::read_text(dir / "kestrel.log");
  EXPECT_EQ(text.find("old contents"), std::string::npos);
  EXPECT_NE(text.find("new"), std::string::npos);
}

TEST(Log, ReadOnlyWorkingFolderFallsBackToAppData) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  std::filesystem::create_directories(dir / "ro");
  chmod((dir / "ro").c_str(), 0555);
  ChildOptions o;
  o.args = {"line", "1", "", "fallback"};
  o.cwd = dir / "ro";
  o.home = dir / "home";
  run_child(KS_LOG_DRIVER, o);
  auto text = ks::test::read_text(dir / "home/.local/share/SFHDRecomp/kestrel.log");
  EXPECT_NE(text.find("fallback"), std::string::npos);
}

TEST(Log, FatalWritesItsLineAndExitsWithOne) {
  auto run = run_driver({"line", "1", "", "before", "fatal", "it broke", "line", "1", "", "after"});
  EXPECT_EQ(run->result.exit_code, 1);
  EXPECT_NE(run->result.err.find("E [fatal] it broke"), std::string::npos);
  EXPECT_EQ(run->result.err.find("after"), std::string::npos);
  EXPECT_NE(run->file().find("E [fatal] it broke"), std::string::npos);
}

// A buffered standard error (a redirected one can be) still holds every line at a kill.
TEST(Log, ALineReachesABufferedStandardErrorBeforeAKill) {
  auto run = run_driver({"buffered", "line", "1", "", "first", "line", "2", "", "second", "kill"});
  EXPECT_EQ(run->result.signal, 9);
  EXPECT_NE(run->result.err.find("] first\n"), std::string::npos) << run->result.err;
  EXPECT_NE(run->result.err.find("] W second\n"), std::string::npos) << run->result.err;
}

// The crash path's two forms write the line the log writes, to standard error and, once the log
// is open, to its file.
TEST(Log, TheCrashPathsFormsWriteTheLogsLine) {
  for (const char* form : {"within", "unallocated"}) {
    auto run = run_driver({"line", "1", "", "opened", form, "3", "fatal", "it broke", form, "2", "", "careful"});
    ASSERT_EQ(run->result.exit_code, 0) << form << run->result.err;
    std::regex lines(R"(^\[ *\d+\.\d{3}\] opened\n\[ *\d+\.\d{3}\] E \[fatal\] it broke\n\[ *\d+\.\d{3}\] W careful\n$)");
    EXPECT_TRUE(std::regex_match(run->result.err, lines)) << form << "\n" << run->result.err;
    EXPECT_EQ(run->file(), run->result.err) << form;
  }
}

// Lines from the log and from both crash-path forms on three threads stay whole: each form
// takes the log's lock (and, under ThreadSanitizer, takes it in a way the tool sees).
TEST(Log, CrashPathLinesFromThreeThreadsStayWhole) {
  auto run = run_driver({"line", "1", "", "opened", "crash-threads", "200"});
  ASSERT_EQ(run->result.exit_code, 0) << run->result.err.substr(0, 2000);
  std::istringstream lines(run->result.err);
  std::string line;
  std::map<char, int> counts;
  std::regex whole(R"(^\[ *\d+\.\d{3}\] (opened|a{200}|b{200}|c{200})$)");
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    if (line.back() != 'd') ++counts[line.back()];
  }
  EXPECT_EQ(counts, (std::map<char, int>{{'a', 200}, {'b', 200}, {'c', 200}}));
  EXPECT_EQ(run->file(), run->result.err);
}

TEST(Log, LinesFromTwoThreadsStayWhole) {
  auto run = run_driver({"threads", "300"});
  std::istringstream lines(run->result.err);
  std::string line;
  int count = 0;
  std::regex whole(R"(^\[ *\d+\.\d{3}\] (a{200}|b{200})$)");
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    ++count;
  }
  EXPECT_EQ(count, 600);
  EXPECT_EQ(run->file(), run->result.err);
}
}  // namespace
