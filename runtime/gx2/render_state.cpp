/*
 * Turns the game's render-state calls into PM4 context-register writes. Small packing functions
 * build the register words, argument readers feed them from guest registers in call order, and
 * writers reserve command space and emit the packets. A table joins one reader and one writer per
 * state, and three handler templates use it to fill a guest record, replay a record or set the
 * state at once. Handlers outside the table and the functions for host callers reuse the same
 * packing. Register values are not cached, so a repeated call queues its packets again.
 */
#include "gx2/render_state.h"

#include <iterator>
#include <utility>

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"

namespace {
using GX2::Args;
using GX2::FloatBits;
using GX2::SetWord;
using GX2::Word;

// Context register offsets from 0xA000.
enum : u32 {
  CB_TARGET_MASK = 0x8E,
  PA_SC_GENERIC_SCISSOR_TL = 0x90,
  VGT_MULTI_PRIM_IB_RESET_INDX = 0x103,
  SX_ALPHA_TEST_CONTROL = 0x104,
  CB_BLEND_RED = 0x105,
  DB_STENCILREFMASK = 0x10C,
  DB_STENCILREFMASK_BF = 0x10D,
  SX_ALPHA_REF = 0x10E,
  PA_CL_VPORT_XSCALE = 0x10F,
  CB_BLEND0_CONTROL = 0x1E0,
  DB_DEPTH_CONTROL = 0x200,
  CB_COLOR_CONTROL = 0x202,
  PA_CL_CLIP_CNTL = 0x204,
  PA_SU_SC_MODE_CNTL = 0x205,
  PA_CL_VTE_CNTL = 0x206,
  PA_SU_POINT_SIZE = 0x280,
  PA_SU_POINT_MINMAX = 0x281,
  PA_SU_POLY_OFFSET_CLAMP = 0x37F,
  PA_SU_POLY_OFFSET_FRONT_SCALE = 0x380,
};

void reg(u32 r, u32 value) {
  // Three words: the packet header, the register offset and the value.
  GX2::CmdReserve(3);
  GX2::WriteContextReg(r, value);
}

// Bit 3 is the enable bit, so it is cleared from the function first and a stray bit there cannot
// switch the test on. Enable 1 with function 4 gives 0xC; enable 0 with function 0xC gives 4.
u32 alpha_test_control(u32 enable, u32 function) { return (function & ~8u) | (enable ? 8u : 0u); }
u32 color_control(u32 logic_op, u32 blend_mask, u32 multi_write, u32 cb_enable) {
  // The enable is inverted: 0x10 is set when colour buffers are off. The mask on blend_mask keeps
  // it out of bits 16 to 23, where the logic op goes. Logic op 0xCC, blend mask 1, no multi write
  // and colour enabled give 0x00CC0100.
  return (multi_write ? 2u : 0u) | (cb_enable ? 0u : 0x10u) | ((blend_mask << 8) & 0xFF00FF00u) | (logic_op << 16);
}
// The word's order differs from the argument order: the cull flags take bits 0 and 1 and the front
// face bit 2. Flags are cut to one bit, but the three modes are not masked, so callers must keep
// them within their fields or they spill into the neighbours.
u32 polygon_control(const u32 v[9]) {
  // v: front face, cull front, cull back, poly mode, front mode, back mode, offsets front, back, point/line
  return (v[1] & 1) | (v[2] & 1) << 1 | (v[0] & 1) << 2 | v[3] << 3 | v[4] << 5 | v[5] << 8 | (v[6] & 1) << 11 |
         (v[7] & 1) << 12 | (v[8] & 1) << 13;
}
u32 clip_control(u32 rasterizer, u32 depth_clip, u32 half_z) {
  // The first two arguments are enables while their register bits are disables, so zero inputs set
  // bits. Arguments 1, 1, 0 give 0x01000000 and 0, 1, 0 give 0x01400000.
  return 0x1000000u | (rasterizer ? 0u : 1u << 22) | (depth_clip ? 0u : 3u << 26) | (half_z ? 1u << 19 : 0u);
}
// v: depth enable, depth write, depth function, stencil enable, back stencil enable, front
// function, front depth-pass, front depth-fail, front stencil-fail, back function, back
// depth-pass, back depth-fail, back stencil-fail.
u32 depth_stencil_control(const u32 v[13]) {
  // Arguments arrive as function, depth-pass, depth-fail, stencil-fail, but the word holds
  // stencil-fail right after the function, hence v[8] before v[6]. Depth test and write on with
  // function 3 give 0x36.
  return (v[3] & 1) | (v[0] & 1) << 1 | (v[1] & 1) << 2 | v[2] << 4 | (v[4] & 1) << 7 | v[5] << 8 | v[8] << 11 |
         v[6] << 14 | v[7] << 17 | v[9] << 20 | v[12] << 23 | v[10] << 26 | v[11] << 29;
}
// Inverse of depth_stencil_control. Both tables are indexed in the order of v, so a change to one
// packing position has to be made here too. The word 0x36 yields 1, 1, 3 and then zeros.
void depth_stencil_fields(u32 w, u32 out[13]) {
  const u32 shift[13] = {1, 2, 4, 0, 7, 8, 14, 17, 11, 20, 26, 29, 23};
  const u32 mask[13] = {1, 1, 7, 1, 1, 7, 7, 7, 7, 7, 7, 7, 7};
  for (u32 i = 0; i < 13; ++i) out[i] = (w >> shift[i]) & mask[i];
}
u32 stencil_ref_mask(u32 compare_mask, u32 write_mask, u32 ref) {
  // Compare mask 0xFF, write mask 0x0F and reference 1 give 0x000FFF01; bits above the low 8 of
  // each input are dropped.
  return (ref & 0xFF) | (compare_mask & 0xFF) << 8 | (write_mask & 0xFF) << 16;
}
u32 target_mask(const u32 m[8]) {
  u32 v = 0;
  // Target 0 sits in the lowest four bits: masks 0xF for target 0 and 0x7 for target 1 give 0x7F.
  for (u32 n = 0; n < 8; ++n) v |= (m[n] & 0xF) << (4 * n);
  return v;
}
// v: colour source, colour destination, colour combine, separate alpha, alpha source,
// alpha destination, alpha combine.
u32 blend_control(const u32 v[7]) {
  // Combine goes to bit 5 and destination to bit 8, the reverse of their argument order. Source 4,
  // destination 5 and the rest 0 give 0x504.
  return v[0] | v[2] << 5 | v[1] << 8 | v[4] << 16 | v[6] << 21 | v[5] << 24 | (v[3] ? 1u << 29 : 0u);
}
// The result has to fit 16 bits because two of them share one register word. The first test is
// written as a negated comparison so that NaN also ends as 0xFFFF and never reaches the integer
// cast. 1.0 gives 8, -0.1 gives 0 and -0.5 gives 0xFFFF.
u32 point_units(f32 v) {
  const f32 x = v * 8.0f;
  // Truncated toward zero; negative and large values end as 0xFFFF.
  if (!(x < 65535.0f) || x <= -1.0f) return 0xFFFF;
  return static_cast<u32>(static_cast<s32>(x));
}
// Width takes the high half and height the low one, so 2.0 by 1.0 gives 0x00100008. The limits
// below go the other way, with the minimum in the low half.
u32 point_size(f32 w, f32 h) { return point_units(w) << 16 | point_units(h); }
u32 point_limits(f32 lo, f32 hi) { return point_units(lo) | point_units(hi) << 16; }

void viewport_words(f32 x, f32 y, f32 w, f32 h, f32 zn, f32 zf, u32 out[6]) {
  // Scale and offset pairs for x, y and z; the negative y scale flips the vertical axis. A 1280 by
  // 720 viewport at the origin with depth 0 to 1 gives 640, 640, -360, 360, 0.5, 0.5.
  const f32 v[6] = {w / 2.0f, x + w / 2.0f, -h / 2.0f, y + h / 2.0f, (zf - zn) / 2.0f, (zn + zf) / 2.0f};
  for (int i = 0; i < 6; ++i) out[i] = FloatBits(v[i]);
}
void scissor_words(u32 left, u32 top, u32 width, u32 height, u32 out[2]) {
  // The sums are made in 64 bits so that a large left plus width cannot wrap to a small number
  // before the clamp to 8192. The second word holds the right and bottom edges, not a size: 1280
  // by 720 at the origin gives 0x02D00500.
  const u64 l = std::min<u64>(left, 8192), t = std::min<u64>(top, 8192);
  const u64 r = std::min<u64>(static_cast<u64>(left) + width, 8192), b = std::min<u64>(static_cast<u64>(top) + height, 8192);
  out[0] = static_cast<u32>(0x80000000u + (t << 16) + l);
  out[1] = static_cast<u32>((b << 16) | r);
}

void set_regs(u32 r, const u32* v, u32 n) {
  // Two words on top of the values, for the header and the register offset.
  GX2::CmdReserve(n + 2);
  GX2::WriteContextRegs(r, v, n);
}
void out_word(u32 address, u32 value, const char* name) {
  // A bad output pointer skips just this one store, so a getter still fills its other outputs.
  if (void* p = GX2::CheckedRecord(address, 4, name)) ks::mem::store_be<u32>(static_cast<u8*>(p), value);
}

// Declares a and rec in the handler's own scope and may return from it, so it must stand as a
// plain statement at the top. It uses up the first argument, and later a.u() calls start at the
// one after the record.
#define RECORD(words, name)                   \
  Args a{s};                                  \
  void* rec = a.record(4 * (words), name);    \
  if (!rec) return GX2::Return(s)

void read_n(Args& a, u32* v, u32 n) {
  for (u32 i = 0; i < n; ++i) v[i] = a.u();
}

void alpha_test_args(Args& a, u32* w) {
  // Each read has its own declarator because those run left to right. Written as arguments of one
  // call, their order would be unspecified and the registers could be swapped.
  const u32 enable = a.u(), function = a.u();
  w[0] = alpha_test_control(enable, function);
  w[1] = FloatBits(a.fl());
}
void set_alpha_test(const u32* w) {
  GX2::CmdReserve(6);
  GX2::WriteContextReg(SX_ALPHA_TEST_CONTROL, w[0]);
  GX2::WriteContextReg(SX_ALPHA_REF, w[1]);
}
void color_control_args(Args& a, u32* w) {
  const u32 lop = a.u(), mask = a.u(), multi = a.b(), cb = a.b();
  w[0] = color_control(lop, mask, multi, cb);
}
void polygon_control_args(Args& a, u32* w) {
  u32 v[9];
  read_n(a, v, 9);
  w[0] = polygon_control(v);
}
void polygon_offset_args(Args& a, u32* w) {
  const f32 fo = a.fl(), fs = a.fl(), bo = a.fl(), bs = a.fl(), clamp = a.fl();
  // The game passes offset before scale, while the registers hold scale before offset. The scales
  // are multiplied by 16, so 1.0 is stored as 16.0.
  const u32 v[5] = {FloatBits(fs * 16.0f), FloatBits(fo), FloatBits(bs * 16.0f), FloatBits(bo), FloatBits(clamp)};
  for (int i = 0; i < 5; ++i) w[i] = v[i];
}
void set_polygon_offset(const u32* w) {
  // Nine words: six for the run of four values and three for the clamp, which goes in its own
  // packet because its register lies before the run.
  GX2::CmdReserve(9);
  GX2::WriteContextRegs(PA_SU_POLY_OFFSET_FRONT_SCALE, w, 4);
  GX2::WriteContextReg(PA_SU_POLY_OFFSET_CLAMP, w[4]);
}
void viewport_args(Args& a, u32* w) {
  const f32 x = a.fl(), y = a.fl(), wd = a.fl(), h = a.fl(), zn = a.fl(), zf = a.fl();
  viewport_words(x, y, wd, h, zn, zf, w);
}
void scissor_args(Args& a, u32* w) {
  const u32 l = a.u(), t = a.u(), wd = a.u(), h = a.u();
  scissor_words(l, t, wd, h, w);
}
void depth_args(Args& a, u32 v[13]) {
  // The five fields read here include four flags reduced to 0 or 1 and the depth function at index
  // 2. The comma operators keep the reads in argument order.
  v[0] = a.b(), v[1] = a.b(), v[2] = a.u(), v[3] = a.b(), v[4] = a.b();
  for (u32 i = 5; i < 13; ++i) v[i] = a.u();
}
void depth_stencil_args(Args& a, u32* w) {
  u32 v[13];
  depth_args(a, v);
  w[0] = depth_stencil_control(v);
}
void stencil_args(Args& a, u32* w) {
  u32 v[6];
  read_n(a, v, 6);
  // The first three arguments describe the front face and the next three the back face, each as
  // compare mask, write mask, reference.
  w[0] = stencil_ref_mask(v[0], v[1], v[2]);
  w[1] = stencil_ref_mask(v[3], v[4], v[5]);
}
void set_stencil(const u32* w) {
  GX2::CmdReserve(6);
  GX2::WriteContextReg(DB_STENCILREFMASK, w[0]);
  GX2::WriteContextReg(DB_STENCILREFMASK_BF, w[1]);
}
void target_mask_args(Args& a, u32* w) {
  u32 m[8];
  read_n(a, m, 8);
  w[0] = target_mask(m);
}
// Word 0 of a blend record is the target, used as the register offset whatever it holds.
void blend_args(Args& a, u32* w) {
  w[0] = a.u();
  u32 v[7];
  read_n(a, v, 7);
  w[1] = blend_control(v);
}
// The blend registers follow one another by target, so target 2 writes register offset 0x1E2.
void set_blend(const u32* w) { reg(CB_BLEND0_CONTROL + w[0], w[1]); }
void blend_color_args(Args& a, u32* w) {
  for (u32 i = 0; i < 4; ++i) w[i] = FloatBits(a.fl());
}
void point_size_args(Args& a, u32* w) {
  const f32 wd = a.fl(), h = a.fl();
  w[0] = point_size(wd, h);
}
void point_limits_args(Args& a, u32* w) {
  const f32 lo = a.fl(), hi = a.fl();
  w[0] = point_limits(lo, hi);
}
// Gives a single register write the function signature that the table's write column expects.
template <u32 R>
void set_one(const u32* w) {
  reg(R, w[0]);
}
// N must equal the word count of the table row that uses it, since that is how many words have
// been filled.
template <u32 R, u32 N>
void set_run(const u32* w) {
  set_regs(R, w, N);
}

// A piece of state the game may build into a record (init), load from one (load) or set
// straight from arguments (set): all three go through the same words.
struct RecordState {
  const char* init;
  const char* load;
  const char* set;
  // Shared by all three paths: the reader fills this many words, the guest record stores them and
  // the writer consumes them.
  u32 words;
  void (*from_args)(Args&, u32*);
  // Reserves its own command space, so the handlers do not.
  void (*write)(const u32*);
};
// A row is all a new state needs, since registration walks the table. Reader, writer and word
// count of a row must agree.
constexpr RecordState kRecordStates[] = {
    {"GX2InitAlphaTestReg", "GX2SetAlphaTestReg", "GX2SetAlphaTest", 2, alpha_test_args, set_alpha_test},
    {"GX2InitColorControlReg", "GX2SetColorControlReg", "GX2SetColorControl", 1, color_control_args,
     set_one<CB_COLOR_CONTROL>},
    {"GX2InitPolygonControlReg", "GX2SetPolygonControlReg", "GX2SetPolygonControl", 1, polygon_control_args,
     set_one<PA_SU_SC_MODE_CNTL>},
    {"GX2InitPolygonOffsetReg", "GX2SetPolygonOffsetReg", "GX2SetPolygonOffset", 5, polygon_offset_args,
     set_polygon_offset},
    {"GX2InitViewportReg", "GX2SetViewportReg", "GX2SetViewport", 6, viewport_args, set_run<PA_CL_VPORT_XSCALE, 6>},
    {"GX2InitScissorReg", "GX2SetScissorReg", "GX2SetScissor", 2, scissor_args, set_run<PA_SC_GENERIC_SCISSOR_TL, 2>},
    {"GX2InitDepthStencilControlReg", "GX2SetDepthStencilControlReg", "GX2SetDepthStencilControl", 1,
     depth_stencil_args, set_one<DB_DEPTH_CONTROL>},
    {"GX2InitStencilMaskReg", "GX2SetStencilMaskReg", "GX2SetStencilMask", 2, stencil_args, set_stencil},
    {"GX2InitTargetChannelMasksReg", "GX2SetTargetChannelMasksReg", "GX2SetTargetChannelMasks", 1, target_mask_args,
     set_one<CB_TARGET_MASK>},
    {"GX2InitBlendControlReg", "GX2SetBlendControlReg", "GX2SetBlendControl", 2, blend_args, set_blend},
    {"GX2InitBlendConstantColorReg", "GX2SetBlendConstantColorReg", "GX2SetBlendConstantColor", 4, blend_color_args,
     set_run<CB_BLEND_RED, 4>},
    {"GX2InitPointSizeReg", "GX2SetPointSizeReg", "GX2SetPointSize", 1, point_size_args, set_one<PA_SU_POINT_SIZE>},
    {"GX2InitPointLimitsReg", "GX2SetPointLimitsReg", "GX2SetPointLimits", 1, point_limits_args,
     set_one<PA_SU_POINT_MINMAX>},
};
// Size of the handlers' local buffers; the assertion in register_record_states stops a wider row
// from compiling.
constexpr u32 kMaxRecordWords = 8;

// Only fills the guest record, in big-endian words. No packet is queued, so the state takes effect
// when the matching load export runs.
template <u32 I>
void h_init_record(BridgeCpuState* s) {
  const RecordState& st = kRecordStates[I];
  RECORD(st.words, st.init);
  u32 w[kMaxRecordWords];
  st.from_args(a, w);
  for (u32 i = 0; i < st.words; ++i) SetWord(rec, i, w[i]);
  GX2::Return(s);
}
// Replays the stored words without repacking them, so the record must have the layout its init
// export writes.
template <u32 I>
void h_load_record(BridgeCpuState* s) {
  const RecordState& st = kRecordStates[I];
  RECORD(st.words, st.load);
  u32 w[kMaxRecordWords];
  for (u32 i = 0; i < st.words; ++i) w[i] = Word(rec, i);
  st.write(w);
  GX2::Return(s);
}
// No record argument here, so the reader starts at the first guest argument.
template <u32 I>
void h_set_state(BridgeCpuState* s) {
  Args a{s};
  u32 w[kMaxRecordWords];
  kRecordStates[I].from_args(a, w);
  kRecordStates[I].write(w);
  GX2::Return(s);
}
// The index sequence makes one trio of handlers per table row at compile time, so each handler
// knows its row without being passed any data.
template <u32... I>
void register_record_states(std::integer_sequence<u32, I...>) {
  static_assert(((kRecordStates[I].words <= kMaxRecordWords) && ...));
  ((osLib_addHandler("gx2", kRecordStates[I].init, h_init_record<I>),
    osLib_addHandler("gx2", kRecordStates[I].load, h_load_record<I>),
    osLib_addHandler("gx2", kRecordStates[I].set, h_set_state<I>)),
   ...);
}

void h_SetCullOnlyControl(BridgeCpuState* s) {
  Args a{s};
  // The six fields that are not read stay zero, so this call also clears the polygon modes and
  // offset enables held in the same register.
  u32 v[9] = {};
  read_n(a, v, 3);
  reg(PA_SU_SC_MODE_CNTL, polygon_control(v));
  GX2::Return(s);
}
void h_SetRasterizerClipControl(BridgeCpuState* s) {
  Args a{s};
  const u32 r = a.b(), d = a.b();
  reg(PA_CL_CLIP_CNTL, clip_control(r, d, 0));
  GX2::Return(s);
}
void h_SetRasterizerClipControlHalfZ(BridgeCpuState* s) {
  Args a{s};
  const u32 r = a.b(), d = a.b(), z = a.b();
  GX2::SetRasterizerClipControlEx(r, d, z);
  GX2::Return(s);
}
void h_GetScissorReg(BridgeCpuState* s) {
  RECORD(2, "GX2GetScissorReg");
  const u32 w0 = Word(rec, 0), w1 = Word(rec, 1);
  // The masks strip bit 31, which scissor_words sets. Edges are turned back into a size by
  // subtraction: left 32 and right 1280 report a width of 1248.
  const u32 left = w0 & 0x7FFF, top = (w0 >> 16) & 0x7FFF;
  const u32 out[4] = {left, top, (w1 & 0x7FFF) - left, ((w1 >> 16) & 0x7FFF) - top};
  for (u32 v : out) out_word(a.u(), v, "GX2GetScissorReg");
  GX2::Return(s);
}
void h_GetDepthStencilControlReg(BridgeCpuState* s) {
  RECORD(1, "GX2GetDepthStencilControlReg");
  u32 v[13];
  depth_stencil_fields(Word(rec, 0), v);
  // Output pointers follow the record in the same order as the arguments of the matching set call.
  for (u32 x : v) out_word(a.u(), x, "GX2GetDepthStencilControlReg");
  GX2::Return(s);
}
void h_SetDepthOnlyControl(BridgeCpuState* s) {
  Args a{s};
  // The remaining ten fields stay zero, so setting depth alone turns the stencil test off as well.
  u32 v[13] = {};
  v[0] = a.b(), v[1] = a.b(), v[2] = a.u();
  reg(DB_DEPTH_CONTROL, depth_stencil_control(v));
  GX2::Return(s);
}
void h_SetPrimitiveRestartIndex(BridgeCpuState* s) {
  Args a{s};
  GX2::SetPrimitiveRestartIndex(a.u());
  GX2::Return(s);
}
void h_GetTargetChannelMasksReg(BridgeCpuState* s) {
  RECORD(1, "GX2GetTargetChannelMasksReg");
  const u32 w = Word(rec, 0);
  for (u32 n = 0; n < 8; ++n) out_word(a.u(), (w >> (4 * n)) & 0xF, "GX2GetTargetChannelMasksReg");
  GX2::Return(s);
}
void h_InitHiStencilInfoRegs(BridgeCpuState* s) {
  Args a{s};
  a.u();
  GX2::Return(s);
}
void h_SetSpecialState(BridgeCpuState* s) {
  Args a{s};
  const u32 id = a.u(), enable = a.u();
  GX2::SetSpecialState(id, enable);
  GX2::Return(s);
}
#undef RECORD
}  // namespace

