/*
 * Packs texture and sampler settings into GPU register words and sends them to the command buffer.
 * The Init handlers only edit a record in guest memory, while the Set handlers read such a record,
 * or plain arguments for border colours, and write a packet. A record therefore has to be
 * initialised before it is set, and later edits reach the GPU only through another Set call. When
 * the record lookup yields null, the handler skips its work and still returns 0.
 */
#include "gx2/textures.h"

#include <cmath>

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"

namespace {
using GX2::Args;
using GX2::SetWord;
using GX2::Word;

// Start of each shader stage's range. Texture values count words, seven per unit (0x460 is 160 *
// 7); sampler values count units of three words; border values are register numbers, four per
// unit.
constexpr u32 kTexturePixel = 0x0, kTextureVertex = 0x460, kTextureGeometry = 0x930;
constexpr u32 kSamplerPixel = 0, kSamplerVertex = 18, kSamplerGeometry = 36;
constexpr u32 kBorderPixel = 0x2900, kBorderVertex = 0x2980, kBorderGeometry = 0x2A00;
constexpr u32 kSamplerBytes = 12;

void h_InitTextureRegs(BridgeCpuState* s) {
  Args a{s};
  if (auto* t = static_cast<GX2::GX2Texture*>(a.record(sizeof(GX2::GX2Texture), "GX2InitTextureRegs")))
    GX2::InitTextureRegs(*t);
  GX2::ReturnValue(s, 0);
}

template <u32 base>
void h_SetTexture(BridgeCpuState* s) {
  Args a{s};
  const auto* t = static_cast<const GX2::GX2Texture*>(a.record(sizeof(GX2::GX2Texture), "GX2SetTexture"));
  const u32 unit = a.u();
  if (t) GX2::SetTextureResource(*t, unit, base);
  GX2::ReturnValue(s, 0);
}

void* sampler(Args& a, const char* name) { return a.record(kSamplerBytes, name); }
// Replaces one bit field and keeps the rest of the word. Excess bits of value are cut off: 5
// written to the two bits at shift 15 stores 1. The width must stay below 32 for the shift to be
// defined.
void set_bits(void* r, u32 word, u32 shift, u32 width, u32 value) {
  const u32 mask = ((1u << width) - 1) << shift;
  SetWord(r, word, (Word(r, word) & ~mask) | ((value << shift) & mask));
}

// Overwrites all three words, so it must come before the handlers that adjust single fields. One
// clamp value serves the three axes and one filter value both directions: clamp 2 and filter 1
// give 0x02029292 in word 0. Word 1 starts with minimum LOD 0, the largest maximum (1023) and no
// bias.
void h_InitSampler(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSampler");
  // Declarators are evaluated left to right, which keeps the reads in argument order; the same
  // calls inside one function call's argument list would have no fixed order.
  const u32 clamp = a.u(), filter = a.u();
  if (r) {
    SetWord(r, 0, clamp | clamp << 3 | clamp << 6 | filter << 9 | filter << 12 | 0x2028000u);
    SetWord(r, 1, 0x000FFC00u);
    SetWord(r, 2, 0x80000000u);
  }
  GX2::ReturnValue(s, 0);
}

u32 xy_filter(u32 f) { return f == 0 ? 4 : (f == 1 ? 5 : 0); }
void h_InitSamplerXYFilter(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerXYFilter");
  const u32 mag = a.u(), min = a.u(), aniso = a.u();
  if (r) {
    // Both filter fields and the ratio are cleared first, because the new values are only ORed in.
    // With a ratio, filters 0 and 1 become 4 and 5: mag 1, min 1 and ratio 2 add 0x105A00. With
    // ratio 0 they are stored unchanged.
    u32 w = Word(r, 0) & ~(0x3Fu << 9) & ~(7u << 19);
    if (aniso == 0)
      w |= mag << 9 | min << 12;
    else
      w |= aniso << 19 | xy_filter(mag) << 9 | xy_filter(min) << 12;
    SetWord(r, 0, w);
  }
  GX2::ReturnValue(s, 0);
}

void h_InitSamplerZMFilter(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerZMFilter");
  const u32 z = a.u(), mip = a.u();
  if (r) {
    set_bits(r, 0, 15, 2, z);
    set_bits(r, 0, 17, 2, mip);
  }
  GX2::ReturnValue(s, 0);
}

// Converts to steps of 1/64, rounding down: 1.5 becomes 96. Clamping before the cast matters,
// since casting a NaN or an out-of-range float to an integer is undefined.
s32 lod_units(f32 v, s32 lo, s32 hi) {
  const f32 x = std::floor(v * 64.0f);
  if (!(x >= static_cast<f32>(lo))) return lo;  // NaN too
  if (x > static_cast<f32>(hi)) return hi;
  return static_cast<s32>(x);
}
void h_InitSamplerLOD(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerLOD");
  const f32 lo = a.fl(), hi = a.fl(), bias = a.fl();
  if (r) {
    // Minimum and maximum take ten bits each, so a maximum of 16.0 (1024 steps) is stored as 1023.
    // The bias is a 12-bit two's complement value: -0.5 is -32 steps and is stored as 0xFE0.
    const u32 w = static_cast<u32>(lod_units(std::max(lo, 0.0f), 0, 1023)) |
                  static_cast<u32>(lod_units(std::min(hi, 16.0f), 0, 1023)) << 10 |
                  (static_cast<u32>(lod_units(bias, -2048, 2047)) & 0xFFF) << 20;
    SetWord(r, 1, w);
  }
  GX2::ReturnValue(s, 0);
}

void h_InitSamplerClamping(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerClamping");
  const u32 x = a.u(), y = a.u(), z = a.u();
  if (r) {
    set_bits(r, 0, 0, 3, x);
    set_bits(r, 0, 3, 3, y);
    set_bits(r, 0, 6, 3, z);
  }
  GX2::ReturnValue(s, 0);
}

void h_InitSamplerBorderType(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerBorderType");
  const u32 type = a.u();
  if (r) set_bits(r, 0, 22, 2, type);
  GX2::ReturnValue(s, 0);
}

void h_InitSamplerDepthCompare(BridgeCpuState* s) {
  Args a{s};
  void* r = sampler(a, "GX2InitSamplerDepthCompare");
  const u32 function = a.u();
  if (r) set_bits(r, 0, 26, 3, function);
  GX2::ReturnValue(s, 0);
}

template <u32 base>
void h_SetSampler(BridgeCpuState* s) {
  Args a{s};
  const void* r = sampler(a, "GX2SetSampler");
  const u32 unit = a.u();
  if (r) {
    // One header, the offset and the three sampler words. Vertex unit 2 gets offset 3 * (18 + 2) =
    // 60.
    GX2::CmdReserve(5);
    GX2::WritePacket(LattePM4Opcodes::SET_SAMPLER, {3 * (base + unit), Word(r, 0), Word(r, 1), Word(r, 2)});
  }
  GX2::ReturnValue(s, 0);
}

template <u32 base>
void h_SetSamplerBorderColor(BridgeCpuState* s) {
  Args a{s};
  const u32 unit = a.u();
  const f32 r = a.fl(), g = a.fl(), b = a.fl(), al = a.fl();
  GX2::CmdReserve(6);
  // The register offset is relative to 0x2000: pixel unit 2 gives 0x2900 + 8 - 0x2000 = 0x908.
  GX2::WriteConfigRegs(base + 4 * unit - 0x2000,
                       {GX2::FloatBits(r), GX2::FloatBits(g), GX2::FloatBits(b), GX2::FloatBits(al)});
  GX2::ReturnValue(s, 0);
}
}  // namespace

