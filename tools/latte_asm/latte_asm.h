// A small assembler for Latte (R600/R700-family) GPU programs: control-flow words, ALU
// instructions in the two- and three-source forms with their literal slots, texture and
// vertex-fetch words, laid out as a program of little-endian 32-bit words. Its field table is
// written here from the instruction-set layout and shares nothing with the runtime, so a
// misreading in one does not hide one in the other. Header-only; used by tests and by the
// sample title's shader generator.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace latte_asm {

// A bit field of one instruction word.
struct Field {
  // `first` is the lowest bit, counted from the least significant, so {26, 4} covers bits 26-29. A
  // field does not record which word of the instruction it belongs to; the encoders have to pair
  // them.
  uint32_t first, count;
};

// ORs the value in, so the field must still be clear: putting 1 and then 2 leaves 3. A value that
// is too wide throws instead of spilling into the next field, as 8 does for a 3-bit count. The
// 32-bit case skips the test because shifting 1u by 32 is undefined.
inline uint32_t put(uint32_t word, Field f, uint32_t value) {
  if (f.count < 32 && value >= (1u << f.count)) throw std::invalid_argument("latte_asm: value does not fit its field");
  return word | (value << f.first);
}

namespace cf_field {  // control-flow words
inline constexpr Field ADDR{0, 32};
// Fields of the second word; ADDR takes up the whole first one. COUNT_3 is the fourth bit of
// COUNT, stored apart from the other three.
inline constexpr Field POP_COUNT{0, 3}, CF_CONST{3, 5}, COND{8, 2}, COUNT{10, 3}, CALL_COUNT{13, 6}, COUNT_3{19, 1},
    END_OF_PROGRAM{21, 1}, VALID_PIXEL_MODE{22, 1}, CF_INST{23, 7}, WHOLE_QUAD_MODE{30, 1}, BARRIER{31, 1};
// ALU clause form
inline constexpr Field ALU_ADDR{0, 22}, KCACHE_BANK0{22, 4}, KCACHE_BANK1{26, 4}, KCACHE_MODE0{30, 2};
inline constexpr Field KCACHE_MODE1{0, 2}, KCACHE_ADDR0{2, 8}, KCACHE_ADDR1{10, 8}, ALU_COUNT{18, 7}, ALT_CONST{25, 1},
    ALU_CF_INST{26, 4};
// export and memory-write form
inline constexpr Field ARRAY_BASE{0, 13}, TYPE{13, 2}, RW_GPR{15, 7}, RW_REL{22, 1}, INDEX_GPR{23, 7}, ELEM_SIZE{30, 2};
// Second word. ARRAY_SIZE lies over the four SRC_SEL fields, so a word uses one or the other:
// cf_export() the selects, cf_mem() the size.
inline constexpr Field SRC_SEL_X{0, 3}, SRC_SEL_Y{3, 3}, SRC_SEL_Z{6, 3}, SRC_SEL_W{9, 3}, ARRAY_SIZE{0, 12},
    COMP_MASK{12, 4}, BURST_COUNT{17, 4};
}  // namespace cf_field

namespace alu_field {
inline constexpr Field SRC0_SEL{0, 9}, SRC0_REL{9, 1}, SRC0_CHAN{10, 2}, SRC0_NEG{12, 1}, SRC1_SEL{13, 9}, SRC1_REL{22, 1},
    SRC1_CHAN{23, 2}, SRC1_NEG{25, 1}, INDEX_MODE{26, 3}, PRED_SEL{29, 2}, LAST{31, 1};
// Low 18 bits of the second word in the two-source form. The next row is the three-source form of
// the same bits, and the row after it is shared by both.
inline constexpr Field SRC0_ABS{0, 1}, SRC1_ABS{1, 1}, UPDATE_EXEC_MASK{2, 1}, UPDATE_PRED{3, 1}, WRITE_MASK{4, 1}, OMOD{5, 2},
    OP2_INST{7, 11};
inline constexpr Field SRC2_SEL{0, 9}, SRC2_REL{9, 1}, SRC2_CHAN{10, 2}, SRC2_NEG{12, 1}, OP3_INST{13, 5};
inline constexpr Field BANK_SWIZZLE{18, 3}, DST_GPR{21, 7}, DST_REL{28, 1}, DST_CHAN{29, 2}, CLAMP{31, 1};
}  // namespace alu_field

