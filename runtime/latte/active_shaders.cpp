/*
 * Keeps the current shader selection and an error flag in one static record, which the getters and
 * setters read and write directly. The record stores bare pointers and frees nothing, so a
 * selected shader must stay alive until its slot is replaced. The fields are plain, so callers
 * must keep their accesses in order themselves.
 */
#include "latte/active_shaders.h"

namespace {
struct Active {
  LatteVertexFetch* fetch = nullptr;
  LatteTranslatedShader* vertex = nullptr;
  LatteTranslatedShader* pixel = nullptr;
  LatteTranslatedShader* geometry = nullptr;
  u8 error = 0;
} g_active;
}  // namespace

LatteVertexFetch* LatteShader_GetActiveFetchShader() { return g_active.fetch; }
LatteTranslatedShader* LatteShader_GetActivePixelShader() { return g_active.pixel; }
LatteTranslatedShader* LatteShader_GetActiveVertexShader() { return g_active.vertex; }
LatteTranslatedShader* LatteShader_GetActiveGeometryShader() { return g_active.geometry; }

void LatteShader_SetActiveShaders(LatteTranslatedShader* vertex, LatteTranslatedShader* pixel,
                                  LatteTranslatedShader* geometry) {
  // The error flag is left alone here; a new selection does not clear an earlier error.
  g_active.vertex = vertex;
  g_active.pixel = pixel;
  g_active.geometry = geometry;
}

void LatteShader_SetActiveSelection(LatteVertexFetch* fetch, LatteTranslatedShader* vertex,
                                    LatteTranslatedShader* pixel, LatteTranslatedShader* geometry) {
  g_active.fetch = fetch;
  LatteShader_SetActiveShaders(vertex, pixel, geometry);
}

u8 LatteShader_GetShaderErrorFlag() { return g_active.error; }
void LatteShader_SetShaderErrorFlag(u8 error) { g_active.error = error; }
