// The graphic packs' process-wide state and the per-pack load steps shared between files.
#pragma once
#include <optional>

#include "mods/graphic_packs.h"
#include "mods/presets.h"
#include "settings/settings.h"

namespace ks::graphic_packs::internal {
struct PackState {
  std::mutex mutex;
  std::once_flag discover_once;
  std::vector<PackInfo> packs;
  std::vector<std::shared_ptr<GraphicPack2>> loaded;
  std::map<ShaderKey, std::string> shaders;
  std::vector<PatchGroup> groups;
  std::map<u32, u8> saved;
  std::optional<Settings> startup_settings;
};
PackState& state();
// Tests: a fresh state, discovery not yet run.
void reset_state_for_test();

// A file of a pack that must not lead out of the pack's folder through a link.
bool inside_pack(const std::filesystem::path& file, const std::filesystem::path& folder);
void load_shaders(const PackInfo& pack, EvalContext& ctx, const std::set<std::string>& int_names);
std::vector<DataPatch> collect_patches(const PackInfo& pack, EvalContext& ctx);
// Mirrors the owning list into the texture cache's list of rule holders.
void publish_loaded_packs();
// Calls the shader listener; the caller holds the mutex.
void publish_shaders();
}  // namespace ks::graphic_packs::internal
