// sfhd_rando's output folder on the miniature game: an output folder that is the dump spelled
// another way, lies inside it or holds it is refused before anything is made, and the dump
// keeps every byte; a run killed at any moment leaves, after the next run's start, the old copy
// or the new one, never a mix; a first run that failed or was killed never blocks the next.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "command/CopyRecord.h"
#include "command/OutputCommit.h"
#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/rando_demo.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailure = "An error has occured! See the error log for details.";

ks::test::ChildResult run(const fs::path& folder, ks::test::ChildOptions options = {}) {
  options.cwd = folder;
  options.home = folder / "home";
  options.timeout_seconds = 300;
  return ks::test::run_child(TSFHDR_RANDO, options);
}

void setOutput(const fs::path& folder, const std::string& yaml) {
  std::string p = ks::test::read_text(folder / "preferences.yaml");
  p = rando_demo::replaceKey(p, "outputDir", "outputDir: " + yaml);
  ks::test::write_text(folder / "preferences.yaml", p);
}

void setSeed(const fs::path& folder, const std::string& seed) {
  std::string c = ks::test::read_text(folder / "config.yaml");
  c = rando_demo::replaceKey(c, "seed", "seed: " + seed);
  ks::test::write_text(folder / "config.yaml", c);
}

// Every file and folder below the dump with its bytes.
std::map<std::string, std::string> entriesOf(const fs::path& dump) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dump))
    entries[e.path().lexically_relative(dump).generic_string()] = e.is_regular_file() ? fixtures::readAll(e.path()) : "/";
  return entries;
}

TEST(OutputFolder, OneOverInsideOrAroundTheDumpIsRefusedAndTheDumpKeepsEveryByte) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Spelling"}, error)) << error;
  const fs::path dump = dir / "dump";
  const auto before = entriesOf(dump);
  std::error_code ec;
  fs::create_directory_symlink(dump, dir / "dump link", ec);
  const bool links = !ec;
  struct Case {
    const char* what;
    fs::path output;
    const char* how;
  } cases[] = {
      {"trailing separator", dump / "", " is the game dump "},
      {"trailing dot", dump / ".", " is the game dump "},
      {"relative", fs::path(".") / "dump", " is the game dump "},
      {"through a sibling", dir / "out" / ".." / "dump", " is the game dump "},
      {"a link to it", dir / "dump link", " is the game dump "},
      {"a folder inside it", dump / "content" / "rando out", " lies inside the game dump "},
      {"a folder inside it through a link", dir / "dump link" / "meta" / "new", " lies inside the game dump "},
      {"the folder that holds it", dir.path(), " holds the game dump "},
      {"its parent spelled from inside", dump / "content" / ".." / "..", " holds the game dump "},
  };
  for (const Case& c : cases) {
    if (!links && std::string(c.what).find("link") != std::string::npos) continue;  // no links on this system
    SCOPED_TRACE(c.what);
    setOutput(dir.path(), rando_demo::yamlPath(c.output));
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.out;
    const auto at = result.out.find(std::string(kFailure) + "\nThe output folder \"");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string line = result.out.substr(at + std::string(kFailure).size() + 1,
                                               result.out.find('\n', at + std::string(kFailure).size() + 1) -
                                                   at - std::string(kFailure).size() - 1);
    EXPECT_NE(line.find(c.how), std::string::npos) << line;
    const auto dumpName = dump.u8string();
    EXPECT_NE(line.find(std::string(dumpName.begin(), dumpName.end())), std::string::npos) << line;
    EXPECT_TRUE(entriesOf(dump) == before) << "the dump changed";
    EXPECT_FALSE(fs::exists(dir / "logs" / ".sfhd_run"));
  }
  // Beside the dump the same settings make a copy.
  setOutput(dir.path(), rando_demo::yamlPath(dir / "out"));
  const auto good = run(dir.path());
  EXPECT_EQ(good.exit_code, 0) << good.out;
  EXPECT_TRUE(entriesOf(dump) == before);
}

// The demo, its old copy (seed KillOld) in out and the new copy's files (seed KillNew) from a
// run into another folder.
struct TwoCopies {
  ks::test::TempDir dir;
  std::map<std::string, std::string> oldCopy, newCopy;
  std::chrono::steady_clock::duration runTime{};

