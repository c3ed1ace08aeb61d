// A second, self-contained translation path for vertex shaders through a typed intermediate
// representation: control-flow analysis, an IR builder, a printer, a register allocator for
// GLSL and a GLSL writer. Nothing in the runtime calls it; its driver discards the text.
#pragma once
#include <string>
#include <vector>

#include "latte/fetch_shader.h"

namespace ZpIR {
enum class DataType : u8 { NONE = 0, U8 = 1, S8, U16, S16, U32, S32, U64, S64, F32 = 16, POINTER = 32, BOOL = 48 };
enum class Opcode : u8 { MOV = 1, ADD, UKN, MUL, DIV, BITCAST, SWAP_ENDIAN, CONV_I2F, CONV_F2I, IMPORT_S, IMPORT, EXPORT };

struct Register {
  DataType type;
  s32 physicalIndex = -1;  // assigned by the register allocator
};
struct Constant {
  DataType type;
  u64 value;  // raw bits
};
// An operand: a register (index >= 0) or a constant (-1 - index).
using Operand = s32;
struct Instruction {
  Opcode opcode;
  Operand dst = 0;
  std::vector<Operand> src;
  u64 symbol = 0;  // IMPORT / EXPORT
};
struct Binding {
  Operand reg;
  u64 symbol;
};
struct BasicBlock {
  std::vector<Register> registers;
  std::vector<Constant> constants;
  std::vector<Instruction> instructions;
  std::vector<Binding> imports, exports;
  Operand add_register(DataType t);
  Operand add_constant(DataType t, u64 value);
};
struct Function {
  std::vector<BasicBlock> blocks;
  bool registersAllocated = false;
};

// Symbols: kind in bits 32-39 (1 uniform register, 2 vertex attribute, 3 position, 4 parameter),
// index in bits 8-31, component in bits 0-7.
u64 Symbol(u32 kind, u32 index, u32 component);
std::string SymbolName(u64 symbol);

std::string PrintFunction(const Function& f);
std::string WriteGLSL(const Function& f, size_t capacity = 65540);
}  // namespace ZpIR

namespace ZirPass {
class ZpIRPass {
 public:
  explicit ZpIRPass(ZpIR::Function* f) : function_(f) {}
  virtual ~ZpIRPass() = default;
  virtual void applyPass() = 0;

 protected:
  ZpIR::Function* function_;
};

class RegisterAllocatorForGLSL : public ZpIRPass {
 public:
  using ZpIRPass::ZpIRPass;
  void applyPass() override;
  static std::string GetGLSLName(const ZpIR::Register& r);
};
}  // namespace ZirPass

struct ShaderDescription {
  std::vector<u32> cfOpcodes;  // ALU clauses as 0x40 + their opcode
  bool analyzeShaderCode(const u32* program, u32 size);
};

// The whole path; prints the IR to standard output twice and returns 0. `glsl`, when given,
// receives the text the driver would discard.
int ShaderIR_TranslateVertexShader(const u32* program, u32 size, const LatteVertexFetch* fetch, std::string* glsl = nullptr);
