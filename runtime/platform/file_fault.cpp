/*
 * Holds one process-wide hook whose result stands in for a file step's error code, and walks up a
 * path to find what blocks a file's creation.
 */
#include "platform/file_fault.h"

#include <atomic>
#include <system_error>

namespace ks::platform {
namespace {
std::atomic<FileFaultHook> g_fault_hook{nullptr};
}

void set_file_fault_hook(FileFaultHook hook) { g_fault_hook.store(hook); }

int file_fault(FileOp op, const std::filesystem::path& path) {
  auto hook = g_fault_hook.load();
  return hook ? hook(op, path) : 0;
}

std::filesystem::path missing_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::filesystem::path p = folder, below = folder;
  for (;;) {
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    // For /a/b/c/x with only /a present, p climbs to /a while below holds /a/b, the answer; were
    // /a a plain file, /a itself is returned.
    if (std::filesystem::exists(st)) return std::filesystem::is_directory(st) ? below : p;
    if (!p.has_parent_path() || p.parent_path() == p) return folder;
    below = p;
    p = p.parent_path();
  }
}
}  // namespace ks::platform
