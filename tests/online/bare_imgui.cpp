/*
 * Gives the online tests an ImGui context without a renderer: frames need a display size, a time
 * step and a built font atlas.
 */
#include <imgui.h>

#include "online/test_support.h"

namespace ks::mp_test {
BareImGui::BareImGui(float width, float height) : context(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {width, height};
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}
BareImGui::~BareImGui() { ImGui::DestroyContext(context); }
}  // namespace ks::mp_test