namespace tex_field {
inline constexpr Field TEX_INST{0, 5}, BC_FRAC_MODE{5, 1}, FETCH_WHOLE_QUAD{7, 1}, RESOURCE_ID{8, 8}, SRC_GPR{16, 7},
    SRC_REL{23, 1}, ALT_CONST{24, 1};
inline constexpr Field DST_GPR{0, 7}, DST_REL{7, 1}, DST_SEL_X{9, 3}, DST_SEL_Y{12, 3}, DST_SEL_Z{15, 3}, DST_SEL_W{18, 3},
    LOD_BIAS{21, 7}, COORD_TYPE_X{28, 1}, COORD_TYPE_Y{29, 1}, COORD_TYPE_Z{30, 1}, COORD_TYPE_W{31, 1};
inline constexpr Field OFFSET_X{0, 5}, OFFSET_Y{5, 5}, OFFSET_Z{10, 5}, SAMPLER_ID{15, 5}, SRC_SEL_X{20, 3}, SRC_SEL_Y{23, 3},
    SRC_SEL_Z{26, 3}, SRC_SEL_W{29, 3};
}  // namespace tex_field

namespace vtx_field {
inline constexpr Field VTX_INST{0, 5}, FETCH_TYPE{5, 2}, FETCH_WHOLE_QUAD{7, 1}, BUFFER_ID{8, 8}, SRC_GPR{16, 7},
    SRC_REL{23, 1}, SRC_SEL_X{24, 2}, MEGA_FETCH_COUNT{26, 6};
// Second word. SEMANTIC_ID covers the same eight bits as DST_GPR and DST_REL together, so an
// instruction names either a semantic or a register.
inline constexpr Field SEMANTIC_ID{0, 8}, DST_GPR{0, 7}, DST_REL{7, 1}, DST_SEL_X{9, 3}, DST_SEL_Y{12, 3},
    DST_SEL_Z{15, 3}, DST_SEL_W{18, 3}, USE_CONST_FIELDS{21, 1}, DATA_FORMAT{22, 6}, NUM_FORMAT_ALL{28, 2},
    FORMAT_COMP_ALL{30, 1}, SRF_MODE_ALL{31, 1};
inline constexpr Field OFFSET{0, 16}, ENDIAN_SWAP{16, 2}, CONST_BUF_NO_STRIDE{18, 1}, MEGA_FETCH{19, 1};
// memory read form (VTX_INST 2)
inline constexpr Field MEM_OP{8, 3}, MEM_ARRAY_BASE{0, 13};
}  // namespace vtx_field

// Values for the 7-bit CF_INST field at bit 23. The listed ones are below 0x40, so bit 29 of the
// word stays clear, which is how Program tells them from ALU clauses.
enum CfOp : uint32_t {
  NOP = 0x00, TEX = 0x01, VTX = 0x02, VTX_TC = 0x03, LOOP_START = 0x04, LOOP_END = 0x05, LOOP_START_DX10 = 0x06,
  LOOP_START_NO_AL = 0x07, LOOP_CONTINUE = 0x08, LOOP_BREAK = 0x09, JUMP = 0x0A, PUSH = 0x0B, PUSH_ELSE = 0x0C,
  ELSE = 0x0D, POP = 0x0E, POP_JUMP = 0x0F, POP_PUSH = 0x10, POP_PUSH_ELSE = 0x11, CALL = 0x12, CALL_FS = 0x13,
  RETURN = 0x14, EMIT_VERTEX = 0x15, EMIT_CUT_VERTEX = 0x16, CUT_VERTEX = 0x17, KILL = 0x18, MEM_STREAM0 = 0x20,
  MEM_STREAM1 = 0x21, MEM_STREAM2 = 0x22, MEM_STREAM3 = 0x23, MEM_SCRATCH = 0x24, MEM_REDUCTION = 0x25, MEM_RING = 0x26,
  EXPORT = 0x27, EXPORT_DONE = 0x28,
};

// Values for the 4-bit ALU_CF_INST field at bit 26. They are 8 or more, so the field's top bit,
// bit 29 of the word, is set for an ALU clause.
enum AluCfOp : uint32_t {
  ALU = 8, ALU_PUSH_BEFORE = 9, ALU_POP_AFTER = 10, ALU_POP2_AFTER = 11, ALU_CONTINUE = 13, ALU_BREAK = 14,
  ALU_ELSE_AFTER = 15,
};

