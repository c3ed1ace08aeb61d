// The runtime's readers over a file whose read fails: /proc/self/mem is a regular file whose
// read at offset 0 fails with EIO, as a failing disk's read does. Each reader ends with its
// error, and nothing of the file is used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "core/game_data.h"
#include "core/rpx_loader.h"
#include "mods/file_read.h"
#include "platform/file_lock.h"
#include "platform/folder_handle.h"
#include "settings/settings_file.h"
#include "shell/game_dump.h"
#include "support/temp_dir.h"
#include "ui/menu_art.h"
#include "ui/ui_font.h"

namespace fs = std::filesystem;

namespace {
// Being a regular file that opens, it gets past checks of a file's type, and the error comes from
// the read itself.
const fs::path kFailing = "/proc/self/mem";
const char* kRpx = "not really an rpx, but bytes to hash";

// The digest is the SHA-1 of kRpx and the first title is the one in the meta.xml written below, so
// the link to the failing file is the only thing wrong with the dump.
ks::GameIdentity identity() {
  return {"000500004B535431", "000500004B53544A", "000500004B535450", "8e580e71814eb9f014f64194c0b86fdd31988e51"};
}

// A dump whose `failing` file (relative) is a link to the failing file.
fs::path dump_with_failing(const ks::test::TempDir& dir, const std::string& failing) {
  const fs::path dump = dir / "dump";
  fs::remove_all(dump);  // never written through the link an earlier row made
  ks::test::write_text(dump / "code/ostra.rpx", kRpx);
  ks::test::write_text(dump / "meta/meta.xml", "<menu><title_id>000500004B535431</title_id></menu>");
  fs::create_directories(dump / "content");
  // create_symlink fails where a name exists already, so the good file just written there has to
  // go first.
  fs::remove(dump / failing);
  fs::create_symlink(kFailing, dump / failing);
  return dump;
}

// Each row turns its reader's own way of reporting an error into one string, so a single loop can
// judge them all. The two dump rows share one folder, which dump_with_failing builds anew on each
// call.
TEST(FailingReads, EveryReaderEndsWithTheErrorAndUsesNothingOfTheFile) {
  std::error_code ec;
  // With the error_code overload a system without /proc gives false and a skipped test, where the
  // other overload could throw.
  if (!fs::is_regular_file(kFailing, ec)) GTEST_SKIP() << kFailing << " is not here";
  ks::test::TempDir dir;
  struct Row {
    const char* reader;
    std::function<std::string()> failure;  // empty when the reader took the read for whole
  };
  const Row rows[] = {
      {"settings file",
       [] {
         std::string text = "left";
         if (ks::settings::read_whole_file(kFailing, text)) return std::string();
         return text.empty() ? "failed" : "failed, with bytes: " + text;
       }},
      {"mod and pack files",
       [] {
         const auto bytes = ks::mods::read_file_capped(kFailing, 1 << 20);
         return bytes ? std::string() : "failed";
       }},
      {"menu art pack",
       [] { return ks::menu_art::read_file(kFailing).empty() ? "failed" : std::string(); }},
      {"UI font",
       [] {
         // A true return and any byte left in the buffer both count as taking the file for whole.
         std::vector<u8> out;
         return ks::ui::read_font_file(kFailing, kFailing, out) || !out.empty() ? std::string() : "failed";
       }},
      {"game data",
       [] {
         ks::game_data::LauncherDefaults out;
         std::string failure;
         // The reader's own message is the answer here, so a refusal that explains nothing also
         // fails the row.
         if (ks::game_data::read_launcher_defaults(kFailing, {}, out, failure)) return std::string();
         return failure;
       }},
      {"main module's digest", [] { return ks::sha1_file_hex(kFailing).empty() ? "failed" : std::string(); }},
      {"dump check: the main module",
       [&] { return ks::validate_game_folder(dump_with_failing(dir, "code/ostra.rpx"), identity()); }},
      {"dump check: meta.xml",
       [&] { return ks::validate_game_folder(dump_with_failing(dir, "meta/meta.xml"), identity()); }},
      {"lock file's holder",
       [] {
         // The text starts filled so that the probe has to clear it. A lock reported as held or
         // free without an error, rc 0, and kNoLockFile are both wrong answers for a file that
         // exists but can't be read.
         std::string text = "left";
         const int rc = ks::platform::probe_lock(kFailing, text);
         return rc == 0 || rc == ks::platform::kNoLockFile || !text.empty() ? std::string() : "failed";
       }},
      {"held folder's file",
       [] {
         ks::platform::FolderHandle folder;
         // Not an empty string, which would blame the read; the loop below rejects this answer by
         // its text, so a folder that never opened can't pass for a failed read.
         if (folder.open("/proc/" + std::to_string(::getpid())) != 0) return std::string("(no handle)");
         std::string out = "left";
         // The folder is this process's own under /proc, so "mem" in it is the same file as
         // kFailing, reached by a name relative to the handle.
         const int rc = folder.read("mem", out);
         return rc == 0 || !out.empty() ? std::string() : "failed";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    const std::string failure = row.failure();
    EXPECT_FALSE(failure.empty()) << "the failed read was taken for a whole file";
    EXPECT_NE(failure, "(no handle)");
  }
  // The texts the user sees name the read's error.
  EXPECT_EQ(ks::validate_game_folder(dump_with_failing(dir, "code/ostra.rpx"), identity()),
            "code/ostra.rpx can't be read (Input/output error). Check that your user may read the dump's files.");
  EXPECT_EQ(ks::validate_game_folder(dump_with_failing(dir, "meta/meta.xml"), identity()),
            "meta/meta.xml can't be read (Input/output error). Check that your user may read the dump's files.");
  ks::game_data::LauncherDefaults out;
  std::string failure;
  // The return value was judged in the table; this second call is for the message, which has to
  // carry the system's text for EIO.
  ks::game_data::read_launcher_defaults(kFailing, {}, out, failure);
  EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
}

TEST(FailingReads, TheMainModuleThatCannotBeReadStopsTheStartNamingTheError) {
  // The reader ends the process instead of returning, so it runs in a child process, whose exit
  // code and stderr are matched. /proc/self is that child there, and the read fails in the same
  // way.
  EXPECT_EXIT(ks::rpx::read_file(kFailing), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("cannot read /proc/self/mem: Input/output error"));
}
}  // namespace
