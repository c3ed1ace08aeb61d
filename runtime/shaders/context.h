// The state of one translation call and the decoded program every pass shares: control-flow
// records, ALU and texture instructions, subroutines, the copy-shader record and the ALU
// group state the operand writer reads. Internal to the translator.
#pragma once
#include <bitset>
#include <string>
#include <vector>

#include "latte/fetch_shader.h"
#include "latte/shader_records.h"
#include "shaders/text_buffer.h"

struct LatteCFInstruction;

struct LatteALUOperand {
  u32 sel;  // 0xFFFFFFFF: no such source
  u8 rel;
  u8 abs;
  u8 neg;
  u8 chan;
};

struct LatteALUInstruction {
  LatteCFInstruction* clause;
  u8 isOP3;
  u32 opcode;
  u32 groupIndex;
  u8 indexMode;
  u8 outputModifier;
  u32 destGpr;
  u8 destRel;
  u8 destElem;
  u8 destClamp;
  u8 writeMask;
  u8 updateExecuteMask;
  u8 updatePredicate;
  u8 predSel;  // 0 always runs, 2 runs where the predicate is false, 3 where it is true
  LatteALUOperand src[3];
  u32 literal[4];
  u8 slot;
  u8 indexInGroup;
  u8 isLastInGroup;
};

struct LatteTEXInstruction {
  LatteCFInstruction* clause;
  u32 opcode;
  u32 srcGpr;
  u32 dstGpr;  // 0xFFFFFFFF: none
  u8 dstSel[4];
  u32 resourceId;
  u32 samplerId;
  u32 fetchOffset;
  u8 srcSel[4];
  s8 offset[3];
  u8 unnormalized[4];
  u32 memArrayBase;
  u8 memSrcSelX;
  u32 memDataFormat;
  u8 memNumFormat;
  u8 memFormatComp;
};

struct LatteCFInstruction {
  u32 type;
  u32 cfIndex;
  u32 addr;
  u32 count;
  std::vector<LatteALUInstruction> aluInstructions;
  std::vector<LatteTEXInstruction> texInstructions;
  u32 kcacheBank0, kcacheBank1;
  u32 kcacheAddr0, kcacheAddr1;
  u32 exportType;
  u8 exportSwizzle[4];
  u32 burstCount;
  u32 memArraySize;
  u8 memWriteMask;
  u8 memElemSize;
  u32 arrayBase;
  u32 exportSourceGPR;
  u32 cond;
  u32 popCount;
  u8 cfConst;  // the loop constant a loop instruction names
  s32 stackDepth;
};

// CF opcodes the passes name.
enum : u32 {
  CF_NOP = 0x00, CF_TEX = 0x01, CF_LOOP_START = 0x04, CF_LOOP_END = 0x05, CF_LOOP_START_DX10 = 0x06,
  CF_LOOP_START_NO_AL = 0x07, CF_LOOP_BREAK = 0x09, CF_JUMP = 0x0A, CF_ELSE = 0x0D, CF_POP = 0x0E,
  CF_CALL = 0x12, CF_CALL_FS = 0x13, CF_RETURN = 0x14, CF_EMIT_VERTEX = 0x15,
  CF_MEM_STREAM0 = 0x20, CF_MEM_STREAM1 = 0x21, CF_MEM_RING = 0x26, CF_EXPORT = 0x27,
  CF_EXPORT_DONE = 0x28,
  CF_ALU = 0x10008, CF_ALU_PUSH_BEFORE = 0x10009, CF_ALU_POP_AFTER = 0x1000A,
  CF_ALU_POP2_AFTER = 0x1000B, CF_ALU_BREAK = 0x1000E, CF_ALU_ELSE_AFTER = 0x1000F,
};

inline bool LatteCF_IsALU(u32 type) { return type >= 0x10008 && type <= 0x1000F; }

struct LatteShaderSubroutine {
  u32 cfAddress;
  std::vector<LatteCFInstruction> instructions;
  s32 stackDepth;  // highest stack depth of the body, counted from 0
};

struct LatteUniformBufferUsage {
  u8 accessed;
  u8 accessedIndexed;
  s32 highestIndex;
};

struct LatteCopyShaderRingLoad {
  u16 ringOffset;
  u16 gpr;
  u8 exportType;
  u8 exportIndex;
};

struct LatteCopyShaderStreamoutWrite {
  u8 bufferIndex;
  u16 ringOffset;
  u32 arrayBase;
  u32 arraySize;
  u32 componentMask;
};