struct CfWord {
  uint32_t w0 = 0, w1 = 0;
};

// A control-flow instruction of the plain form; count is the number of clause entries (1-16).
inline CfWord cf(CfOp op, uint32_t addr = 0, uint32_t count = 1, uint32_t popCount = 0, uint32_t cond = 0,
                 bool endOfProgram = false, bool barrier = true) {
  using namespace cf_field;
  if (count == 0 || count > 16) throw std::invalid_argument("latte_asm: CF count out of range");
  CfWord w;
  w.w0 = put(0, ADDR, addr);
  // Stored as count less one, split over two fields: 12 entries give 11, binary 1011, so COUNT
  // gets 3 and COUNT_3 gets 1. Instructions without a clause can keep the default 1, which stores
  // zero.
  uint32_t c = count - 1;
  w.w1 = put(put(put(put(put(put(0, POP_COUNT, popCount), COND, cond), COUNT, c & 7), COUNT_3, c >> 3), CF_INST, op),
             END_OF_PROGRAM, endOfProgram);
  w.w1 = put(w.w1, BARRIER, barrier);
  return w;
}

inline CfWord cf_call(uint32_t addr, uint32_t callCount = 0, bool endOfProgram = false) {
  CfWord w = cf(CALL, addr, 1, 0, 0, endOfProgram);
  w.w1 = put(w.w1, cf_field::CALL_COUNT, callCount);
  return w;
}

struct KCache {
  uint32_t bank = 0, mode = 0, addr = 0;  // addr in units of 16 constants
};

// An ALU clause of `slots` 64-bit slots (literals included) at slot `addr`.
inline CfWord cf_alu(AluCfOp op, uint32_t addr, uint32_t slots, KCache k0 = {}, KCache k1 = {}, bool barrier = true) {
  using namespace cf_field;
  // ALU_COUNT holds the slots less one in seven bits, so 128 slots are stored as 127 and an empty
  // clause cannot be expressed.
  if (slots == 0 || slots > 128) throw std::invalid_argument("latte_asm: ALU clause size out of range");
  CfWord w;
  w.w0 = put(put(put(put(0, ALU_ADDR, addr), KCACHE_BANK0, k0.bank), KCACHE_BANK1, k1.bank), KCACHE_MODE0, k0.mode);
  w.w1 = put(put(put(put(put(put(0, KCACHE_MODE1, k1.mode), KCACHE_ADDR0, k0.addr), KCACHE_ADDR1, k1.addr), ALU_COUNT,
                     slots - 1),
                 ALU_CF_INST, op),
             BARRIER, barrier);
  return w;
}

// EXPORT / EXPORT_DONE: type 0 pixel, 1 position, 2 parameter; swizzle selects 0-3 channels, 4 zero, 5 one, 7 masked.
inline CfWord cf_export(CfOp op, uint32_t type, uint32_t arrayBase, uint32_t gpr, std::array<uint32_t, 4> swizzle = {0, 1, 2, 3},
                        uint32_t burstCount = 0, bool endOfProgram = false) {
  using namespace cf_field;
  CfWord w;
  w.w0 = put(put(put(0, ARRAY_BASE, arrayBase), TYPE, type), RW_GPR, gpr);
  w.w1 = put(put(put(put(0, SRC_SEL_X, swizzle[0]), SRC_SEL_Y, swizzle[1]), SRC_SEL_Z, swizzle[2]), SRC_SEL_W, swizzle[3]);
  // burstCount is stored as given, unlike the counts in cf() and cf_alu(), which are stored less
  // one.
  w.w1 = put(put(put(put(w.w1, BURST_COUNT, burstCount), END_OF_PROGRAM, endOfProgram), CF_INST, op), BARRIER, 1);
  return w;
}

// MEM_STREAM0-3, MEM_RING and the other memory writes.
inline CfWord cf_mem(CfOp op, uint32_t arrayBase, uint32_t gpr, uint32_t arraySize, uint32_t compMask, uint32_t burstCount = 0,
                     uint32_t elemSize = 0, uint32_t type = 0, bool endOfProgram = false) {
  using namespace cf_field;
  CfWord w;
  w.w0 = put(put(put(put(0, ARRAY_BASE, arrayBase), TYPE, type), RW_GPR, gpr), ELEM_SIZE, elemSize);
  w.w1 = put(put(put(put(0, ARRAY_SIZE, arraySize), COMP_MASK, compMask), BURST_COUNT, burstCount), CF_INST, op);
  w.w1 = put(put(w.w1, END_OF_PROGRAM, endOfProgram), BARRIER, 1);
  return w;
}

