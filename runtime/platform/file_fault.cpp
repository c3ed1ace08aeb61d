#include "platform/file_fault.h"

#include <atomic>

namespace ks::platform {
namespace {
std::atomic<FileFaultHook> g_fault_hook{nullptr};
}

void set_file_fault_hook(FileFaultHook hook) { g_fault_hook.store(hook); }

int file_fault(FileOp op, const std::filesystem::path& path) {
  auto hook = g_fault_hook.load();
  return hook ? hook(op, path) : 0;
}
}  // namespace ks::platform
