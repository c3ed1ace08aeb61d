/*
 * Turns a guest vertex program into GLSL statements by way of a small intermediate form. The
 * Builder walks the control flow words and appends instructions to a single basic block, the
 * allocator then gives its typed registers their GLSL names, and WriteGLSL prints a line for each
 * instruction it knows. An operand is one signed number throughout: zero and up index the block's
 * registers, negative ones its constants. Allocation has to come before WriteGLSL, because the
 * same operand printer gives debugging names until the function is marked as allocated.
 */
#include "shaders/shader_ir.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "host/lib_support.h"

namespace ZpIR {
// The operand is the register's index in this block, so it means nothing in another block.
Operand BasicBlock::add_register(DataType t) {
  registers.push_back({t});
  return static_cast<Operand>(registers.size() - 1);
}
// The first constant is operand -1, the second -2; readers undo this with -o - 1. Equal values are
// not merged.
Operand BasicBlock::add_constant(DataType t, u64 value) {
  constants.push_back({t, value});
  return -static_cast<Operand>(constants.size());
}

// The kind sits from bit 32 up, the index in bits 8 to 31 and the component in the low byte: kind
// 2, index 5, component 1 gives 0x200000501. An index above 24 bits is cut, while the component is
// not masked and must fit its byte.
u64 Symbol(u32 kind, u32 index, u32 component) {
  return (static_cast<u64>(kind) << 32) | (static_cast<u64>(index & 0xFFFFFF) << 8) | component;
}

// Takes a symbol apart again. Any kind other than 1, 2 or 3 prints as a parameter, and the index
// of a position is not shown.
std::string SymbolName(u64 s) {
  u32 kind = static_cast<u32>(s >> 32), index = static_cast<u32>((s >> 8) & 0xFFFFFF), c = static_cast<u32>(s & 0xFF);
  const char comp = "xyzw"[c & 3];
  if (kind == 1) return fmt::format("UniformReg[{0}].{1}", index, comp);
  if (kind == 2) return fmt::format("VertexAttribute[{0}].{1}", index, comp);
  if (kind == 3) return fmt::format("Position.{}", comp);
  return fmt::format("Parameter[{0}].{1}", index, comp);
}

namespace {
const char* opcode_name(Opcode o) {
  static const char* kNames[] = {"MOV", "ADD", "UKN", "MUL", "DIV", "BITCAST", "SWAP_ENDIAN", "CONV_I2F", "CONV_F2I",
                                 "IMPORT_S", "IMPORT", "EXPORT"};
  // Opcodes count from 1, so the table is read at i - 1, and a value outside 1 to 12 prints as
  // unknown.
  u32 i = static_cast<u32>(o);
  return i >= 1 && i <= 12 ? kNames[i - 1] : "UKN";
}
const char* type_prefix(DataType t) {
  switch (t) {
    case DataType::U8: return "uc";
    case DataType::S8: return "sc";
    case DataType::U16: return "uw";
    case DataType::S16: return "sw";
    case DataType::U32: return "ud";
    case DataType::S32: return "sd";
    case DataType::U64: return "uq";
    case DataType::S64: return "sq";
    case DataType::F32: return "fv";
    case DataType::POINTER: return "ptr";
    default: return "r";
  }
}
std::string constant_text(const Constant& c) {
  switch (c.type) {
    case DataType::U32: return fmt::format("u32:{}", static_cast<u32>(c.value));
    case DataType::S32: return fmt::format("s32:{}", static_cast<s32>(c.value));
    // Small values print in decimal and the rest in hex: 4095 stays 4095, 4096 becomes 0x1000.
    case DataType::U64: return c.value < 4096 ? fmt::format("u64:{}", c.value) : fmt::format("u64:0x{0:x}", c.value);
    case DataType::F32: {
      float f;
      u32 bits = static_cast<u32>(c.value);
      // A float constant is held as its bit pattern in the low 32 bits, so it is copied back
      // rather than converted: 0x3F800000 is 1.0.
      std::memcpy(&f, &bits, 4);
      return fmt::format("f32:{}", f);
    }
    case DataType::POINTER: return fmt::format("ptr:{}", c.value);
    default: return "ukn_const_type";
  }
}
std::string operand_text(const Function& f, const BasicBlock& b, Operand o) {
  if (o < 0) return constant_text(b.constants[-o - 1]);
  const Register& r = b.registers[o];
  // Before allocation the name is the type prefix and operand, such as fv4. Afterwards it is the
  // GLSL name, and UNASSIGNED marks a register of a type the allocator does not number.
  if (f.registersAllocated) return r.physicalIndex == -1 ? "UNASSIGNED" : ZirPass::RegisterAllocatorForGLSL::GetGLSLName(r);
  return fmt::format("{}{}", type_prefix(r.type), o);
}
}  // namespace

// A debugging dump that works both before and after allocation. Instructions that are neither
// imports nor exports need one source or at least two, since the last branch reads src[1]. An
// export shows only the first of its sources.
std::string PrintFunction(const Function& f) {
  std::string s = "--- Print IR function assembly ---\n";
  for (const BasicBlock& b : f.blocks) {
    s += fmt::format("IRBasicBlock {:x}\n", reinterpret_cast<uintptr_t>(&b));
    s += "Imports:\n";
    for (const auto& i : b.imports) s += fmt::format("   reg: {} sym:0x{:x}\n", operand_text(f, b, i.reg), i.symbol);
    s += "Exports:\n";
    for (const auto& e : b.exports) s += fmt::format("   reg: {} sym:0x{:x}\n", operand_text(f, b, e.reg), e.symbol);
    s += "Assembly:\n";
    for (size_t n = 0; n < b.instructions.size(); n++) {
      const Instruction& in = b.instructions[n];
      std::string text;
      if (in.opcode == Opcode::IMPORT || in.opcode == Opcode::IMPORT_S)
        text = fmt::format("{:<10} {}, loc: {}", opcode_name(in.opcode), operand_text(f, b, in.dst), SymbolName(in.symbol));
      else if (in.opcode == Opcode::EXPORT)
        text = fmt::format("{:<10} {}, loc: {}", opcode_name(in.opcode), operand_text(f, b, in.src[0]), SymbolName(in.symbol));
      else if (in.src.size() == 1)
        text = fmt::format("{:<10} {}, {}", opcode_name(in.opcode), operand_text(f, b, in.dst), operand_text(f, b, in.src[0]));
      else
        text = fmt::format("{:<10} {}, {}, {}", opcode_name(in.opcode), operand_text(f, b, in.dst), operand_text(f, b, in.src[0]),
                           operand_text(f, b, in.src[1]));
      s += fmt::format("{:04x} {}\n", n, text);
    }
  }
  return s;
}

// Writes statements only: the registers and the uniform, attribute and output names they use are
// not declared in the text. Blocks follow each other in order with no branches between them.
std::string WriteGLSL(const Function& f, size_t capacity) {
  std::string s;
  for (const BasicBlock& b : f.blocks) {
    auto name = [&](Operand o) { return operand_text(f, b, o); };
    auto value = [&](Operand o) {
      if (o >= 0) return name(o);
      const Constant& c = b.constants[-o - 1];
      // Float constants go out as their bits, so no digits are lost in decimal text: 0.5 becomes
      // uintBitsToFloat(1056964608u).
      if (c.type == DataType::F32) return fmt::format("uintBitsToFloat({}u)", static_cast<u32>(c.value));
      return fmt::format("{}", static_cast<u32>(c.value));
    };
    for (const Instruction& in : b.instructions) {
      std::string line;
      switch (in.opcode) {
        case Opcode::MOV: line = fmt::format("{} = {};", name(in.dst), value(in.src[0])); break;
        case Opcode::ADD: line = fmt::format("{} = {} + {};", name(in.dst), value(in.src[0]), value(in.src[1])); break;
        case Opcode::MUL: line = fmt::format("{} = {} * {};", name(in.dst), value(in.src[0]), value(in.src[1])); break;
        case Opcode::DIV: line = fmt::format("{} = {} / {};", name(in.dst), value(in.src[0]), value(in.src[1])); break;
        case Opcode::BITCAST: {
          // A constant has no register to give its type, so its bits count as unsigned. The target
          // type then picks the direction of the cast, and for a float target the source type
          // picks the signed or unsigned form.
          DataType from = in.src[0] >= 0 ? b.registers[in.src[0]].type : DataType::U32;
          DataType to = b.registers[in.dst].type;
          const char* fn = to == DataType::F32 ? (from == DataType::S32 ? "intBitsToFloat(" : "uintBitsToFloat(")
                                               : (to == DataType::S32 ? "floatBitsToInt(" : "floatBitsToUint(");
          line = fmt::format("{} = {}{});", name(in.dst), fn, value(in.src[0]));
          break;
        }
        case Opcode::SWAP_ENDIAN:
          // Reverses the four bytes: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000,
          // together 0x44332211. The source must be unsigned, or the shift by 24 would bring in
          // sign bits.
          line = fmt::format("{0} = ({1}>>24)|(({1}>>8)&0xFF00u)|(({1}<<8)&0xFF0000u)|({1}<<24);", name(in.dst), value(in.src[0]));
          break;
        case Opcode::CONV_I2F: line = fmt::format("{} = float({});", name(in.dst), value(in.src[0])); break;
        case Opcode::CONV_F2I: line = fmt::format("{} = int({});", name(in.dst), value(in.src[0])); break;
        case Opcode::IMPORT:
        case Opcode::IMPORT_S: {
          u32 kind = static_cast<u32>(in.symbol >> 32), index = static_cast<u32>((in.symbol >> 8) & 0xFFFFFF);
          char c = "xyzw"[in.symbol & 3];
          // Kind 1 reads the remapped uniforms; any other kind is taken as a vertex attribute.
          if (kind == 1)
            line = fmt::format("{} = uf_remappedVS[{}].{};", name(in.dst), index, c);
          else
            line = fmt::format("{} = attrDataSem{}.{};", name(in.dst), index, c);
          break;
        }
        case Opcode::EXPORT: {
          u32 kind = static_cast<u32>(in.symbol >> 32), index = static_cast<u32>((in.symbol >> 8) & 0xFFFFFF);
          // All four components are read here, so an export must carry four sources even where
          // some are constants.
          std::string v = fmt::format("{}, {}, {}, {}", value(in.src[0]), value(in.src[1]), value(in.src[2]), value(in.src[3]));
          line = kind == 3 ? fmt::format("SET_POSITION(vec4({}));", v) : fmt::format("passParameterSem{} = vec4({});", index, v);
          break;
        }
        // An opcode with no GLSL form writes no line; the loop goes on with the next instruction.
        default: continue;
      }
      // The 2 is for the line end. Text stops before the first statement that would not fit, so it
      // never ends in the middle of one; a capacity of 100 allows at most 99 characters.
      if (s.size() + line.size() + 2 > capacity - 1) return s;  // the buffer's size bounds the text
      s += line + "\r\n";
    }
  }
  return s;
}
}  // namespace ZpIR

