// Online play's part of the renderer's draw hooks: the remote players' draw copies.
#pragma once

namespace ks::rr {
// Fills the online entries of LatteDraw_Hooks(); once, before the GPU thread starts.
void install_draw_hooks();
}  // namespace ks::rr
