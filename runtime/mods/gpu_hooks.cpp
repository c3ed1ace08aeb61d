#include "mods/gpu_hooks.h"

#include <set>

#include "host/window_state.h"
#include "latte/renderer.h"
#include "latte/texture_upkeep.h"
#include "mods/graphic_packs.h"
#include "mods/presets.h"
#include "platform/heap_trim.h"
#include "vulkan/loader.h"
#include "vulkan/vulkan_renderer.h"
// The shader registry and the frame end with its hook table join the tree separately; the
// graphic packs connect to whichever of them is there.
#if __has_include("shaders/registry.h")
#include "shaders/registry.h"
#define KS_HAVE_SHADER_REGISTRY 1
#endif
#if __has_include("shaders/selection.h")
#include "shaders/selection.h"
#define KS_HAVE_SHADER_SELECTION 1
#endif
#if __has_include("shaders/replacement_shaders.h")
#include "shaders/replacement_shaders.h"
#define KS_HAVE_REPLACEMENT_TABLE 1
#endif
#if __has_include("latte/overlay_hooks.h")
#include "latte/overlay_hooks.h"
#define KS_HAVE_FRAME_HOOKS 1
#endif

namespace ks::graphic_packs {
namespace {
void rebuild_gpu_objects() {
  if (g_renderer) g_renderer->Flush(true);
  if (VulkanRenderer* vk = VulkanRenderer::Current(); vk && vk->device) vkDeviceWaitIdle(vk->device);
  LatteTexCache_UnloadAllTextures();
#ifdef KS_HAVE_SHADER_REGISTRY
  LatteShader_UnloadAll();
#endif
#ifdef KS_HAVE_SHADER_SELECTION
  LatteShader_ResetProgramHashCache();
#endif
  // What the old textures and shaders held is free now; without this it stays resident
  // beside what the rebuild allocates, and every switch of a pack adds to the process.
  platform::trim_heap();
}

#ifdef KS_HAVE_REPLACEMENT_TABLE
// The translator's table mirrors shader_sources: keys that left it are removed.
void publish_shaders(const std::map<ShaderKey, std::string>& shaders) {
  static std::set<ShaderKey> published;
  for (const ShaderKey& k : published)
    if (!shaders.count(k)) set_replacement_shader(k.base_hash, k.aux_hash, static_cast<u32>(k.type), std::nullopt);
  published.clear();
  for (const auto& [k, text] : shaders) {
    set_replacement_shader(k.base_hash, k.aux_hash, static_cast<u32>(k.type), text);
    published.insert(k);
  }
}
#endif
}  // namespace

void install_gpu_hooks() {
  set_window_size_source(&window::pixel_size);
  set_gpu_rebuild(&rebuild_gpu_objects);
#ifdef KS_HAVE_REPLACEMENT_TABLE
  set_shader_listener(&publish_shaders);
#endif
#ifdef KS_HAVE_FRAME_HOOKS
  LatteOverlay_Hooks().graphic_packs_poll = &poll;
#endif
}
}  // namespace ks::graphic_packs