namespace ZirPass {
// Numbers the registers separately for each type, over all blocks, and never reuses a number. Bit
// 30 marks signed and bit 31 float, so r0u, r0i and r0f are three different variables. Registers
// that already have an index keep it, and other types stay at -1.
void RegisterAllocatorForGLSL::applyPass() {
  u32 nextU32 = 0, nextS32 = 0, nextF32 = 0;
  for (auto& b : function_->blocks)
    for (auto& r : b.registers) {
      if (r.physicalIndex != -1) continue;
      if (r.type == ZpIR::DataType::U32) r.physicalIndex = static_cast<s32>(nextU32++);
      else if (r.type == ZpIR::DataType::S32) r.physicalIndex = static_cast<s32>(nextS32++ | (1u << 30));
      else if (r.type == ZpIR::DataType::F32) r.physicalIndex = static_cast<s32>(nextF32++ | (1u << 31));
    }
  function_->registersAllocated = true;
}

// Bit 31 is tested first and both marks are masked off: 0x80000002 is r2f. An unassigned -1 has
// every bit set and would pass for a float, so the caller must rule it out beforehand, as
// operand_text does.
std::string RegisterAllocatorForGLSL::GetGLSLName(const ZpIR::Register& r) {
  u32 p = static_cast<u32>(r.physicalIndex);
  if (p & (1u << 31)) return fmt::format("r{}f", p & 0x3FFFFFFF);
  if (p & (1u << 30)) return fmt::format("r{}i", p & 0x3FFFFFFF);
  return fmt::format("r{}u", p);
}
}  // namespace ZirPass

