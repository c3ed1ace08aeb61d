#include "latte/active_shaders.h"

namespace {
struct Active {
  LatteTranslatedShader* vertex = nullptr;
  LatteTranslatedShader* pixel = nullptr;
  LatteTranslatedShader* geometry = nullptr;
} g_active;
}  // namespace

LatteTranslatedShader* LatteShader_GetActivePixelShader() { return g_active.pixel; }
LatteTranslatedShader* LatteShader_GetActiveVertexShader() { return g_active.vertex; }
LatteTranslatedShader* LatteShader_GetActiveGeometryShader() { return g_active.geometry; }

void LatteShader_SetActiveShaders(LatteTranslatedShader* vertex, LatteTranslatedShader* pixel,
                                  LatteTranslatedShader* geometry) {
  g_active = {vertex, pixel, geometry};
}
