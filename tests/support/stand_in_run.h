// A run of kestrel on a generated dump with the stand-in game module: its working folder,
// HOME and runtime folder under `dir`, the module accepting the dump's RPX by its SHA-1, the
// display passed on, lavapipe as the driver, no input and no message boxes.
#pragma once
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace ks::test {
inline ChildOptions stand_in_module_run(const std::filesystem::path& dir, const std::filesystem::path& dump,
                                        const std::string& module, const std::string& rpx_sha1) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  ChildOptions o;
  o.args = {"--game", dump.string()};
  o.cwd = dir / "work";
  o.home = dir / "home";
  o.env = {{"KS_NO_MSGBOX", "1"},
           {"KS_GAME_MODULE", module},
           {"KS_TEST_IDENTITY_SHA1", rpx_sha1},
           {"KS_TEST_RPX_SHA1", rpx_sha1},
           {"KS_INPUT", ""},
           {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
           {"XDG_RUNTIME_DIR", (dir / "runtime").string()}};
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  return o;
}
}  // namespace ks::test
