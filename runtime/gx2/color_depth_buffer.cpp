/*
 * Packs guest colour and depth buffer records into GPU register words and binds them through
 * context register writes. The Init handlers compute size words, and for colour also the info and
 * view words, and store them in the record's regs. The Set handlers later send those stored words,
 * so a record has to be initialised before it is bound; addresses and the depth info and view
 * words are instead derived at bind time. A record that cannot be obtained is skipped, and the
 * guest still receives 0.
 */
#include "gx2/color_depth_buffer.h"

#include "bridge/trampolines.h"
#include "gx2/command_buffer.h"
#include "gx2/packet_writer.h"
#include "gx2/pm4.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "host/lib_support.h"

namespace {
using GX2::Args;

u32 number_type(u32 format) {
  switch (format & 0xF00) {
    case 0x100: return 4;
    case 0x200: return 1;
    case 0x300: return 5;
    case 0x400: return 6;
    case 0x800: return 7;
    default: return 0;
  }
}

// Formats whose channel data comes straight from the shader's output register.
bool source_format_flag(u32 hw) {
  return hw <= 4 || (hw >= 6 && hw <= 12) || hw == 16 || (hw >= 21 && hw <= 27) || hw == 32 ||
         (hw >= 36 && hw <= 38) || hw == 44 || (hw >= 49 && hw <= 53);
}

// The first slice occupies bits 0 to 10 and the last slice, not the count, starts at bit 13. First
// 2 and count 3 give last slice 4 and the word 0x8002.
u32 view_word(u32 first, u32 count) { return (first & 0x7FF) | ((first + count - 1) & 0x7FF) << 13; }

u32 depth_info_word(const GX2Surface& s) {
  u32 f;
  // Compares the full 12-bit format, and an unlisted one gets code 0. Format 0x80E with tile mode
  // 4 gives 6 | 4 << 15 = 0x20006.
  switch (s.format.value() & 0xFFF) {
    case 0x005: f = 1; break;
    case 0x011: f = 3; break;
    case 0x80E: f = 6; break;
    case 0x811: f = 5; break;
    case 0x81C: f = 7; break;
    default: f = 0; break;
  }
  return f | (s.tileMode.value() & 0xF) << 15;
}

// Image address of a colour buffer's view level.
u32 color_address(const GX2::GX2ColorBuffer& b) {
  const u32 mip = b.viewMip.value();
  const GX2Surface& s = b.surface;
  u32 address = mip == 0 ? s.imagePtr.value() : s.mipPtr.value();
  // Level 1 starts at mipPtr itself, and level 2 adds mipOffset[1]. The clamp keeps the index
  // inside the offset table for larger levels.
  if (mip > 1) address += s.mipOffset[std::min<u32>(mip, GX2::MAX_SURFACE_LEVELS - 1) - 1].value();
  const u32 tm = s.tileMode.value();
  // The swizzle is applied only in tile modes 4 to 15 and to levels below the number in bits 16 to
  // 23. With swizzle 0x000D0300, levels 0 to 12 have their address XORed with 0x0300.
  if (tm >= 4 && tm <= 15 && mip < ((s.swizzle.value() >> 16) & 0xFF)) address ^= s.swizzle.value() & 0xFFFF;
  return address;
}

void h_InitColorBufferRegs(BridgeCpuState* s) {
  Args a{s};
  lib_bridge::log_formatted(3, "GX2InitColorBufferRegs(0x{:08x})", s->gpr[3]);
  if (auto* b = static_cast<GX2::GX2ColorBuffer*>(a.record(sizeof(GX2::GX2ColorBuffer), "GX2InitColorBufferRegs")))
    GX2::InitColorBufferRegs(*b);
  GX2::ReturnValue(s, 0);
}

void h_InitDepthBufferRegs(BridgeCpuState* s) {
  Args a{s};
  lib_bridge::log_formatted(3, "GX2InitDepthBufferRegs(0x{:08x})", s->gpr[3]);
  if (auto* b = static_cast<GX2::GX2DepthBuffer*>(a.record(sizeof(GX2::GX2DepthBuffer), "GX2InitDepthBufferRegs")))
    GX2::InitDepthBufferRegs(*b);
  GX2::ReturnValue(s, 0);
}

void h_SetColorBuffer(BridgeCpuState* s) {
  Args a{s};
  auto* b = static_cast<GX2::GX2ColorBuffer*>(a.record(sizeof(GX2::GX2ColorBuffer), "GX2SetColorBuffer"));
  const u32 n = a.u();
  lib_bridge::log_formatted(3, "GX2SetColorBuffer(0x{:08x}, {})", s->gpr[3], n);
  if (!b) return GX2::ReturnValue(s, 0);
  GX2::CmdReserve(20);
  // Each register group has one slot per target: index 2 writes 0x12, 0x1A, 0x22 and 0x2A. The
  // view word regs[2] goes out before the info word regs[1], so the write order differs from the
  // array order.
  GX2::WriteContextReg(0x10 + n, color_address(*b));
  GX2::WriteContextReg(0x18 + n, b->regs[0].value());
  GX2::WriteContextReg(0x20 + n, b->regs[2].value());
  GX2::WriteContextReg(0x28 + n, b->regs[1].value());
  GX2::ReturnValue(s, 0);
}

void h_SetDepthBuffer(BridgeCpuState* s) {
  Args a{s};
  auto* b = static_cast<GX2::GX2DepthBuffer*>(a.record(sizeof(GX2::GX2DepthBuffer), "GX2SetDepthBuffer"));
  lib_bridge::log_formatted(3, "GX2SetDepthBuffer(0x{:08x})", s->gpr[3]);
  if (!b) return GX2::ReturnValue(s, 0);
  const GX2Surface& sf = b->surface;
  lib_bridge::log_formatted(3, "DepthBuffer tileMode {:01x} PhysAddr {:08x} fmt {:04x} res {}x{}", sf.tileMode.value(),
                            sf.imagePtr.value(), sf.format.value(), sf.width.value(), sf.height.value());
  // A non-zero level is only logged; binding continues with the base image address.
  if (b->viewMip.value() != 0)
    lib_bridge::log_formatted(0, "GX2SetDepthBuffer: Unsupported non-zero mip ({}) Pointer: {:08x} Base: {:08x}",
                              b->viewMip.value(), sf.imagePtr.value() >> 8, 0);
  GX2::CmdReserve(20);
  GX2::WriteContextReg(0x0, b->regs[0].value());
  // Fills three consecutive registers from 0x3: zero, the info word and the address in units of
  // 256 bytes, so 0x10002300 is sent as 0x100023.
  GX2::WriteContextRegs(0x3, {0, depth_info_word(sf), sf.imagePtr.value() >> 8});
  GX2::WriteContextReg(0x1, view_word(b->firstViewSlice.value(), b->viewSliceCount.value()));
  GX2::ReturnValue(s, 0);
}

void h_MarkScanBufferCopied(BridgeCpuState* s) {
  Args a{s};
  // Any other argument sends no packet but still returns 0.
  if (a.u() == 1) {
    GX2::CmdReserve(10);
    GX2::WritePacket(LattePM4Opcodes::HLE_COPY_COLORBUFFER_TO_SCANBUFFER,
                     {0xE8200000u, 1920, 1080, 1920, 4, 0, 0, 0x1A, 1});
  }
  GX2::ReturnValue(s, 0);
}
}  // namespace

