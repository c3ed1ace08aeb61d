#include "shaders/shader_cache.h"

bool LatteShaderCache_IsOpen() { return false; }

void LatteShaderCache_WriteVertexShader(u64, u64, const u8*, u32, const u8*, u32, const u32*, bool) {
  if (!LatteShaderCache_IsOpen()) return;
}

void LatteShaderCache_WriteGeometryShader(u64, u64, const u8*, u32, const u8*, u32, const u32*, const u32*, u32) {
  if (!LatteShaderCache_IsOpen()) return;
}

void LatteShaderCache_WritePixelShader(u64, u64, const u8*, u32, const u32*, bool) {
  if (!LatteShaderCache_IsOpen()) return;
}
