#include "shaders/ps_input_table.h"

namespace {
LatteShaderPSInputTable g_ps_inputs{};
}

LatteShaderPSInputTable* LatteShader_GetPSInputTable() { return &g_ps_inputs; }