namespace GX2 {
u32 SurfaceSizeWord(u32 pitch, u32 height) {
  // Bits 0 to 9 hold pitch / 8 - 1 and bits 10 to 29 hold pitch * height / 64 - 1. For 1280 by 720
  // these are 159 and 14399, giving 0xE0FC9F. The product is formed in 64 bits so that it cannot
  // overflow before the division.
  return ((pitch / 8 - 1) & 0x3FF) | ((static_cast<u32>(static_cast<u64>(pitch) * height / 64) - 1) & 0xFFFFF) << 10;
}

// Format 0x1A with tile mode 4 and no aa gives 0x68 for the format, 0x400 for the tile mode, bit
// 20 for its kind and bit 27 for its source format: 0x08100468.
u32 ColorBufferInfoWord(u32 format, u32 tile_mode, u32 aa) {
  const u32 hw = format & 0x3F;
  const bool integer = (format & 0x100) != 0;
  const bool special = format == 0x11 || format == 0x811 || format == 0x81C;
  const u32 kind = format & 0xF00;
  u32 v = hw << 2 | (tile_mode & 0xF) << 8 | number_type(format) << 12;
  if (hw == 0x0C || hw == 0x1B) v |= 2u << 16;
  if (aa) v |= 1u << 19;
  // Bits 20 and 22 exclude each other: the special formats and those with bit 0x100 get bit 22.
  // Other formats of kind 0x800 get neither.
  if ((kind == 0 || kind == 0x200 || kind == 0x400) && !special) v |= 1u << 20;
  if (integer || special) v |= 1u << 22;
  if (format & 0x800) v |= 1u << 25;
  if (!integer && source_format_flag(hw)) v |= 1u << 27;
  return v;
}

void InitColorBufferRegs(GX2ColorBuffer& b) {
  const GX2Surface& s = b.surface;
  LatteTiling_SurfaceInfo info{};
  // Computed for the viewed level, so pitch, height and tile mode are those of that level and the
  // tile mode may differ from the surface's own.
  LatteTiling_ComputeSurfaceLevelInfo(s.format & 0xFF, s.width, s.height, s.depth, s.dim, s.tileMode, s.aa & 0xFF,
                                      b.viewMip, info, false, false);
  b.regs[0] = SurfaceSizeWord(info.pitch, info.height);
  b.regs[1] = ColorBufferInfoWord(s.format, info.tileMode, s.aa);
  b.regs[2] = s.tileMode.value() == TM_LINEAR_SPECIAL ? 0u : view_word(b.firstViewSlice, b.viewSliceCount);
  b.regs[3] = 0u;
}

void InitDepthBufferRegs(GX2DepthBuffer& b) {
  const LatteTiling_SurfaceInfo info = SurfaceLevelInfo(b.surface, b.viewMip);
  // Only the size word is stored; the other regs keep whatever the guest's record held.
  b.regs[0] = SurfaceSizeWord(info.pitch, info.height);
}

void RegisterColorDepthBufferExports() {
  osLib_addHandler("gx2", "GX2InitColorBufferRegs", h_InitColorBufferRegs);
  osLib_addHandler("gx2", "GX2InitDepthBufferRegs", h_InitDepthBufferRegs);
  osLib_addHandler("gx2", "GX2SetColorBuffer", h_SetColorBuffer);
  osLib_addHandler("gx2", "GX2SetDepthBuffer", h_SetDepthBuffer);
  osLib_addHandler("gx2", "GX2MarkScanBufferCopied", h_MarkScanBufferCopied);
}
}  // namespace GX2
