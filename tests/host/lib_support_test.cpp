/*
 * Covers the lib_bridge functions: logging, paths, read-only file access and a timestamp. The
 * logging tests run the support driver as a child, because they need their own environment and one
 * of them ends the process; they compare its output, stderr and exit code. The other tests call
 * lib_bridge directly on files in a temporary folder.
 */
#include "host/lib_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/paths.h"
#include "driver_run.h"
#include "host/host_file_stream.h"

namespace {
namespace fs = std::filesystem;
using ks::test::count_of;
using ks::test::run_support_driver;
using ks::test::TempDir;

struct LogCase {
  const char* name;
  std::map<std::string, std::string> env;
  // These are the calls' return values, and they don't tell whether a line was written: with the
  // tag made quiet both calls still return 1 although nothing is logged.
  const char* results;  // printed by the driver for a type 1 and a type 0 call
  size_t lines;
};

TEST(LibBridgeLog, TypesAndSwitches) {
  // What counts is that KS_LIB_LOG is present, not its value, so "0" and "" switch type 1 on as
  // well.
  const LogCase cases[] = {
      {"no switch: only type 0", {}, "0\n1\n", 1},
      {"KS_LIB_LOG=0 still switches on", {{"KS_LIB_LOG", "0"}}, "1\n1\n", 2},
      {"empty KS_LIB_LOG switches on", {{"KS_LIB_LOG", ""}}, "1\n1\n", 2},
      {"quiet tag drops all", {{"KS_LIB_LOG", "1"}, {"KS_LOG_QUIET", "hle,lib"}}, "1\n1\n", 0},
      {"quiet other tag", {{"KS_LOG_QUIET", "gx2"}}, "0\n1\n", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto r = run_support_driver(dir, {"lib", "1", "optional line", "lib", "0", "needed line"},
                                c.env);
    ASSERT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.out, c.results) << c.name;
    EXPECT_EQ(count_of(r.err, "] [lib] "), c.lines) << c.name << "\n" << r.err;
    if (c.lines > 0) {
      EXPECT_NE(r.err.find("] [lib] needed line\n"), std::string::npos) << c.name;
    }
  }
}

TEST(LibBridgeLog, FatalEndsThroughTheFatalPath) {
  TempDir dir;
  // The trailing "lib" command would log "after" if the driver went on past the fatal call.
  auto r = run_support_driver(dir, {"fatal", "lib_assert failed", "lib", "0", "after"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ks::test::log_texts(r.err), std::vector<std::string>{"E [fatal] lib_assert failed"});
}

TEST(LibBridgePaths, CacheDirIsFixedAtFirstUse) {
  // Has to come before the first cache_dir() call in the process, since that call fixes the value
  // for good.
  setenv("KS_CACHE_DIR", "/first/cache", 1);
  EXPECT_EQ(lib_bridge::cache_dir(), fs::path("/first/cache"));
  setenv("KS_CACHE_DIR", "/second/cache", 1);
  EXPECT_EQ(lib_bridge::cache_dir(), fs::path("/first/cache"));
  EXPECT_EQ(&lib_bridge::cache_dir(), &lib_bridge::cache_dir());
}

TEST(LibBridgePaths, Utf8WithForwardSlashes) {
  EXPECT_EQ(lib_bridge::to_utf8_slashes(fs::path("C:\\games\\sub/f\xC3\xA9.txt")),
            "C:/games/sub/f\xC3\xA9.txt");
  // ks::paths() is shared by the whole process, so the value set here stays for later tests.
  ks::paths().game = "/data\\dump/content";
  EXPECT_EQ(lib_bridge::game_path_utf8(0x000500004B535458ull), "/data/dump/content");
}

TEST(LibBridgeFiles, OpenReadServesOnlyReadOnlyOpens) {
  TempDir dir;
  ks::test::write_text(dir / "f", "hello world");
  const std::string path = (dir / "f").string();
  // Mode 5 is the one that opens. Starting error at -1 shows that a refusal really stores 1 and a
  // success stores 0.
  for (s32 mode : {6, 2, 0, 1, 7}) {
    s32 error = -1;
    EXPECT_EQ(lib_bridge::open_read(path.c_str(), mode, error), nullptr) << mode;
    EXPECT_EQ(error, 1) << mode;
  }
  for (const fs::path& bad : {dir / "missing", dir.path()}) {
    s32 error = -1;
    EXPECT_EQ(lib_bridge::open_read(bad.c_str(), 5, error), nullptr) << bad;
    EXPECT_EQ(error, 1);
  }
  s32 error = -1;
  auto* f = lib_bridge::open_read(path.c_str(), 5, error);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(lib_bridge::file_size(f), 11u);
  char buf[16] = {};
  EXPECT_EQ(lib_bridge::read_file(f, buf, 5), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(lib_bridge::seek_file(f, 6), 0);
  EXPECT_EQ(lib_bridge::tell_file(f), 6u);
  // Asks for 16 bytes at offset 6 of 11, so 11 - 6 = 5 come back. buf gets no terminator from the
  // read, hence the explicit length below.
  EXPECT_EQ(lib_bridge::read_file(f, buf, 16), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  lib_bridge::close_file(f);
  lib_bridge::close_file(nullptr);
}

TEST(LibBridgeFiles, SizeWrapsAt32BitsButPositionsDoNot) {
  TempDir dir;
  const u64 size = (u64(5) << 30) + 3;  // sparse, so nothing is written
  {
    auto s = HostFileStream::Create(dir / "big");
    s->SeekTo(size);
    ASSERT_TRUE(s->SetEnd());
  }
  s32 error = -1;
  auto* f = lib_bridge::open_read((dir / "big").c_str(), 5, error);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, size);
  // The size is 5 GiB + 3 = 5368709123. Cut to 32 bits it loses 4 GiB and becomes 1073741827,
  // while f->size and the position keep the full value.
  EXPECT_EQ(lib_bridge::file_size(f), u32(size));
  EXPECT_EQ(lib_bridge::seek_file(f, size - 1), 0);
  EXPECT_EQ(lib_bridge::tell_file(f), size - 1);
  lib_bridge::close_file(f);
}

TEST(LibBridgeFiles, IsRegularFile) {
  TempDir dir;
  ks::test::write_text(dir / "f", "x");
  fs::create_directory(dir / "d");
  // Links are followed, so the answer is that of the target; a link to nothing counts as no file.
  fs::create_symlink(dir / "f", dir / "link_to_file");
  fs::create_symlink(dir / "d", dir / "link_to_dir");
  fs::create_symlink(dir / "nothing", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::pair<const char*, bool> cases[] = {
      {"f", true},         {"d", false},        {"missing", false}, {"link_to_file", true},
      {"link_to_dir", false}, {"dangling", false}, {"fifo", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(lib_bridge::is_regular_file((dir / name).c_str()), expected) << name;
}

TEST(LibBridgeTiming, TimestampAdvances) {
  const u64 a = lib_bridge::cpu_timestamp();
  const u64 b = lib_bridge::cpu_timestamp();
  // Two reads close together may be equal, so only going backwards is an error.
  EXPECT_GE(b, a);
}
}  // namespace