namespace GX2 {
void InitTextureRegs(GX2Texture& t) {
  GX2Surface& s = t.surface;
  // Zero counts are written back to the record as 1. The fields below store a value minus one, so
  // a height of 0 would otherwise wrap to 0x1FFF and describe 8192 rows.
  for (betype<u32>* f : {&t.viewMipCount, &t.viewSliceCount, &s.height, &s.depth, &s.numLevels})
    if (f->value() == 0) *f = 1u;
  const u32 format = s.format.value(), fmt = format & 0x3F, dim = s.dim.value();
  const bool bc = fmt >= 49 && fmt <= 53;
  // The pitch of block-compressed formats counts 4 x 4 blocks, while the register wants texels in
  // groups of eight, minus one: 64 blocks are 256 texels and give 31.
  const u32 p = s.pitch.value() * (bc ? 4 : 1);
  const u32 width = s.width.value() & 0xFFFF;
  const u32 w0 = (dim & 7) | (s.tileMode.value() & 0xF) << 3 | ((s.use.value() & 4) ? 1u << 7 : 0u) |
                 (p ? ((p / 8 - 1) & 0x7FF) : 0x7FFu) << 8 | (width ? ((width - 1) & 0x1FFF) : 0x1FFFu) << 19;
  const u32 depth = s.depth.value();
  u32 depth_field = 0;
  // For dim 3 the depth is counted in sixes, so 12 gives 1. The other listed dims store depth
  // minus one, and the rest leave the field 0.
  if (dim == 3)
    depth_field = depth / 6 - 1;
  else if (dim == 2 || dim == 4 || dim == 5 || dim == 7)
    depth_field = depth - 1;
  const u32 w1 = ((s.height.value() - 1) & 0x1FFF) | (depth_field & 0x1FFF) << 13 | fmt << 26;
  const u32 sel = t.compSel.value();
  const u32 number = (format & 0x800) ? 2u : ((format & 0x100) ? 1u : 0u);
  // The selector bytes go in from the top down: compSel 0x00010203 puts 0, 1, 2 and 3 into the
  // three-bit fields at bits 16, 19, 22 and 25.
  const u32 w4 = ((format & 0x200) ? 0x55u : 0u) | number << 8 | ((format >> 10) & 1) << 11 | 1u << 15 |
                 ((sel >> 24) & 7) << 16 | ((sel >> 16) & 7) << 19 | ((sel >> 8) & 7) << 22 | (sel & 7) << 25 |
                 (t.firstViewMip.value() & 0xF) << 28;
  const u32 first_slice = t.firstViewSlice.value();
  u32 w5 = ((t.firstViewMip.value() + t.viewMipCount.value() - 1) & 0xF) | (first_slice & 0x1FFF) << 4 |
           ((first_slice + t.viewSliceCount.value() - 1) & 0x1FFF) << 17 |
           (dim == 3 && (depth < 6 || depth > 11) ? 1u << 30 : 0u);
  const u32 aa = s.aa.value();
  // For these values the low four bits carry aa in place of the last mip level.
  if (aa >= 1 && aa <= 3) w5 = (w5 & ~0xFu) | aa;
  t.regs[0] = w0;
  t.regs[1] = w1;
  t.regs[2] = w4;
  // Only five of the seven resource words are kept here; SetTextureResource inserts the two
  // addresses between regs[1] and regs[2].
  t.regs[3] = w5;
  t.regs[4] = 0x800000F0u;
}

void SetTextureResource(const GX2Texture& t, u32 unit, u32 stage_base) {
  CmdReserve(9);
  const GX2Surface& s = t.surface;
  u32 base = s.imagePtr.value();
  // Without a mip pointer the base address is used, copied before any swizzle is applied to it.
  u32 mip = s.mipPtr.value() ? s.mipPtr.value() : base;
  const u32 tm = s.tileMode.value();
  if (tm >= 4 && tm <= 15) {
    // Only macro-tiled modes are swizzled. The count in bits 16 to 23 decides how far it reaches:
    // 0x00020300 XORs 0x300 into both addresses, 0x00010300 only into the base.
    const u32 m = (s.swizzle.value() >> 16) & 0xFF, sw = s.swizzle.value() & 0xFFFF;
    if (m > 0) base ^= sw;
    if (m > 1) mip ^= sw;
  }
  // Addresses are sent in units of 256 bytes, so their low eight bits are dropped. The eight
  // payload words and the header make up the nine reserved above.
  WritePacket(LattePM4Opcodes::SET_RESOURCE, {stage_base + 7 * unit, t.regs[0].value(), t.regs[1].value(), base >> 8,
                                              mip >> 8, t.regs[2].value(), t.regs[3].value(), t.regs[4].value()});
}

void RegisterTextureSamplerExports() {
  osLib_addHandler("gx2", "GX2InitTextureRegs", h_InitTextureRegs);
  osLib_addHandler("gx2", "GX2SetPixelTexture", h_SetTexture<kTexturePixel>);
  osLib_addHandler("gx2", "GX2SetVertexTexture", h_SetTexture<kTextureVertex>);
  osLib_addHandler("gx2", "GX2SetGeometryTexture", h_SetTexture<kTextureGeometry>);
  // Compute shares the vertex range here and for samplers, so binding a compute unit replaces the
  // vertex binding of the same number.
  osLib_addHandler("gx2", "GX2SetComputeTexture", h_SetTexture<kTextureVertex>);
  osLib_addHandler("gx2", "GX2InitSampler", h_InitSampler);
  osLib_addHandler("gx2", "GX2InitSamplerXYFilter", h_InitSamplerXYFilter);
  osLib_addHandler("gx2", "GX2InitSamplerZMFilter", h_InitSamplerZMFilter);
  osLib_addHandler("gx2", "GX2InitSamplerLOD", h_InitSamplerLOD);
  osLib_addHandler("gx2", "GX2InitSamplerClamping", h_InitSamplerClamping);
  osLib_addHandler("gx2", "GX2InitSamplerBorderType", h_InitSamplerBorderType);
  osLib_addHandler("gx2", "GX2InitSamplerDepthCompare", h_InitSamplerDepthCompare);
  osLib_addHandler("gx2", "GX2SetPixelSampler", h_SetSampler<kSamplerPixel>);
  osLib_addHandler("gx2", "GX2SetVertexSampler", h_SetSampler<kSamplerVertex>);
  osLib_addHandler("gx2", "GX2SetGeometrySampler", h_SetSampler<kSamplerGeometry>);
  osLib_addHandler("gx2", "GX2SetComputeSampler", h_SetSampler<kSamplerVertex>);
  osLib_addHandler("gx2", "GX2SetPixelSamplerBorderColor", h_SetSamplerBorderColor<kBorderPixel>);
  osLib_addHandler("gx2", "GX2SetVertexSamplerBorderColor", h_SetSamplerBorderColor<kBorderVertex>);
  osLib_addHandler("gx2", "GX2SetGeometrySamplerBorderColor", h_SetSamplerBorderColor<kBorderGeometry>);
}
}  // namespace GX2
