/*
 * Runs the built program as a child process in a temporary home and checks its error output for
 * the line that names the settings file and says whether it was loaded or left at defaults.
 */
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// Start-up loads the settings once the folders exist, before the game folder is chosen.
ks::test::ChildResult run_kestrel(const ks::test::TempDir& dir, std::map<std::string, std::string> env) {
  fs::create_directories(dir / "work");
  ks::test::ChildOptions o;
  o.cwd = dir / "work";
  o.home = dir / "home";
  o.env = std::move(env);
  // Set after the caller's map is moved in, so it replaces a caller's entry with the same key.
  o.env["KS_NO_MSGBOX"] = "1";
  return ks::test::run_child(KS_KESTREL, o);
}

TEST(SettingsStartup, LoadsTheSettingsFileDuringStartUp) {
  ks::test::TempDir dir;
  auto r = run_kestrel(dir, {});
  const auto ini = dir / "home/.local/share/SFHDRecomp/settings.ini";
  EXPECT_NE(r.err.find("settings: " + ini.string() + " (defaults)"), std::string::npos) << r.err;

  ks::test::write_text(dir / "mine.ini", "audio.volume = 5\n");
  r = run_kestrel(dir, {{"KS_SETTINGS_FILE", (dir / "mine.ini").string()}});
  EXPECT_NE(r.err.find("settings: " + (dir / "mine.ini").string() + " (loaded)"), std::string::npos)
      << r.err;
  // Both runs share one temporary folder, so this covers the defaults run as well as the
  // redirected one.
  EXPECT_FALSE(fs::exists(ini)) << "loading never writes";
}
}  // namespace