// Records the control flow opcodes it knows and logs the others; an unknown one does not fail the
// call. The size is in bytes, with 8 bytes to a slot.
bool ShaderDescription::analyzeShaderCode(const u32* program, u32 size) {
  for (u32 i = 0; i < size / 8; i++) {
    u32 w1 = program[2 * i + 1];
    // Bit 29 marks an ALU clause, whose opcode has only 4 bits; adding 0x40 keeps it apart from
    // the 7-bit opcodes, so ALU opcode 8 is listed as 0x48.
    u32 op = (w1 & (1u << 29)) ? ((w1 >> 26) & 0xF) + 0x40 : (w1 >> 23) & 0x7F;
    if (op == 0x48 || op == 0x00 || op == 0x13 || op == 0x27 || op == 0x28)
      cfOpcodes.push_back(op);
    else
      lib_bridge::log(fmt::format("ShaderDescription::analyzeShaderCode(): Missing implementation for CF opcode 0x{:02x}\n", op));
    if (w1 & (1u << 21)) break;
  }
  return true;
}

namespace {
using namespace ZpIR;

// Holds the function under construction. The block pointer points into f.blocks, so the Builder
// must not be copied and no block added while it is in use.
struct Builder {
  Function f;
  BasicBlock* b;
  // Holds the register with each channel's latest value; R2.y has key 9. A write puts a new
  // register here instead of changing the old one, so operands already handed out keep their
  // value.
  std::map<u32, Operand> gprs;  // gpr * 4 + channel -> float register

