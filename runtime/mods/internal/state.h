// The mods service's process-wide state, shared by the folder, overlay and plug-in code.
#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "mods/mods.h"
#include "mods/plugins.h"

namespace ks::mods::internal {
struct State {
  std::once_flag scan_once;
  std::vector<Mod> list;

  std::mutex mutex;  // guards everything below but the tick counter
  std::map<std::string, bool> applied;
  std::unordered_map<std::string, std::filesystem::path> content_cache;
  // Raised whenever the cache is emptied, so a resolution begun before stores nothing.
  u64 generation = 0;
  std::set<std::string> started;
  std::string current_plugin;
  std::vector<FrameCallback> callbacks;

  std::atomic<u32> ticks{0};
};
State& state();

// Tests only: while set, called in a resolution after it found its answer and before it stores it.
using ResolutionHook = void (*)(std::string_view relative);
void set_resolution_hook(ResolutionHook hook);
}  // namespace ks::mods::internal
