/*
 * Writes GPU state into the current core's command buffer in two forms: load packets that fetch
 * register values from a guest context record, and direct register writes that set the defaults.
 * Set-up clears the record, has the GPU load it, applies the defaults with shadowing on, then
 * records the same loads as a display list inside the record. Selecting a state later calls that
 * list, or writes the loads afresh when the record holds no list size. One table of ranges drives
 * both, so the list and the direct loads cannot differ.
 */
#include "gx2/context_state.h"

#include <cstring>

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/display_list.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "gx2/render_state.h"
#include "gx2/shader_setup.h"
#include "host/lib_support.h"

namespace {
namespace op = LattePM4Opcodes;
using GX2::Args;
using R = GX2::ContextShadowRange;

// Each pair is a start offset and a count, copied unchanged into the load packet. The 15 pairs
// here make a packet of 3 + 2 * 15 = 33 words.
constexpr R kConfig[] = {{0x300, 6}, {0x900, 72}, {0x980, 72}, {0xA00, 72}, {0x310, 12}, {0x542, 1}, {0x235, 1}, {0x232, 2},
                         {0x23A, 1}, {0x256, 1},  {0x60C, 1},  {0x5C5, 1},  {0x2C8, 1},  {0x363, 1}, {0x404, 2}};
constexpr R kContext[] = {{0x0, 2},    {0x3, 3},    {0xA, 4},    {0x10, 56},  {0x50, 52},  {0x8E, 4},   {0x94, 64},
                          {0x100, 9},  {0x10C, 3},  {0x10F, 96}, {0x185, 10}, {0x191, 39}, {0x1E0, 9},  {0x200, 1},
                          {0x202, 7},  {0xE0, 32},  {0x210, 41}, {0x250, 52}, {0x290, 1},  {0x292, 2},  {0x2A1, 1},
                          {0x2A5, 1},  {0x2A8, 2},  {0x2AC, 3},  {0x2CA, 1},  {0x2CC, 1},  {0x2CE, 1},  {0x300, 9},
                          {0x30C, 1},  {0x312, 1},  {0x316, 2},  {0x343, 2},  {0x349, 3},  {0x34C, 2},  {0x351, 1},
                          {0x37E, 6},  {0x2B4, 3},  {0x2B8, 3},  {0x2BC, 3},  {0x2C0, 3},  {0x2C8, 1},  {0x29B, 1},
                          {0x8C, 1},   {0xD5, 1},   {0x284, 12}};
constexpr R kAlu[] = {{0x0, 2048}};
constexpr R kLoop[] = {{0x0, 96}};
// Pixel uniform blocks (0x250 + 7n) are loaded too, after the other ranges so the packed
// layout of the resource area keeps its earlier entries in place.
constexpr R kResource[] = {{0x0, 112},   {0x380, 112}, {0x460, 112}, {0x7E0, 112}, {0x8B9, 7},
                           {0x8C0, 112}, {0x930, 112}, {0xCB0, 112}, {0xD89, 7},   {0x250, 112}};
constexpr R kSampler[] = {{0x0, 54}, {0x36, 54}, {0x6C, 54}};

// Takes the array by reference, so the length comes from its type and follows the table when a
// range is added.
template <size_t N>
constexpr u32 count_of(const R (&)[N]) {
  return N;
}

// The whole packet is reserved at once, because a flush in the middle would split it between two
// buffers. The header counts only the words after itself: the three sampler ranges take 9 words,
// and the header is given 8.
void EmitLoadPacket(const GX2::ContextShadowArea& a, u32 state) {
  GX2::CmdReserve(3 + 2 * a.count);
  GX2::CmdWriteU32BE(op::type3(a.opcode, 2 + 2 * a.count));
  // With no state the address is 0 for every area, not the bare area offset.
  GX2::CmdWriteU32BE(state ? state + a.area_offset : 0);
  GX2::CmdWriteU32BE(a.flags);
  for (u32 i = 0; i < a.count; ++i) {
    GX2::CmdWriteU32BE(a.ranges[i].offset);
    GX2::CmdWriteU32BE(a.ranges[i].count);
  }
}

void* state_record(u32 state, const char* name) { return GX2::CheckedRecord(state, GX2::CONTEXT_STATE_BYTES, name); }

void h_SetupContextStateEx(BridgeCpuState* s) {
  Args a{s};
  const u32 state = a.u(), profiling = a.u();
  lib_bridge::log_formatted(3, "GX2SetupContextStateEx(0x{:08x})", state);
  void* rec = state_record(state, "GX2SetupContextStateEx");
  if (!rec) return GX2::ReturnValue(s, 0);
  // Clearing comes before the loads are written, so they fetch zeros and not old guest data. It
  // also sets the stored list size to 0, which stands until the list has been recorded.
  std::memset(rec, 0, GX2::CONTEXT_STATE_BYTES);
  GX2::SetWord(rec, GX2::CONTEXT_STATE_PROFILING / 4, profiling & 1);
  GX2::EmitContextLoad(state);
  GX2::EmitContextControlShadow();
  // The defaults must follow the load; in the other order the zeros it fetches would replace them.
  GX2::SetDefaultState();
  // From here to EndDisplayList the packets go into the record instead of the core's command
  // buffer. The 75 ranges give 6 * 3 + 150 = 168 words, and the control packet makes 171, padded
  // to 176 words or 704 bytes. The list has 768 bytes, and words past its end are dropped, so
  // check this sum when adding ranges.
  GX2::BeginDisplayList(state + GX2::CONTEXT_STATE_DISPLAY_LIST, GX2::CONTEXT_STATE_DISPLAY_LIST_BYTES);
  GX2::EmitContextLoad(state);
  GX2::SetWord(rec, GX2::CONTEXT_STATE_DISPLAY_LIST_SIZE / 4, GX2::EndDisplayList());
  GX2::ReturnValue(s, 0);
}

void h_SetContextState(BridgeCpuState* s) {
  Args a{s};
  const u32 state = a.u();
  lib_bridge::log_formatted(3, "GX2SetContextState(0x{:08x})", state);
  // State 0 names no record: shadowing is switched off and nothing is loaded.
  if (state == 0) {
    GX2::EmitContextControlOff();
    return GX2::ReturnValue(s, 0);
  }
  const void* rec = state_record(state, "GX2SetContextState");
  if (!rec) return GX2::ReturnValue(s, 0);
  GX2::EmitContextControlShadow();
  // The size is read back from guest memory, so it is capped at the room the record has for the
  // list. Zero means no list was recorded, and the loads are written directly.
  const u32 size = GX2::Word(rec, GX2::CONTEXT_STATE_DISPLAY_LIST_SIZE / 4);
  if (size)
    GX2::CallDisplayList(state + GX2::CONTEXT_STATE_DISPLAY_LIST, std::min(size, GX2::CONTEXT_STATE_DISPLAY_LIST_BYTES));
  else
    GX2::EmitContextLoad(state);
  GX2::ReturnValue(s, 0);
}

void h_GetContextStateDisplayList(BridgeCpuState* s) {
  Args a{s};
  const u32 state = a.u(), address_out = a.u(), size_out = a.u();
  lib_bridge::log_formatted(3, "GX2GetContextStateDisplayList(0x{:08x}, 0x{:08x}, 0x{:08x})", state, address_out,
                            size_out);
  const void* rec = state_record(state, "GX2GetContextStateDisplayList");
  // The two outputs are checked separately, so a rejected one does not keep the other from being
  // written.
  if (rec) {
    if (void* p = GX2::CheckedRecord(address_out, 4, "GX2GetContextStateDisplayList"))
      GX2::SetWord(p, 0, state + GX2::CONTEXT_STATE_DISPLAY_LIST);
    if (void* p = GX2::CheckedRecord(size_out, 4, "GX2GetContextStateDisplayList"))
      GX2::SetWord(p, 0, GX2::Word(rec, GX2::CONTEXT_STATE_DISPLAY_LIST_SIZE / 4));
  }
  GX2::ReturnValue(s, 0);
}

void h_SetDefaultState(BridgeCpuState* s) {
  lib_bridge::log_formatted(3, "GX2SetDefaultState()");
  GX2::SetDefaultState();
  GX2::ReturnValue(s, 0);
}
}  // namespace