  // A channel read before any write becomes a new register set to zero. It is remembered, so later
  // reads share it.
  Operand gpr(u32 g, u32 c) {
    auto it = gprs.find(g * 4 + c);
    if (it != gprs.end()) return it->second;
    Operand r = b->add_register(DataType::F32);
    b->instructions.push_back({Opcode::MOV, r, {b->add_constant(DataType::F32, 0)}});
    return gprs[g * 4 + c] = r;
  }
  // Selectors below 128 name guest registers and those from 256 up uniforms, so 258 reads
  // UniformReg[2]. Each uniform read adds its own register and import, even for a uniform read
  // before.
  Operand source(u32 sel, u32 chan, u32 literal) {
    if (sel < 128) return gpr(sel, chan);
    if (sel >= 256) {
      Operand r = b->add_register(DataType::F32);
      u64 s = Symbol(1, sel - 256, chan);
      b->instructions.push_back({Opcode::IMPORT, r, {}, s});
      b->imports.push_back({r, s});
      return r;
    }
    u32 bits = sel == 249 ? 0x3F800000 : sel == 252 ? 0x3F000000 : sel == 253 ? literal : 0;
    return b->add_constant(DataType::F32, bits);
  }

  // A null fetch shader adds no attributes, and reads of their registers then give zero.
  void fetch_attributes(const LatteVertexFetch* fetch, const u32* semanticRegs) {
    if (!fetch) return;
    for (const auto& group : fetch->mainGroups)
      for (s32 k = 0; k < group.attributeCount; k++) {
        const LatteVertexFetchAttrib& a = group.attributes[k];
        // Semantic 0 goes to R1, whose channels have keys 4 to 7.
        u32 target = a.semanticId + 1;  // attributes land after R0
        (void)semanticRegs;
        for (u32 c = 0; c < 4; c++) {
          u32 sel = a.dstSel[c];
          Operand value;
          // Selectors 0 to 3 pick a component of the attribute, so the swizzle is settled at the
          // import. Selector 5 gives the constant 1.0 and the others 0.
          if (sel <= 3) {
            Operand raw = b->add_register(DataType::U32);
            u64 s = Symbol(2, a.semanticId, sel);
            b->instructions.push_back({Opcode::IMPORT, raw, {}, s});
            b->imports.push_back({raw, s});
            // The swap works on the raw word, before it is read as a number; after a conversion
            // the bytes would no longer be those of the vertex buffer.
            if (a.endianSwap == 2) {
              Operand swapped = b->add_register(DataType::U32);
              b->instructions.push_back({Opcode::SWAP_ENDIAN, swapped, {raw}});
              raw = swapped;
            }
            value = b->add_register(DataType::F32);
            // For these formats the bits already are a float and are kept; the others hold
            // integers and are converted by value.
            if (a.numberFormat == 2 || a.dataFormat == 35 || a.dataFormat == 48 || a.dataFormat == 30 || a.dataFormat == 14) {
              b->instructions.push_back({Opcode::BITCAST, value, {raw}});
            } else {
              b->instructions.push_back({Opcode::CONV_I2F, value, {raw}});
              if (a.numberFormat == 0 && (a.dataFormat == 1 || a.dataFormat == 7 || a.dataFormat == 26)) {
                Operand normalized = b->add_register(DataType::F32);
                // The divisor is 255.0, which brings a byte into the range 0 to 1: 255 gives 1.0
                // and 51 gives 0.2.
                b->instructions.push_back({Opcode::DIV, normalized, {value, b->add_constant(DataType::F32, 0x437F0000)}});
                value = normalized;
              }
            }
          } else {
            value = b->add_constant(DataType::F32, sel == 5 ? 0x3F800000 : 0);
          }
          // The extra move gives even a constant its own register, so the map holds registers and
          // never negative operands.
          Operand r = b->add_register(DataType::F32);
          b->instructions.push_back({Opcode::MOV, r, {value}});
          gprs[target * 4 + c] = r;
        }
      }
  }

