// The geometry shader that turns each triangle of a rectangle list into the four-vertex strip
// of its rectangle, for devices without a rectangle fill mode.
#pragma once
#include <string>

#include "latte/shader_records.h"

class RendererShaderVk;

// The GLSL text for a vertex shader's exported parameters (mask), the semantic registers
// (SPI_VS_OUT_ID at 0xA185) and the pixel shader's input table. The input block takes the
// members of the vertex shader's own output block, so the two match; empty: the implicit one.
std::string RectListGS_GenerateText(u32 parameterExportMask, const u32* registers,
                                    const LatteShaderPSInputTable& psInputs, const std::string& perVertexMembers = {});
// The compiled shader for the vertex shader and the live pixel-shader input table.
RendererShaderVk* RectListGS_Generate(const LatteTranslatedShader* vertexShader, const u32* registers);