struct LatteCopyShader {
  LatteCopyShaderRingLoad ringLoads[32];
  u32 ringLoadCount;
  std::vector<LatteCopyShaderStreamoutWrite> streamoutWrites;
};

struct LatteALUSlotSource {
  u8 kind;  // 0 unknown, 1 a GPR, 2 a PV/PS variable
  u8 gprOrParity;
  u8 elemOrSlot;
};

struct LatteALUBackupEntry {
  u8 gpr;
  u8 channel;
  u8 index;
};

struct LatteALUGroupState {
  LatteALUSlotSource slotSources[5];
  std::vector<LatteALUBackupEntry> backups;
};

struct LatteShaderContext {
  LatteTranslatorOutput* output;
  LatteTranslatedShader* shader;
  u32 shaderType;
  const LatteTranslatorOptions* options;
  const u32* gpuRegisters;
  const u32* contextRegisters;
  u64 shaderBaseHash;
  ShaderTextBuffer* glslOut;
  std::vector<LatteCFInstruction> cfInstructions;
  const LatteVertexFetch* fetchShader;
  LatteCopyShader* copyShader;
  u8 defaultRegisterType;
  u8 usesFloatRegisters, usesIntRegisters;
  u8 useArrayGPRs;
  u8 streamoutEnabled;
  u8 hasLoops;
  u8 isPointPrimitive;
  u8 writesPointSize;
  std::bitset<256> usedAttributeSemantics;
  u8 usesUniformRegisters;
  u8 usesRelativeUniformRegisters;
  s32 highestUniformRegister;
  LatteUniformBufferUsage uniformBufferUsage[16];
  u32 unnormalizedTextureMask;
  u8 usesCubeTextures;
  u8 usesTextureGradients;
  u8 usesRelativeGPRRead;
  u8 usesRelativeGPRWrite;
  std::bitset<128> usedGPRMask;
  u8 hasStreamoutWrites;
  u8 usesCubeInstruction;
  u8 usesFragCoord;
  u8 hasFlowControl;
  u8 usesIntegerValues;
  u8 usesPredicate;  // an ALU instruction is predicated or a PRED_SET updates the predicate
  s32 cfStackDepth;
  u8 exportsPointSize;
  u8 useStorageBufferStreamout;
  u32 emitVertexCount;
  u8 inSubroutine;
  LatteShaderSubroutine* currentSubroutine;
  u8 needsUfBlock;
  s32 nextBindingVk;
  LatteALUGroupState* aluGroupState;
  std::vector<LatteShaderSubroutine> subroutines;
  u32 programSlots;  // program size / 8
  u32 cfEndSlot;     // the main program's end-of-program slot (programSlots when none)

  u8 refusalLogged;  // this translation has said why it refuses the program

  u32 reg(u32 index) const { return gpuRegisters[index]; }
  // The translator's error state; later steps are skipped. For a failure its caller has
  // already logged.
  void fail() { shader->hasError = 1; }
  // Refuses the program and says why in plain words (translator.cpp): the first reason of a
  // translation is logged, once per program in a process.
  void refuse(const std::string& reason);
};

enum : u8 { LATTE_TYPE_UINT = 1, LATTE_TYPE_INT = 2, LATTE_TYPE_FLOAT = 3 };

// Three known programs read a fixed number of 16-byte constants (24 or 30) whatever their
// usage says; 0 for every other base hash.
inline u32 LatteShader_FixedUniformCount(u64 baseHash) {
  if (baseHash == 0x8FF56AFDF1A2F837 || baseHash == 0x37B9100C1310D3BB) return 24;
  if (baseHash == 0xF7BA548C1FEFE24A) return 30;
  return 0;
}

// Translator entry points' common body (translator.cpp).
void LatteShaderContext_Init(LatteShaderContext* ctx, const LatteTranslatorOptions* options, LatteTranslatorOutput* output,
                             u32 shaderType, u64 shaderBaseHash, const u32* gpuRegisters);
void LatteShaderTranslator_Translate(LatteShaderContext* ctx, const u32* program, u32 programSize);
void LatteShaderTranslator_ReleaseCFInstructions(LatteShaderContext* ctx);
void LatteShaderContext_Destroy(LatteShaderContext* ctx);
s32 LatteShaderTranslator_ApiType();