// ALU source selects.
struct Src {
  // sel is the raw 9-bit select that the helpers below compute. abs has a place only in the first
  // two sources of the two-source form; encode() drops it elsewhere.
  uint32_t sel = 0, chan = 0;
  bool neg = false, abs = false, rel = false;
};
// The select number alone tells the kinds of source apart: 0-127 registers, 128-159 and 160-191
// the two constant caches, 248-255 the special values, 256-511 the constant file. The helpers do
// not check the index, so keep it below 32 for a cache: kcache0(32, c) is the same select as
// kcache1(0, c).
inline Src gpr(uint32_t n, uint32_t chan) { return {n, chan}; }
inline Src kcache0(uint32_t index, uint32_t chan) { return {128 + index, chan}; }
inline Src kcache1(uint32_t index, uint32_t chan) { return {160 + index, chan}; }
inline Src cfile(uint32_t index, uint32_t chan) { return {256 + index, chan}; }
inline Src zero() { return {248, 0}; }
inline Src one() { return {249, 0}; }
inline Src one_int() { return {250, 0}; }
inline Src minus_one_int() { return {251, 0}; }
inline Src half() { return {252, 0}; }
inline Src literal(uint32_t chan) { return {253, chan}; }
inline Src pv(uint32_t chan) { return {254, chan}; }
inline Src ps() { return {255, 0}; }
inline Src neg(Src s) { s.neg = true; return s; }
inline Src abs(Src s) { s.abs = true; return s; }
inline Src rel(Src s) { s.rel = true; return s; }

// write reaches the word only in the two-source form; the three-source form has no WRITE_MASK
// field, and encode() ignores the member there.
struct Dst {
  uint32_t gpr = 0, chan = 0;
  bool write = true, rel = false, clamp = false;
};

// op3 decides which members count: omod, updateExec and updatePred are encoded for two sources
// only, src[2] for three only. The opcode is checked in encode(), not when the instruction is
// made.
struct Alu {
  bool op3 = false;
  uint32_t opcode = 0;
  Dst dst;
  Src src[3];
  uint32_t omod = 0, indexMode = 0, bankSwizzle = 0;
  uint32_t predSel = 0;  // 0 off, 2 runs where the predicate is zero, 3 where it is one
  bool updateExec = false, updatePred = false;
};

inline Alu op2(uint32_t opcode, Dst dst, Src s0 = {}, Src s1 = {}) {
  Alu a;
  a.opcode = opcode;
  a.dst = dst;
  a.src[0] = s0;
  a.src[1] = s1;
  return a;
}
inline Alu op3(uint32_t opcode, Dst dst, Src s0, Src s1, Src s2) {
  Alu a;
  a.op3 = true;
  a.opcode = opcode;
  a.dst = dst;
  a.src[0] = s0;
  a.src[1] = s1;
  a.src[2] = s2;
  return a;
}

