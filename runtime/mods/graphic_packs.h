// Community graphic packs applied to the one game: discovery in the two pack roots, the
// loaded state (texture rules, replacement shaders, data patches), start-up loading and
// the reload while playing.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/types.h"
#include "latte/texture_rules.h"
#include "mods/expressions.h"
#include "mods/pack_rules.h"

namespace ks::graphic_packs {
struct ShaderKey {
  u64 base_hash = 0;
  u64 aux_hash = 0;
  s32 type = 0;  // 0 vs, 1 ps, 2 gs
  auto operator<=>(const ShaderKey&) const = default;
};

struct DataPatch {
  u32 address = 0;
  std::string type;   // lower case
  std::string value;  // after load: the evaluated number as "{:.17g}" (strings as written)
};

struct PatchSection {
  bool applies = false;
  std::vector<DataPatch> patches;
  s32 unsupported = 0;
};

struct PatchGroup {
  const PackInfo* pack = nullptr;
  std::vector<DataPatch> patches;
};

// The graphic-pack mutex: taken alone (only the log inside it).
std::mutex& mutex();

// Discovered packs sorted by path; discovery runs at the first call.
const std::vector<PackInfo>& all_packs();
const PackInfo* resolution_pack();
void load();
void apply_data_patches();

// Loaded state; the GPU thread reads the texture rules through latte's loaded_packs.
std::map<ShaderKey, std::string>& shader_sources();
// Original bytes of exactly each patched guest byte, kept until the reload puts them back.
std::map<u32, u8>& saved_bytes();

// The game module's identifier in "moduleMatches" lists.
u32 module_patch_id();

// Texture rules of one pack's sections.
std::vector<TextureRule> build_texture_rules(const PackInfo& pack, EvalContext& ctx);
// Every member of every loaded rule; the caller holds mutex().
std::string texture_rules_text();

// Replacement shader file names: ^[0-9a-f]{16}_[0-9a-f]{16}_(vs|ps|gs)\.txt$
bool shader_file_key(const std::string& file_name, ShaderKey& key);
const std::string* find_shader(u64 base_hash, u64 aux_hash, s32 type);

std::vector<PatchSection> read_patches(const std::filesystem::path& file);
std::vector<PatchSection> read_patches_text(const std::string& text, u32 module_id);
// The bytes a data patch writes (value evaluated), empty for an unknown type.
std::vector<u8> patch_bytes(const DataPatch& patch);

// Once per frame on the GPU thread; a reload check every 15th call.
void poll();
void reload_if_changed();
std::string selection_text();
std::string selection_text(const std::map<std::string, std::string>& pack_map);

// The GPU objects to rebuild after a reload changed rules or shaders (flush and wait,
// unload textures and shaders); installed with the renderer, nothing until then.
using GpuRebuild = void (*)();
void set_gpu_rebuild(GpuRebuild rebuild);
// Told the replacement shaders after every load and reload, under mutex().
using ShaderListener = void (*)(const std::map<ShaderKey, std::string>& shaders);
void set_shader_listener(ShaderListener listener);

// Tests: no packs discovered or loaded, no saved bytes and no reload seen, as a fresh process.
void reset_for_test();
}  // namespace ks::graphic_packs
