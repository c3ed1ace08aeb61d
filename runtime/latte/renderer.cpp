#include "latte/renderer.h"

#include <imgui.h>

Renderer* g_renderer = nullptr;
std::atomic<u32> g_draw_calls{0};

Renderer::~Renderer() = default;
RendererShader::~RendererShader() = default;

void Renderer::Initialize() {
  fontAtlas = IM_NEW(ImFontAtlas)();
  for (auto& context : imguiContexts) context = ImGui::CreateContext(fontAtlas);
}

void Renderer::Shutdown() {
  for (auto& context : imguiContexts) {
    if (context) ImGui::DestroyContext(context);
    context = nullptr;
  }
  if (fontAtlas) IM_DELETE(fontAtlas);
  fontAtlas = nullptr;
}

bool Renderer::QueryVideoMemory(int& usedMB, int& budgetMB) {
  usedMB = budgetMB = -1;
  if (!dxgiAdapter || !dxgiAdapter->has_adapter()) return false;
  u64 usage = 0, budget = 0;
  if (!dxgiAdapter->query(usage, budget)) return false;
  budgetMB = VideoMemoryMB(budget);
  usedMB = VideoMemoryMB(usage);
  return true;
}

void Renderer::NotifySurfaceSync(u32, u32, u32) {}

bool Renderer::StreamOutUsesStorageBuffer() { return false; }
