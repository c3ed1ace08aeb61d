// A dump folder and a save folder in a temporary folder, and guest memory to pass paths,
// modes and buffers to the file-system exports.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/guest_memory.h"
#include "core/paths.h"
#include "hle_call.h"
#include "support/temp_dir.h"

namespace ks::test {
// Calls the FS exports with their arguments in guest memory and one context for the whole test.
// The helpers share the fixed areas below, so a path, handle word, stat block or buffer is good
// only until the next helper that uses the same area.
class GuestFsTest : public ::testing::Test {
 protected:
  static constexpr u32 kPath = 0x30000000;
  static constexpr u32 kMode = 0x30001000;
  static constexpr u32 kOut = 0x30002000;  // handle out
  static constexpr u32 kStat = 0x30003000;
  static constexpr u32 kBuffer = 0x30010000;

  void SetUp() override {
    mem::reserve_guest_memory();
    paths().game = dir / "game";
    paths().save = dir / "save";
    for (const char* sub : {"game/content/Common", "game/code", "game/meta", "save", "outside"})
      std::filesystem::create_directories(dir / sub);
    write_text(dir / "game/content/ten.bin", "0123456789");
    write_text(dir / "game/content/Common/five.txt", "hello");
    write_text(dir / "outside/passwd", "secret");
  }

  // Gives r3 unsigned; a status has to be cast to s32 before it is compared with the negative kFs
  // codes.
  u32 fs(const char* name, std::initializer_list<u32> args) { return call(ctx, name, args); }
  // FSOpenFile; the handle or the negative status.
  s32 open(const std::string& path, const std::string& mode) {
    put_string(kPath, path);
    put_string(kMode, mode);
    put_be32(kOut, 0);
    const s32 status = static_cast<s32>(fs("FSOpenFile", {0, 0, kPath, kMode, kOut, 0}));
    return status == 0 ? static_cast<s32>(be32(kOut)) : status;
  }
  s32 close(u32 handle) { return static_cast<s32>(fs("FSCloseFile", {0, 0, handle, 0})); }
  // The element size is 1, so the count returned is a number of bytes.
  u32 write(u32 handle, const std::string& data) {
    std::memcpy(mem::host_ptr(kBuffer), data.data(), data.size());
    return fs("FSWriteFile", {0, 0, kBuffer, 1, static_cast<u32>(data.size()), handle, 0, 0});
  }
  // Reads from the current position, at most 0x1000 bytes. The handle must be open for reading,
  // because r3 is used as the length and an error status would become a huge one.
  std::string read_all(u32 handle) {
    const u32 n = fs("FSReadFile", {0, 0, kBuffer, 1, 0x1000, handle, 0, 0});
    return std::string(reinterpret_cast<const char*>(mem::host_ptr(kBuffer)), n);
  }
  // Returns only the status; the stat block stays at kStat for the test to read.
  s32 stat(const std::string& path) {
    put_string(kPath, path);
    return static_cast<s32>(fs("FSGetStat", {0, 0, kPath, kStat, 0}));
  }
  // Handles are positive and statuses negative, so one signed result can carry either.
  s32 open_dir(const std::string& path) {
    put_string(kPath, path);
    const s32 status = static_cast<s32>(fs("FSOpenDir", {0, 0, kPath, kOut, 0}));
    return status == 0 ? static_cast<s32>(be32(kOut)) : status;
  }

  TempDir dir;
  GuestContext ctx{};
};
}  // namespace ks::test
