// The pixel-shader input table of the current draw, which the per-draw selection fills from
// the SPI registers; the translator reads it to declare and load the stage's varyings.
#pragma once
#include "latte/shader_records.h"

LatteShaderPSInputTable* LatteShader_GetPSInputTable();
