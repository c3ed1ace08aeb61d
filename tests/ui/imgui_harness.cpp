/*
 * Sets up a Dear ImGui context without a window or GPU and points the process-wide overlay host,
 * window state and sound queue at it. The host callbacks reach the harness through g_current, so
 * one harness should be alive at a time. Input goes into the window atomics first and is fed to
 * ImGui by the next frame(), which is why a click spans several frames.
 */
#include "ui/imgui_harness.h"

#include "settings/menu_state.h"
#include "shell/window.h"
#include "ui/font_cache.h"
#include "ui/menu_input.h"
#include "ui/overlay_host.h"
#include "ui/sounds.h"

namespace ks::test {
namespace {
ImGuiHarness* g_current = nullptr;
}

ImGuiHarness::ImGuiHarness(int width, int height) {
  atlas_ = IM_NEW(ImFontAtlas)();
  context_ = ImGui::CreateContext(atlas_);
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(width), float(height));
  io.IniFilename = nullptr;
  atlas_->AddFontDefault();
  atlas_->Build();
  g_current = this;
  auto& host = overlay::host();
  host.flush = [](bool wait) {
    if (wait && g_current) ++g_current->flushes_waiting;
  };
  host.reset_overlay_fonts = [] {
    if (!g_current) return;
    ++g_current->font_resets;
    ImGui::GetIO().Fonts->Build();
  };
  host.create_texture_rgba = [](const u8* rgba, u32 w, u32 h) -> void* {
    if (!g_current) return nullptr;
    // Copies the pixels, four bytes each, so a test can inspect them after the caller's buffer is
    // gone.
    g_current->texture_pixels.emplace_back(rgba, rgba + std::size_t(w) * h * 4);
    // The handle is the running count, so the first is 1 and none is null.
    return reinterpret_cast<void*>(std::uintptr_t(++g_current->textures_made));
  };
  auto& ws = window::state();
  ws.pixel_width.store(width);
  ws.pixel_height.store(height);
  ws.dpi_scale.store(1.0);
  menu::set_sounds_without_device(true);
  // Drops sounds left queued by an earlier test.
  take_sounds();
}

ImGuiHarness::~ImGuiHarness() {
  FontCache_Clear();
  ImGui::DestroyContext(context_);
  // ImGui does not own an atlas passed to CreateContext, so it is deleted here, after the context
  // that uses it.
  IM_DELETE(atlas_);
  g_current = nullptr;
}

void ImGuiHarness::frame(const std::function<void()>& body, float dt) {
  ImGui::SetCurrentContext(context_);
  // Must precede NewFrame, which locks the atlas until the frame ends.
  FontCache_BuildPending();
  ImGui::GetIO().DeltaTime = dt;
  Overlay_FeedImguiInput(true);
  ImGui::NewFrame();
  body();
  ImGui::Render();
}

void ImGuiHarness::mark(const std::string& label) { rects_[label] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

ImVec2 ImGuiHarness::centre(const std::string& label) const {
  const auto& r = rects_.at(label);
  return ImVec2((r.first.x + r.second.x) / 2, (r.first.y + r.second.y) / 2);
}

void ImGuiHarness::move_mouse(ImVec2 p) {
  window::mouse_x.store(s32(p.x));
  window::mouse_y.store(s32(p.y));
}

// Hover, press and release each get a frame. The label must have been marked before, since
// centre() throws on an unknown one.
void ImGuiHarness::click(const std::string& label, const std::function<void()>& body) {
  move_mouse(centre(label));
  frame(body);
  window::mouse_left_down.store(true);
  frame(body);
  window::mouse_left_down.store(false);
  frame(body);
}

std::vector<u32> take_sounds() {
  std::vector<u32> out;
  std::lock_guard lock(menu::sound_mutex());
  for (const auto& v : menu::voices())
    for (u32 id = 0; id < menu::kSoundCount; ++id)
      if (v.sound == &menu::sound(id)) out.push_back(id);
  menu::voices().clear();
  return out;
}
}  // namespace ks::test
