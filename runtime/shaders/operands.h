// The shared naming layer of the GLSL writers: GPR names and typing, conversions between the
// int, uint and float views, ALU sources (constants, literals, uniforms, PV/PS and backups)
// and destinations, and the stage name tables.
#pragma once
#include <string>

#include "shaders/context.h"

const char* LatteShaderEmit_GetUniformBlockName(u32 shaderType);
const char* LatteShaderEmit_GetUniformBufferName(u32 shaderType);
const char* LatteShaderEmit_GetTextureUnitName(u32 shaderType);
const char* LatteShaderEmit_GetComponentName(u32 channel);

// A name from the ring of 64 scratch strings; valid until 64 more are taken.
char* LatteShaderEmit_ScratchString();
const char* LatteShaderEmit_GetRegisterName(LatteShaderContext* ctx, u32 gpr, s32 indexMode);
void LatteShaderEmit_AppendTypeSuffix(ShaderTextBuffer* buffer, u8 type);
void LatteShaderEmit_AppendComponent(ShaderTextBuffer* buffer, u32 channel);
void LatteShaderEmit_OpenConversion(LatteShaderContext* ctx, u8 fromType, u8 toType);
void LatteShaderEmit_CloseConversion(LatteShaderContext* ctx, u8 fromType, u8 toType);
// Channels above 3 are not written; requestedType -1 writes no conversion.
void LatteShaderEmit_WriteRegisterAccess(LatteShaderContext* ctx, u32 gpr, u32 c0, u32 c1, u32 c2, u32 c3, s32 requestedType);
void LatteShaderEmit_WriteRegisterComponent(LatteShaderContext* ctx, u32 gpr, u32 channel, u8 requestedType);
void LatteShaderEmit_WritePrevResultName(ShaderTextBuffer* buffer, u8 registerType, u32 groupIndex, u32 slot);
void LatteShaderEmit_WriteALUDestination(LatteShaderContext* ctx, const LatteALUInstruction* instruction);
void LatteShaderEmit_WriteALUOperand(LatteShaderContext* ctx, const LatteALUInstruction* instruction, u32 sourceIndex,
                                     u8 requestedType);
std::string LatteShaderEmit_FormatFloatLiteral(float value);
u32 LatteShaderEmit_GetVSOutputSemantic(const u32* gpuRegisters, u32 outputIndex);