// The first word and the top 14 bits of the second are built the same way for both forms. `last`
// comes from alu_clause_words(), which knows the instruction's position in its group.
inline std::pair<uint32_t, uint32_t> encode(const Alu& a, bool last) {
  using namespace alu_field;
  uint32_t w0 = put(put(put(put(0, SRC0_SEL, a.src[0].sel), SRC0_REL, a.src[0].rel), SRC0_CHAN, a.src[0].chan), SRC0_NEG,
                    a.src[0].neg);
  w0 = put(put(put(put(w0, SRC1_SEL, a.src[1].sel), SRC1_REL, a.src[1].rel), SRC1_CHAN, a.src[1].chan), SRC1_NEG, a.src[1].neg);
  w0 = put(put(put(w0, INDEX_MODE, a.indexMode), PRED_SEL, a.predSel), LAST, last);
  uint32_t w1 = put(put(put(put(0, BANK_SWIZZLE, a.bankSwizzle), DST_GPR, a.dst.gpr), DST_REL, a.dst.rel), DST_CHAN, a.dst.chan);
  w1 = put(w1, CLAMP, a.dst.clamp);
  if (a.op3) {
    if (a.opcode < 8 || a.opcode > 31) throw std::invalid_argument("latte_asm: OP3 opcode out of range");
    w1 = put(put(put(put(w1, SRC2_SEL, a.src[2].sel), SRC2_REL, a.src[2].rel), SRC2_CHAN, a.src[2].chan), SRC2_NEG,
             a.src[2].neg);
    w1 = put(w1, OP3_INST, a.opcode);
  } else {
    // Opcode bits 6-10 land on word bits 13-17, exactly where OP3_INST sits, and 8 or more there
    // means three sources. So 0x1FF passes with 7, while 0x200 gives 8 and throws.
    if (((a.opcode >> 6) & 0x1F) >= 8) throw std::invalid_argument("latte_asm: OP2 opcode reads as OP3");
    w1 = put(put(put(put(put(w1, SRC0_ABS, a.src[0].abs), SRC1_ABS, a.src[1].abs), UPDATE_EXEC_MASK, a.updateExec), UPDATE_PRED,
                 a.updatePred),
             WRITE_MASK, a.dst.write);
    w1 = put(put(w1, OMOD, a.omod), OP2_INST, a.opcode);
  }
  return {w0, w1};
}

// One instruction group: up to five instructions and the literal constants they read.
struct AluGroup {
  std::vector<Alu> ops;
  std::vector<uint32_t> literals;  // channels x, y, z, w
};

// The slots of an ALU clause: each group's instructions (LAST on the final one), then one
// literal slot for literals x and y or two for z and w.
inline std::vector<uint32_t> alu_clause_words(const std::vector<AluGroup>& groups) {
  std::vector<uint32_t> words;
  for (const auto& g : groups) {
    if (g.ops.empty() || g.ops.size() > 5 || g.literals.size() > 4) throw std::invalid_argument("latte_asm: bad ALU group");
    for (size_t i = 0; i < g.ops.size(); i++) {
      auto [w0, w1] = encode(g.ops[i], i + 1 == g.ops.size());
      words.push_back(w0);
      words.push_back(w1);
    }
    if (!g.literals.empty()) {
      // Literals are padded with zeros to an even number, 1 to 2 and 3 to 4, because the clause is
      // counted in slots of two words.
      size_t n = g.literals.size() > 2 ? 4 : 2;
      for (size_t i = 0; i < n; i++) words.push_back(i < g.literals.size() ? g.literals[i] : 0);
    }
  }
  return words;
}

// Texture instructions: SAMPLE and the rest (opcode = TEX_INST).
struct Tex {
  uint32_t opcode = 16, resource = 0, sampler = 0, srcGpr = 0, dstGpr = 0;
  std::array<uint32_t, 4> srcSel{0, 1, 2, 3}, dstSel{0, 1, 2, 3};
  std::array<bool, 4> normalized{true, true, true, true};
  std::array<int32_t, 3> offset{0, 0, 0};
  uint32_t lodBias = 0;
};

inline std::array<uint32_t, 4> encode(const Tex& t) {
  using namespace tex_field;
  uint32_t w0 = put(put(put(0, TEX_INST, t.opcode), RESOURCE_ID, t.resource), SRC_GPR, t.srcGpr);
  uint32_t w1 = put(put(put(put(put(0, DST_GPR, t.dstGpr), DST_SEL_X, t.dstSel[0]), DST_SEL_Y, t.dstSel[1]), DST_SEL_Z,
                        t.dstSel[2]),
                    DST_SEL_W, t.dstSel[3]);
  w1 = put(put(put(put(put(w1, LOD_BIAS, t.lodBias), COORD_TYPE_X, t.normalized[0]), COORD_TYPE_Y, t.normalized[1]),
               COORD_TYPE_Z, t.normalized[2]),
           COORD_TYPE_W, t.normalized[3]);
  // Checked before the masking below, which would otherwise turn 16 into the pattern of -16
  // unnoticed. Within the range, the low five bits are the two's complement form: -3 becomes 29.
  for (int32_t o : t.offset)
    if (o < -16 || o > 15) throw std::invalid_argument("latte_asm: texel offset out of range");
  uint32_t w2 = put(put(put(0, OFFSET_X, uint32_t(t.offset[0]) & 31), OFFSET_Y, uint32_t(t.offset[1]) & 31), OFFSET_Z,
                    uint32_t(t.offset[2]) & 31);
  w2 = put(put(put(put(put(w2, SAMPLER_ID, t.sampler), SRC_SEL_X, t.srcSel[0]), SRC_SEL_Y, t.srcSel[1]), SRC_SEL_Z, t.srcSel[2]),
           SRC_SEL_W, t.srcSel[3]);
  // The fourth word stays zero and fills the instruction up to 16 bytes, the size that
  // Program::fetch() takes.
  return {w0, w1, w2, 0};
}

