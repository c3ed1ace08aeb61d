// The graphic packs' texture rules as the texture constructor reads them. The list stays
// empty until the graphic packs load it.
#pragma once
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::graphic_packs {
struct TextureRule {
  std::vector<u32> formats, formatsexcluded;
  std::vector<u32> tilemodes, tilemodesexcluded;
  s32 width = -1, height = -1, depth = -1;
  s32 inmem1 = 0;  // 1 only inside MEM1, 2 only outside, other any
  s32 overwritewidth = -1, overwriteheight = -1, overwritedepth = -1;
  s32 overwriteformat = -1;
  s32 overwritelodbias = -1, overwriterelativelodbias = -1;
  s32 overwriteanisotropy = -1;
};
struct GraphicPack2 {
  std::string name;
  std::vector<TextureRule> textureRules;
};
// GPU thread only while textures are created.
extern std::vector<GraphicPack2*> loaded_packs;
}  // namespace ks::graphic_packs