  // Instructions of one group read the values from before it, so results wait in pending until the
  // group ends. A group that moves R2.x to R1.x and R1.x to R2.x therefore swaps them. The clause
  // is cut at the end of the program.
  void alu_clause(const u32* program, u32 slots, u32 addr, u32 count) {
    std::vector<std::pair<u32, u32>> pending;
    for (u32 s = addr; s < addr + count && s < slots; s++) {
      u32 w0 = program[2 * s], w1 = program[2 * s + 1];
      bool op3 = ((w1 >> 13) & 0x1F) >= 8;
      u32 literal = s + 1 < slots ? program[2 * s + 2] : 0;
      if (!op3) {
        u32 opcode = (w1 >> 7) & 0x7FF;
        Opcode ir = opcode == 0x00 ? Opcode::ADD : opcode == 0x01 || opcode == 0x02 ? Opcode::MUL : opcode == 0x19 ? Opcode::MOV : Opcode::UKN;
        // Bit 4 is the write flag; without it the instruction leaves no result and no code is
        // added.
        if (ir != Opcode::UKN && ((w1 >> 4) & 1)) {
          Operand a = source(w0 & 0x1FF, (w0 >> 10) & 3, literal);
          Operand r = b->add_register(DataType::F32);
          if (ir == Opcode::MOV)
            b->instructions.push_back({ir, r, {a}});
          else
            b->instructions.push_back({ir, r, {a, source((w0 >> 13) & 0x1FF, (w0 >> 23) & 3, literal)}});
          // The destination register is in bits 21 to 27 and its channel in bits 29 and 30, joined
          // into the same key as in gprs: R3.z is 14.
          pending.push_back({((w1 >> 21) & 0x7F) * 4 + ((w1 >> 29) & 3), static_cast<u32>(r)});
        }
      }
      // Bit 31 of the first word marks the last instruction of a group. It is tested for
      // instructions that were not translated as well, or the group would run on into the next.
      if (w0 >> 31) {  // the group's results become visible after it
        for (auto [key, r] : pending) gprs[key] = static_cast<Operand>(r);
        pending.clear();
      }
    }
  }