// Vertex fetch (VTX_INST 0). With semantic >= 0 the fetch-shader form writes SEMANTIC_ID in
// place of the destination register.
struct Vtx {
  uint32_t buffer = 0, srcGpr = 0, srcSelX = 0, dstGpr = 0;
  std::array<uint32_t, 4> dstSel{0, 1, 2, 3};
  uint32_t offset = 0, dataFormat = 0, numFormat = 0, formatComp = 0, endianSwap = 0, fetchType = 0, megaFetchCount = 0;
  // -1 selects dstGpr. From 0 up, dstGpr is ignored and the value must fit in eight bits.
  int32_t semantic = -1;
  bool useConstFields = false;
};

inline std::array<uint32_t, 4> encode(const Vtx& v) {
  using namespace vtx_field;
  uint32_t w0 = put(put(put(put(put(put(0, VTX_INST, 0), FETCH_TYPE, v.fetchType), BUFFER_ID, v.buffer), SRC_GPR, v.srcGpr),
                        SRC_SEL_X, v.srcSelX),
                    MEGA_FETCH_COUNT, v.megaFetchCount);
  uint32_t w1 = v.semantic >= 0 ? put(0, SEMANTIC_ID, uint32_t(v.semantic)) : put(0, DST_GPR, v.dstGpr);
  w1 = put(put(put(put(w1, DST_SEL_X, v.dstSel[0]), DST_SEL_Y, v.dstSel[1]), DST_SEL_Z, v.dstSel[2]), DST_SEL_W, v.dstSel[3]);
  w1 = put(put(put(put(put(w1, USE_CONST_FIELDS, v.useConstFields), DATA_FORMAT, v.dataFormat), NUM_FORMAT_ALL, v.numFormat),
               FORMAT_COMP_ALL, v.formatComp),
           SRF_MODE_ALL, 0);
  uint32_t w2 = put(put(0, OFFSET, v.offset), ENDIAN_SWAP, v.endianSwap);
  return {w0, w1, w2, 0};
}

// Memory read (VTX_INST 2 with MEM_OP 2).
struct MemRead {
  uint32_t srcGpr = 0, srcSelX = 0, dstGpr = 0, dataFormat = 14, numFormat = 0, formatComp = 0, arrayBase = 0;
  // By default only x is written; select 7 masks the other three.
  std::array<uint32_t, 4> dstSel{0, 7, 7, 7};
};

inline std::array<uint32_t, 4> encode(const MemRead& m) {
  using namespace vtx_field;
  // MEM_OP lies on the low three bits of BUFFER_ID, so this form names no buffer and carries
  // arrayBase in its third word instead.
  uint32_t w0 = put(put(put(put(0, VTX_INST, 2), MEM_OP, 2), SRC_GPR, m.srcGpr), SRC_SEL_X, m.srcSelX);
  uint32_t w1 = put(put(put(put(put(0, DST_GPR, m.dstGpr), DST_SEL_X, m.dstSel[0]), DST_SEL_Y, m.dstSel[1]), DST_SEL_Z,
                        m.dstSel[2]),
                    DST_SEL_W, m.dstSel[3]);
  w1 = put(put(put(w1, DATA_FORMAT, m.dataFormat), NUM_FORMAT_ALL, m.numFormat), FORMAT_COMP_ALL, m.formatComp);
  uint32_t w2 = put(0, MEM_ARRAY_BASE, m.arrayBase);
  return {w0, w1, w2, 0};
}

// A program: control-flow slots first, then the clauses, each clause's address patched in.
// Fetch clauses start on 16-byte boundaries; the whole program is padded to 256 bytes.
class Program {
 public:
  // Appends a finished control-flow word; returns its slot.
  uint32_t add(CfWord w) {
    // -1 means no clause: words() then leaves w0 as given, so a jump or call address must be final
    // when the word is added.
    cf_.push_back({w, -1});
    return static_cast<uint32_t>(cf_.size() - 1);
  }
  // With two words added this returns 2, which is also the slot the next instruction will get.
  uint32_t slot_count() const { return static_cast<uint32_t>(cf_.size()); }

