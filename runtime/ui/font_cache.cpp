/*
 * Hands out ImGui fonts by size, building them between frames rather than on request.
 * FontCache_GetFont queues a size it lacks and returns null; FontCache_BuildPending later adds it
 * to the atlas and resets the overlay's fonts, so callers must cope with null until then.
 * Overlay_FeedImguiInput separately copies the window's mouse and menu input into the current
 * ImGui context.
 */
#include "ui/font_cache.h"

#include <imgui.h>

#include <deque>
#include <unordered_map>

#include "core/log.h"
#include "host/window_state.h"
#include "settings/menu_state.h"
#include "ui/menu_input.h"
#include "ui/overlay_host.h"
#include "ui/ui_font.h"

namespace {
struct Cache {
  std::unordered_map<s32, ImFont*> fonts;
  std::deque<s32> pending;
  Cache() {
    fonts.max_load_factor(1.0f);
    fonts.rehash(8);
  }
};
Cache& cache() {
  static Cache* c = new Cache;  // outlives every frame; never torn down
  return *c;
}
const u8* g_font_bytes = nullptr;
s32 g_font_size = 0;
}  // namespace

ImFont* FontCache_GetFont(float size) {
  // The fraction is dropped, so 17.2 and 17.9 share the font built at 17.
  const s32 key = static_cast<s32>(size);
  auto& c = cache();
  if (auto it = c.fonts.find(key); it != c.fonts.end()) return it->second;
  c.pending.push_back(key);
  return nullptr;
}

void FontCache_BuildPending() {
  auto& c = cache();
  bool built = false;
  while (!c.pending.empty()) {
    const s32 key = c.pending.back();
    c.pending.pop_back();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // ImGui locks the atlas during a frame, when no font may be added.
    if (atlas->Locked) ks::log::fatal("lib_assert failed");
    if (!g_font_bytes) g_font_bytes = ks::ui::load_font_file(g_font_size);
    // A size asked for twice in one frame is queued twice; build it once.
    if (c.fonts.count(key)) continue;
    ImFontConfig config;
    // Every size is built from the same bytes, which are loaded once and kept; an owning atlas
    // would free them.
    config.FontDataOwnedByAtlas = false;
    ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<u8*>(g_font_bytes), g_font_size, float(key), &config,
                                               atlas->GetGlyphRangesDefault());
    c.fonts[key] = font;
    built = true;
  }
  // Once for the whole batch, with the flush before the fonts are reset.
  if (built) {
    auto& host = ks::overlay::host();
    host.flush(true);
    host.reset_overlay_fonts();
  }
}

// Forgets the pointers only; the fonts belong to the atlas.
void FontCache_Clear() { cache().fonts.clear(); }

void Overlay_FeedImguiInput(bool mainWindow) {
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  auto& state = ks::window::state();
  io.ImeWindowHandle = mainWindow ? state.main_window.window : state.gamepad_window.window;
  io.MousePos = ImVec2(float(ks::window::mouse_x.load()), float(ks::window::mouse_y.load()));
  // The GamePad view gets the mouse position but never a pressed button.
  io.MouseDown[0] = mainWindow && ks::window::mouse_left_down.load();
  if (mainWindow) ks::menu::apply_input(ks::menu::is_open());
}

