/*
 * Opens, queries and lists save files through the nn_save exports, then reads, writes and closes
 * them through the ordinary coreinit file calls, which accept the same handles. A slot number
 * selects a folder below save on the host, and slot 255 selects the common one. The tests check
 * the guest status as well as the files that appear on the host.
 */
#include "os/save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "os/file_system.h"

namespace {
using namespace ks;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::be32;
using test::put_string;

class Save : public test::GuestFsTest {
 protected:
  u32 save(const char* name, std::initializer_list<u32> args) { return test::call_in(ctx, "nn_save", name, args); }
  // SAVEOpenFile; the handle or the negative status. path null: address 0.
  s32 save_open(u32 slot, const char* path, const char* mode) {
    if (path) put_string(kPath, path);
    put_string(kMode, mode);
    // The handle in kOut is read only after status 0.
    const s32 status = static_cast<s32>(save("SAVEOpenFile", {0, 0, slot, path ? kPath : 0, kMode, kOut, 0}));
    return status == 0 ? static_cast<s32>(be32(kOut)) : status;
  }
};

TEST_F(Save, InitMakesTheCommonAndSlotFolders) {
  EXPECT_EQ(save("SAVEInit", {}), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "save/common"));
  EXPECT_EQ(save("SAVEInitSaveDir", {1}), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "save/user01"));
  EXPECT_EQ(save("SAVEInitSaveDir", {1}), 0u) << "again is harmless";
  // 0x180 is cut to 0x80, and the folder name carries the slot in hex.
  EXPECT_EQ(save("SAVEInitSaveDir", {0x180}), 0u) << "the slot is the low byte";
  EXPECT_TRUE(fs::is_directory(dir / "save/user80"));
  EXPECT_EQ(save("SAVEFlushQuota", {}), 0u);
  EXPECT_EQ(save("SAVEShutdown", {0x77}), 0x77u);
}

TEST_F(Save, ASlotFileIsCommittedByTheFileSystemClose) {
  const s32 h = save_open(1, "/SaveData/game0.sav", "w");
  ASSERT_GT(h, 0);
  std::memcpy(mem::host_ptr(kBuffer), "slot", 4);
  EXPECT_EQ(test::call(ctx, "FSWriteFile", {0, 0, kBuffer, 4, 1, u32(h), 0, 0}), 1u);
  // Written data must not show under the final name before the close, so an interrupted save
  // cannot leave half a file there.
  EXPECT_FALSE(fs::exists(dir / "save/user01/SaveData/game0.sav"));
  EXPECT_EQ(test::call(ctx, "FSCloseFile", {0, 0, u32(h), 0}), 0u);
  EXPECT_EQ(test::read_text(dir / "save/user01/SaveData/game0.sav"), "slot");
}

TEST_F(Save, TheCommonAreaIsSlot255) {
  test::write_text(dir / "save/common/config.bin", "cfg");
  ::testing::internal::CaptureStderr();
  const s32 h = save_open(255, "config.bin", "r");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_GT(h, 0);
  EXPECT_THAT(err, HasSubstr("] [fs] open /vol/save/common/config.bin (r) -> " + std::to_string(h) + "\n"));
  // The result counts elements of size 1, so the three-byte file gives 3 although 16 were
  // requested.
  EXPECT_EQ(test::call(ctx, "FSReadFile", {0, 0, kBuffer, 1, 16, u32(h), 0, 0}), 3u);
}

TEST_F(Save, StatAndListingUseTheSlotFolder) {
  test::write_text(dir / "save/user02/a.sav", "12345");
  put_string(kPath, "a.sav");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(save("SAVEGetStat", {0, 0, 2, kPath, kStat, 0}), 0u);
  EXPECT_EQ(be32(kStat + 16), 5u);
  put_string(kPath, "missing.sav");
  EXPECT_EQ(static_cast<s32>(save("SAVEGetStat", {0, 0, 2, kPath, kStat, 0})), hle::kFsNotFound);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("stat")));

  // Path address 0 opens the slot folder itself. One file comes back and then kFsEnd, so the
  // listing has no dot entries.
  EXPECT_EQ(save("SAVEOpenDir", {0, 0, 2, 0, kOut, 0}), 0u);
  const u32 dir_handle = be32(kOut);
  ASSERT_EQ(test::call(ctx, "FSReadDir", {0, 0, dir_handle, kBuffer, 0}), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::host_ptr(kBuffer + 100)), "a.sav");
  EXPECT_EQ(static_cast<s32>(test::call(ctx, "FSReadDir", {0, 0, dir_handle, kBuffer, 0})), hle::kFsEnd);
  EXPECT_EQ(static_cast<s32>(save("SAVEOpenDir", {0, 0, 3, 0, kOut, 0})), hle::kFsNotFound);
}

TEST_F(Save, ASubPathCannotLeaveTheSaveFolder) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(save_open(1, "../../outside/passwd", "r"), hle::kFsNotFound);
  EXPECT_EQ(save_open(1, "../../outside/new.sav", "w"), hle::kFsNotFound);
  ::testing::internal::GetCapturedStderr();
  // From save/user01 the path would resolve to dir/outside. The refusal has to come before the
  // temporary file is created, hence the check for the .partial name.
  EXPECT_FALSE(fs::exists(dir / "outside/new.sav.partial"));
}
}  // namespace