  // An ALU clause and the CF instruction that runs it.
  uint32_t alu(AluCfOp op, const std::vector<AluGroup>& groups, KCache k0 = {}, KCache k1 = {}) {
    std::vector<uint32_t> words = alu_clause_words(groups);
    clauses_.push_back({std::move(words), false});
    uint32_t slots = static_cast<uint32_t>(clauses_.back().words.size() / 2);
    // The address 0 is a placeholder. words() fills it in, since clauses start behind the
    // control-flow slots and their number is not final yet.
    cf_.push_back({cf_alu(op, 0, slots, k0, k1), static_cast<int>(clauses_.size() - 1)});
    return static_cast<uint32_t>(cf_.size() - 1);
  }

  // A fetch clause (TEX, VTX or VTX_TC) of 16-byte instructions.
  uint32_t fetch(const std::vector<std::array<uint32_t, 4>>& instructions, CfOp op = TEX, uint32_t cond = 0) {
    std::vector<uint32_t> words;
    for (const auto& i : instructions) words.insert(words.end(), i.begin(), i.end());
    clauses_.push_back({std::move(words), true});
    // The count is in instructions, not in 64-bit slots, and cf() throws unless it is 1-16.
    cf_.push_back({cf(op, 0, static_cast<uint32_t>(instructions.size()), 0, cond), static_cast<int>(clauses_.size() - 1)});
    return static_cast<uint32_t>(cf_.size() - 1);
  }

  // Sets END_OF_PROGRAM on the last control-flow word.
  void end() {
    if (cf_.empty()) throw std::logic_error("latte_asm: empty program");
    // The flag goes on whichever word is last at this moment, so call end() after the final
    // instruction has been added.
    CfWord& w = cf_.back().word;
    // Bit 29 marks an ALU word. Its bit 21 belongs to ALU_COUNT, so setting the flag there could
    // change the clause size and would not end the program.
    if (w.w1 & (1u << 29)) throw std::logic_error("latte_asm: an ALU clause cannot end the program");
    w.w1 |= 1u << cf_field::END_OF_PROGRAM.first;
  }

  // Works in two passes: the clauses are placed behind the space for the control-flow words and
  // their addresses noted, then the words are written to the front with those addresses. The
  // stored entries are not changed, so the layout can be made again after more is added.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> out;
    out.resize(cf_.size() * 2);
    std::vector<uint32_t> address(clauses_.size());
    for (size_t c = 0; c < clauses_.size(); c++) {
      // An odd slot count is 8 bytes off a 16-byte boundary, so one zero slot goes in. With three
      // control-flow words, out holds 6 words or 3 slots, and a first fetch clause lands at slot
      // 4.
      if (clauses_[c].fetch && (out.size() / 2) % 2) out.insert(out.end(), {0, 0});
      address[c] = static_cast<uint32_t>(out.size() / 2);
      out.insert(out.end(), clauses_[c].words.begin(), clauses_[c].words.end());
    }
    for (size_t i = 0; i < cf_.size(); i++) {
      CfWord w = cf_[i].word;
      if (cf_[i].clause >= 0) {
        uint32_t a = address[cf_[i].clause];
        // An ALU word keeps its cache banks and first mode in the top ten bits of w0, so just the
        // low 22 are replaced. In the plain form w0 is nothing but the address.
        if (w.w1 & (1u << 29))
          w.w0 = (w.w0 & ~0x3FFFFFu) | a;
        else
          w.w0 = a;
      }
      out[2 * i] = w.w0;
      out[2 * i + 1] = w.w1;
    }
    while (out.size() % 64) out.push_back(0);
    // An empty program comes back empty, since zero is already a multiple of the 64 words that
    // make 256 bytes.
    return out;
  }

 private:
  struct Entry {
    CfWord word;
    // Index into clauses_, or -1. Clauses are only appended, so an index stays valid.
    int clause;
  };
  struct Clause {
    std::vector<uint32_t> words;
    bool fetch;
  };
  std::vector<Entry> cf_;
  std::vector<Clause> clauses_;
};

}  // namespace latte_asm