// Decoding (decoder.cpp).
bool LatteShaderTranslator_DecodeCFInstruction(LatteShaderContext* ctx, u32 slot, u32 word0, u32 word1, bool* endOfProgram,
                                               std::vector<LatteCFInstruction>& target);
void LatteShaderTranslator_DecodeCFProgram(LatteShaderContext* ctx, const u32* program, u32 programSize);
void LatteShaderTranslator_DecodeSubroutine(LatteShaderContext* ctx, const u32* program, u32 programSize,
                                            LatteShaderSubroutine* subroutine);
bool LatteShaderTranslator_IsTransOnlyOpcode(u32 opcode);
// "CEIL (OP2 0x12)", or "OP3 0x15" for an opcode without a name.
std::string LatteShaderTranslator_ALUName(const LatteALUInstruction* instruction);
// Where an instruction sits: "ALU clause at CF slot 3, group 2, slot x".
std::string LatteShaderTranslator_ALUPlace(const LatteALUInstruction* instruction);
std::string LatteShaderTranslator_TEXPlace(const LatteTEXInstruction* instruction);
bool LatteShaderTranslator_ParseALUClause(LatteShaderContext* ctx, LatteCFInstruction* clause, const u32* program);
bool LatteShaderTranslator_ParseTEXClause(LatteShaderContext* ctx, LatteCFInstruction* clause, const u32* program);
void LatteShaderTranslator_ParseClausesOfList(LatteShaderContext* ctx, const u32* program,
                                              std::vector<LatteCFInstruction>& list);
void LatteShaderTranslator_ParseClauses(LatteShaderContext* ctx, const u32* program);

// Analysis (analysis.cpp).
void LatteShaderAnalysis_Run(LatteShaderContext* ctx);
void LatteShaderAnalysis_DeriveRegisterTyping(LatteShaderContext* ctx);
bool LatteShaderAnalysis_IsIntegerInstruction(const LatteALUInstruction* instruction);
s32 LatteShaderAnalysis_GetColorTargetForExport(LatteShaderContext* ctx, u32 exportIndex);

// Copy shader (copy_shader.cpp).
LatteCopyShader* LatteCopyShader_Parse(const u32* program, u32 programSize);
bool LatteCopyShader_FindRingOffset(const LatteCopyShader* copyShader, u32 ringOffset, u8* exportType, u8* exportIndex);

// GLSL writers.
bool LatteShaderTranslator_DumpFlag();  // KS_DUMPSHADERS is set; read once
void LatteShaderTranslator_EmitGLSL(LatteShaderContext* ctx, LatteTranslatedShader* shader);
void LatteShaderTranslator_EmitDeclarations(LatteShaderContext* ctx);
void LatteShaderTranslator_EmitCFInstruction(LatteShaderContext* ctx, LatteCFInstruction* cf);
// The most rounds a loop runs: the count of the loop constant it names.
u32 LatteShaderTranslator_LoopCount(LatteShaderContext* ctx, const LatteCFInstruction* loopStart);
void LatteShaderTranslator_EmitALUClause(LatteShaderContext* ctx, LatteCFInstruction* clause);
void LatteShaderTranslator_EmitTEXClause(LatteShaderContext* ctx, LatteCFInstruction* clause);
void LatteShaderTranslator_EmitExport(LatteShaderContext* ctx, LatteCFInstruction* cf);
void LatteShaderTranslator_ExportSourceVector(LatteShaderContext* ctx, LatteCFInstruction* cf, u8 dataType, u32 registerOffset);
void LatteShaderTranslator_EmitStreamoutWrite(LatteShaderContext* ctx, LatteCFInstruction* cf);
void LatteShaderTranslator_EmitRingWrite(LatteShaderContext* ctx, LatteCFInstruction* cf);
void LatteShaderTranslator_EmitALUOP2(LatteShaderContext* ctx, LatteCFInstruction* clause, LatteALUInstruction* instruction);
void LatteShaderTranslator_EmitALUOP3(LatteShaderContext* ctx, LatteCFInstruction* clause, LatteALUInstruction* instruction);
void LatteShaderTranslator_EmitALUReduction(LatteShaderContext* ctx, LatteALUInstruction* instructions);
const char* LatteShaderTranslator_ActiveMaskStackName(LatteShaderContext* ctx, s32 index);
const char* LatteShaderTranslator_ActiveMaskStackCName(LatteShaderContext* ctx, s32 index);
void _emitAttributeDecodeGLSL(ShaderTextBuffer* buffer, const LatteVertexFetchAttrib* attribute);