  void make() {
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "reference", {"seed: KillNew"}, error)) << error;
    const auto start = std::chrono::steady_clock::now();
    const auto reference = run(dir.path());
    runTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reference.exit_code, 0) << reference.out;
    newCopy = fixtures::filesBelow(dir / "reference");
    setOutput(dir.path(), rando_demo::yamlPath(dir / "out"));
    setSeed(dir.path(), "KillOld");
    const auto old = run(dir.path());
    ASSERT_EQ(old.exit_code, 0) << old.out;
    oldCopy = fixtures::filesBelow(dir / "out");
    ASSERT_NE(oldCopy, newCopy);
  }
};

// A run killed after a random time, up to one whole run's.
ks::test::ChildResult killedRun(const fs::path& folder, std::mt19937& random, std::chrono::steady_clock::duration upTo) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(upTo).count();
  const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long long>(0, us)(random));
  ks::test::ChildOptions options;
  options.on_out = {{"Reading config", [delay](int pid) {
                       std::this_thread::sleep_for(delay);
                       if (!ks::test::child_has_ended(pid)) ks::test::kill_child(pid);
                     }}};
  return run(folder, options);
}

// What the next run does first: the folder check, the commit's recovery and the clean-up.
void startOfTheNextRun(const fs::path& folder) {
  ThreadPool pool{1};
  RandoSession session{&pool};
  ASSERT_TRUE(session.init(folder / "dump", folder / "out"));
}

class RandomKills : public ::testing::TestWithParam<int> {};

TEST_P(RandomKills, LeaveTheOldOrTheNewCopyNeverAMix) {
  TwoCopies copies;
  ASSERT_NO_FATAL_FAILURE(copies.make());
  const fs::path& dir = copies.dir.path();
  std::mt19937 random(1000u + unsigned(GetParam()));
  setSeed(dir, "KillNew");
  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    // Back to the old copy for each kill.
    if (fixtures::filesBelow(dir / "out") != copies.oldCopy) {
      setSeed(dir, "KillOld");
      ASSERT_EQ(run(dir).exit_code, 0);
      setSeed(dir, "KillNew");
    }
    killedRun(dir, random, copies.runTime);
    // The runtime would not play a copy whose commit is still open; the next start closes it.
    startOfTheNextRun(dir);
    EXPECT_FALSE(fs::exists(dir / "out" / kCommitRecordName));
    const auto after = fixtures::filesBelow(dir / "out");
    EXPECT_TRUE(after == copies.oldCopy || after == copies.newCopy) << "a mix of two copies";
    sawOld += after == copies.oldCopy;
    sawNew += after == copies.newCopy;
    const auto next = run(dir);
    ASSERT_EQ(next.exit_code, 0) << next.out << ks::test::read_log(dir / "Error Log.txt");
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copies.newCopy);
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomKills, ::testing::Range(0, 5));

// A first run into an empty folder that fails (a damaged dump file) or is killed leaves
// nothing that blocks the next: with the dump mended, that run makes the whole copy.
TEST(FirstRun, FailedOrKilledNeverBlocksTheNext) {
  TwoCopies copies;
  ASSERT_NO_FATAL_FAILURE(copies.make());
  const fs::path& dir = copies.dir.path();
  const fs::path rpx = dir / "dump/code/ostra.rpx";
  const std::string original = fixtures::readAll(rpx);
  std::mt19937 random(7);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("first run " + std::to_string(i));
    fs::remove_all(dir / "out");
    if (i % 2 == 0) {
      fixtures::writeAll(rpx, std::string(4096, '\x5a'));
      const auto failed = run(dir);
      EXPECT_EQ(failed.exit_code, 2) << failed.out;
      EXPECT_FALSE(readCopyRecord(dir / "out").has_value());
      fixtures::writeAll(rpx, original);
    } else {
      killedRun(dir, random, copies.runTime);
    }
    const auto next = run(dir);
    ASSERT_EQ(next.exit_code, 0) << next.out << ks::test::read_log(dir / "Error Log.txt");
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copies.oldCopy);
    EXPECT_TRUE(readCopyRecord(dir / "out").has_value());
  }
}
}  // namespace