  void export_cf(u32 w0, u32 w1) {
    u32 type = (w0 >> 13) & 3, base = w0 & 0x1FFF, g = (w0 >> 15) & 0x7F;
    Instruction in{Opcode::EXPORT, 0, {}, 0};
    for (u32 c = 0; c < 4; c++) {
      // Each component has a 3-bit selector: 0 to 3 take a channel of the register, 5 gives 1.0
      // and the others 0. Low bits 0x688 select x, y, z, w in order.
      u32 sel = (w1 >> (3 * c)) & 7;
      in.src.push_back(sel <= 3 ? gpr(g, sel) : b->add_constant(DataType::F32, sel == 5 ? 0x3F800000 : 0));
    }
    // Type 1 with base 60 is the position; everything else becomes the parameter numbered by its
    // base.
    in.symbol = type == 1 && base == 60 ? Symbol(3, 0, 0) : Symbol(4, base, 0);
    b->exports.push_back({in.src[0], in.symbol});
    b->instructions.push_back(in);
  }
};
}  // namespace

// Returns 0 in all cases. The GLSL pointer may be null, in which case the text is dropped and only
// the dumps on standard output remain.
int ShaderIR_TranslateVertexShader(const u32* program, u32 size, const LatteVertexFetch* fetch, std::string* glsl) {
  ShaderDescription description;
  description.analyzeShaderCode(program, size);
  Builder builder;
  builder.f.blocks.emplace_back();
  builder.b = &builder.f.blocks.back();
  // They take operands 0 to 3 and, as the first unsigned registers, the names r0u to r3u, so the
  // first imported attribute word is r4u.
  for (int i = 0; i < 4; i++) builder.b->add_register(DataType::U32);  // the block's four inputs
  u32 slots = size / 8;
  for (u32 i = 0; i < slots; i++) {
    u32 w0 = program[2 * i], w1 = program[2 * i + 1];
    if (w1 & (1u << 29)) {
      // The address counts 8-byte slots, and the count is stored less one: a field of 0 means one
      // slot.
      if (((w1 >> 26) & 0xF) == 8) builder.alu_clause(program, slots, w0 & 0x3FFFFF, ((w1 >> 18) & 0x7F) + 1);
      // ALU words skip the end test below because bit 21 belongs to their count field, bits 18 to
      // 24.
      continue;
    }
    u32 op = (w1 >> 23) & 0x7F;
    if (op == 0x13) builder.fetch_attributes(fetch, nullptr);
    if (op == 0x27 || op == 0x28) builder.export_cf(w0, w1);
    if (w1 & (1u << 21)) break;
  }
  std::fputs(PrintFunction(builder.f).c_str(), stdout);
  ZirPass::RegisterAllocatorForGLSL allocator(&builder.f);
  static_cast<ZirPass::ZpIRPass&>(allocator).applyPass();
  // The same listing as before allocation, now with the names the GLSL uses, so the two can be
  // matched line by line.
  std::fputs(PrintFunction(builder.f).c_str(), stdout);
  std::string text = WriteGLSL(builder.f);
  if (glsl) *glsl = std::move(text);
  return 0;
}
