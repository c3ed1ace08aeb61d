/*
 * Points the Vulkan loader and the validation layer at files under one folder through environment
 * variables, then reads the layer's log back from there, so both functions must be given the same
 * `dir`.
 */
#include "support/lavapipe_env.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace ks::test {
void configure_lavapipe_process(const std::filesystem::path& dir, const std::string& report_flags) {
  namespace fs = std::filesystem;
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  const fs::path runtime = dir / "runtime";
  fs::create_directories(runtime);
  // The XDG rules want this folder open to its owner alone, while create_directories leaves the
  // mode to the umask.
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  write_text(dir / "vk_layer_settings.txt",
             "khronos_validation.report_flags = " + report_flags + "\n"
             "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             "khronos_validation.log_filename = " + (dir / "validation.txt").string() + "\n");
  setenv("VK_LAYER_SETTINGS_PATH", (dir / "vk_layer_settings.txt").c_str(), 1);
}

std::string lavapipe_validation_log(const std::filesystem::path& dir) {
  std::error_code ec;
  // An error from exists lands in ec and counts as no log.
  if (!std::filesystem::exists(dir / "validation.txt", ec)) return {};
  return read_text(dir / "validation.txt");
}
}  // namespace ks::test