namespace GX2 {
// Builds the same two words as alpha_test_args, so host and guest calls produce identical packets.
void SetAlphaTest(u32 enable, u32 function, f32 reference) {
  const u32 w[2] = {alpha_test_control(enable, function), FloatBits(reference)};
  set_alpha_test(w);
}
void SetColorControl(u32 logic_op, u32 blend_mask, u32 multi_write, u32 color_buffer_enable) {
  reg(CB_COLOR_CONTROL, color_control(logic_op, blend_mask, multi_write, color_buffer_enable));
}
void SetPolygonControl(u32 front_face, u32 cull_front, u32 cull_back, u32 poly_mode, u32 front_mode, u32 back_mode,
                       u32 offset_front, u32 offset_back, u32 offset_point_line) {
  const u32 v[9] = {front_face, cull_front, cull_back, poly_mode, front_mode, back_mode, offset_front, offset_back,
                    offset_point_line};
  reg(PA_SU_SC_MODE_CNTL, polygon_control(v));
}
void SetPolygonOffset(f32 front_offset, f32 front_scale, f32 back_offset, f32 back_scale, f32 clamp) {
  const u32 w[5] = {FloatBits(front_scale * 16.0f), FloatBits(front_offset), FloatBits(back_scale * 16.0f),
                    FloatBits(back_offset), FloatBits(clamp)};
  set_polygon_offset(w);
}
void SetRasterizerClipControlEx(u32 rasterizer, u32 depth_clip, u32 half_z) {
  reg(PA_CL_CLIP_CNTL, clip_control(rasterizer, depth_clip, half_z));
}
void SetPrimitiveRestartIndex(u32 index) { reg(VGT_MULTI_PRIM_IB_RESET_INDX, index); }
void SetTargetChannelMasks(const u32 masks[8]) { reg(CB_TARGET_MASK, target_mask(masks)); }
void SetBlendConstantColor(f32 r, f32 g, f32 b, f32 a) {
  const u32 w[4] = {FloatBits(r), FloatBits(g), FloatBits(b), FloatBits(a)};
  set_regs(CB_BLEND_RED, w, 4);
}
void SetPointSize(f32 width, f32 height) { reg(PA_SU_POINT_SIZE, point_size(width, height)); }
void SetPointLimits(f32 minimum, f32 maximum) { reg(PA_SU_POINT_MINMAX, point_limits(minimum, maximum)); }

void SetSpecialState(u32 id, u32 enable) {
  // Id 1 has no effect, id 0 is done with register writes right here, and other ids go to the GPU
  // thread as a private packet.
  if (id == 1) return;
  if (id == 0) {
    // Room for two single-register packets of 3 words. Switching off writes fixed defaults and
    // does not bring back a clip control the game had set earlier.
    CmdReserve(6);
    WriteContextReg(PA_CL_VTE_CNTL, enable ? 0x300u : 0x43Fu);
    WriteContextReg(PA_CL_CLIP_CNTL, enable ? 0x490000u : clip_control(1, 1, 0));
    return;
  }
  CmdReserve(3);
  WritePacket(LattePM4Opcodes::HLE_SPECIAL_STATE, {id, enable});
}

void RegisterRenderStateExports() {
  // The sequence length comes from the table, so added rows are registered without a change here.
  // The list below holds the exports that do not fit the init, load and set pattern; two of its
  // names share one handler.
  register_record_states(std::make_integer_sequence<u32, std::size(kRecordStates)>{});
  const struct {
    const char* name;
    void (*handler)(BridgeCpuState*);
  } exports[] = {
      {"GX2SetCullOnlyControl", h_SetCullOnlyControl},
      {"GX2SetRasterizerClipControl", h_SetRasterizerClipControl},
      {"GX2SetRasterizerClipControlHalfZ", h_SetRasterizerClipControlHalfZ},
      {"GX2SetRasterizerClipControlEx", h_SetRasterizerClipControlHalfZ},
      {"GX2GetScissorReg", h_GetScissorReg},
      {"GX2GetDepthStencilControlReg", h_GetDepthStencilControlReg},
      {"GX2SetDepthOnlyControl", h_SetDepthOnlyControl},
      {"GX2SetPrimitiveRestartIndex", h_SetPrimitiveRestartIndex},
      {"GX2GetTargetChannelMasksReg", h_GetTargetChannelMasksReg},
      {"GX2InitHiStencilInfoRegs", h_InitHiStencilInfoRegs},
      {"GX2SetSpecialState", h_SetSpecialState},
  };
  for (const auto& e : exports) osLib_addHandler("gx2", e.name, e.handler);
}
}  // namespace GX2
