// Connects the graphic packs to the GPU side: the window size for "Match window", the
// renderer wait and the unloading of textures and shaders after a reload, the replacement
// shader table of the translator and the per-frame poll. Called once at start-up.
#pragma once

namespace ks::graphic_packs {
void install_gpu_hooks();
}  // namespace ks::graphic_packs
