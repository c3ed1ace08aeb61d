// Replacement shaders: a pack's files named by base hash, auxiliary hash and stage, with
// the pack's variables written into their text.
#include <system_error>

#include "core/log.h"
#include "mods/file_read.h"
#include "mods/graphic_packs.h"
#include "mods/internal/pack_state.h"
#include "mods/limits.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"

namespace ks::graphic_packs {
namespace fs = std::filesystem;

namespace {
bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

u64 hex16(const std::string& s, size_t at) {
  u64 v = 0;
  for (size_t i = at; i < at + 16; ++i) v = v << 4 | u64(s[i] <= '9' ? s[i] - '0' : s[i] - 'a' + 10);
  return v;
}
}  // namespace

bool shader_file_key(const std::string& name, ShaderKey& key) {
  // 16 hex, '_', 16 hex, '_', stage, ".txt": 40 characters.
  if (name.size() != 40 || name[16] != '_' || name[33] != '_' || name.compare(36, 4, ".txt") != 0) return false;
  for (size_t i = 0; i < 33; ++i)
    if (i != 16 && !lower_hex(name[i])) return false;
  const std::string stage = name.substr(34, 2);
  if (stage == "vs") key.type = 0;
  else if (stage == "ps") key.type = 1;
  else if (stage == "gs") key.type = 2;
  else return false;
  key.base_hash = hex16(name, 0);
  key.aux_hash = hex16(name, 17);
  return true;
}

namespace internal {
void load_shaders(const PackInfo& pack, EvalContext& ctx, const std::set<std::string>& int_names) {
  std::error_code ec;
  // The platform's walk, which reaches folders past Windows' 260 characters.
  for (const platform::FolderEntry& e : platform::folder_entries(pack.folder, ec)) {
    ShaderKey key;
    if (!shader_file_key(platform::path_utf8(e.name), key)) continue;
    const fs::path file = pack.folder / e.name;
    std::optional<std::string> text;
    if (inside_pack(file, pack.folder)) text = mods::read_text_capped(file, mods::kShaderFileMax);
    // A file that cannot be read replaces nothing: the game's own shader is better than
    // half a text.
    if (!text) {
      log::warn("graphic pack: {}: {} could not be read", pack.name, platform::path_utf8(file));
      continue;
    }
    std::string lf;
    lf.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lf += (*text)[i];
    state().shaders[key] = substitute_variables(std::move(lf), ctx, int_names);
  }
}
}  // namespace internal

const std::string* find_shader(u64 base_hash, u64 aux_hash, s32 type) {
  std::lock_guard lock(internal::state().mutex);
  auto& shaders = internal::state().shaders;
  auto it = shaders.find(ShaderKey{base_hash, aux_hash, type});
  return it == shaders.end() ? nullptr : &it->second;
}
}  // namespace ks::graphic_packs
