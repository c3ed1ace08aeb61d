// The pixel-shader input table of the current draw, which the per-draw selection rebuilds
// from the SPI registers; the translator reads it to declare and load the stage's varyings.
#pragma once
#include "latte/shader_records.h"

LatteShaderPSInputTable* LatteShader_GetPSInputTable();
// Rebuilds the table from a register block (the live registers or a stored copy).
void LatteShader_UpdatePSInputs(const u32* registers);
