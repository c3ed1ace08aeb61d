// Replacement GLSL texts that graphic packs give for translated shaders, keyed by base hash,
// aux hash and stage (0 vertex, 1 pixel, 2 geometry). The graphic packs fill the table; it
// stays empty until they do. Any thread; one mutex guards the table.
#pragma once
#include <optional>
#include <string>

#include "base/types.h"

namespace ks::graphic_packs {
// A copy of the replacement text, or none.
std::optional<std::string> replacement_shader(u64 baseHash, u64 auxHash, u32 shaderType);
// Sets one replacement; no text removes it.
void set_replacement_shader(u64 baseHash, u64 auxHash, u32 shaderType, std::optional<std::string> text);
}  // namespace ks::graphic_packs