namespace GX2 {
// Area offsets are bytes from the start of the record, and the areas must not overlap. The 2048
// ALU constants at four bytes each fill 0x3C00 up to 0x5C00, exactly where the loop constants
// begin, so that area cannot grow in place.
const ContextShadowArea ContextShadowRanges[6] = {
    {op::LOAD_CONFIG_REG, 0x0000, 0x80000000u, kConfig, count_of(kConfig)},
    {op::LOAD_CONTEXT_REG, 0x2C00, 0, kContext, count_of(kContext)},
    {op::LOAD_ALU_CONST, 0x3C00, 0, kAlu, count_of(kAlu)},
    {op::LOAD_LOOP_CONST, 0x5C00, 0, kLoop, count_of(kLoop)},
    {op::LOAD_RESOURCE, 0x5E00, 0, kResource, count_of(kResource)},
    {op::LOAD_SAMPLER, 0x9500, 0, kSampler, count_of(kSampler)},
};

void EmitContextControlShadow() {
  CmdReserve(3);
  WritePacket(op::CONTEXT_CONTROL, {0x80000077u, 0x80000077u});
}
void EmitContextControlOff() {
  CmdReserve(3);
  WritePacket(op::CONTEXT_CONTROL, {0x80000000u, 0x80000000u});
}

// Each packet reserves its own space, so a flush may fall between two areas but not inside one.
void EmitContextLoad(u32 state) {
  EmitContextControlShadow();
  for (const ContextShadowArea& a : ContextShadowRanges) EmitLoadPacket(a, state);
}

void SetDefaultState() {
  // While a display list is being recorded this reservation cannot flush, so the list itself needs
  // room for the defaults.
  CmdReserve(256);
  SetShaderModeEx(0, 48, 64, 0, 0, 200, 192);
  WriteContextReg(0x206, 0x43F);
  WriteContextReg(0x200, 0x16);
  SetAlphaTest(0, 1, 0.0f);
  SetPolygonControl(0, 0, 0, 0, 2, 2, 0, 0, 0);
  SetPolygonOffset(0, 0, 0, 0, 0);
  SetPrimitiveRestartIndex(0xFFFFFFFF);
  const u32 masks[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
  SetTargetChannelMasks(masks);
  SetBlendConstantColor(0, 0, 0, 0);
  SetPointSize(1.0f, 1.0f);
  SetPointLimits(1.0f, 1.0f);
  SetColorControl(0xCC, 0, 0, 1);
  SetRasterizerClipControlEx(1, 1, 0);
  WriteContextReg(0xB, 0x3F800000);
  for (u32 id = 0; id < 10; ++id) WritePacket(op::HLE_SPECIAL_STATE, {id, 0});
}

void RegisterContextStateExports() {
  osLib_addHandler("gx2", "GX2GetContextStateDisplayList", h_GetContextStateDisplayList);
  osLib_addHandler("gx2", "GX2SetDefaultState", h_SetDefaultState);
  osLib_addHandler("gx2", "GX2SetupContextStateEx", h_SetupContextStateEx);
  osLib_addHandler("gx2", "GX2SetContextState", h_SetContextState);
}
}  // namespace GX2
