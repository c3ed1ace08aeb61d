/*
 * Defines the gx2 library module and binds its export names to handlers. RegisterExports hooks up
 * a few fixed answers itself and leaves the rest to the registration functions of the other GX2
 * parts, including RegisterSurfaceExports below. The surface handlers read guest argument
 * registers, hand the surface record to a GX2 function and put its result in the return register.
 * No data is kept between calls; the one object is the static module that GetCOSModule hands out.
 */
#include "gx2/module.h"

#include "bridge/cos_module.h"
#include "bridge/trampolines.h"
#include "core/log.h"
#include "gx2/arguments.h"
#include "gx2/clear.h"
#include "gx2/color_depth_buffer.h"
#include "gx2/command_buffer.h"
#include "gx2/context_state.h"
#include "gx2/display_list.h"
#include "gx2/draws.h"
#include "gx2/events.h"
#include "gx2/gx2r.h"
#include "gx2/init.h"
#include "gx2/query.h"
#include "gx2/render_state.h"
#include "gx2/scan_buffers.h"
#include "gx2/shader_setup.h"
#include "gx2/shaders.h"
#include "gx2/surface_copy.h"
#include "gx2/surface_size.h"
#include "gx2/textures.h"
#include "host/lib_support.h"

namespace {
// The value is a template argument because a handler receives nothing but the CPU state. Each
// distinct constant becomes a function of its own, and exports with the same answer share one.
template <u32 value>
void handler_constant(BridgeCpuState* s) {
  lib_bridge::set_return(s, value);
  lib_bridge::return_to_lr(s);
}

// Answers 0 without reading the guest's arguments, so nothing is written through any pointer among
// them.
void handler_AllocateTilingApertureEx(BridgeCpuState* s) {
  ks::log::warn("GX2AllocateTilingApertureEx is not supported");
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}

// Takes n by reference so that the position moves past the surface. A handler must call this
// before it reads the level or value, or the two arguments would be mixed up.
GX2Surface* surface_arg(BridgeCpuState* s, int& n) { return static_cast<GX2Surface*>(lib_bridge::read_arg_ptr(s, n)); }

void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}

// Surface handlers answer 0 for a null record instead of reading guest address 0.
void handler_GetSurfaceMipPitch(BridgeCpuState* s) {
  int n = 0;
  GX2Surface* surface = surface_arg(s, n);
  const u32 level = lib_bridge::read_arg_u32(s, n);
  ret(s, surface ? GX2::GetSurfaceMipPitch(*surface, level) : 0);
}
// The argument is the format value itself and not a record, so there is no null case to handle.
void handler_GetSurfaceFormatBits(BridgeCpuState* s) { ret(s, GX2::GetSurfaceFormatBits(s->gpr[3])); }
void handler_GetSurfaceMipSliceSize(BridgeCpuState* s) {
  int n = 0;
  GX2Surface* surface = surface_arg(s, n);
  const u32 level = lib_bridge::read_arg_u32(s, n);
  ret(s, surface ? GX2::GetSurfaceMipSliceSize(*surface, level) : 0);
}
void handler_GetSurfaceSwizzleOffset(BridgeCpuState* s) {
  int n = 0;
  GX2Surface* surface = surface_arg(s, n);
  const u32 level = lib_bridge::read_arg_u32(s, n);
  ret(s, surface ? GX2::GetSurfaceSwizzleOffset(*surface, level) : 0);
}
void handler_GetSurfaceSwizzle(BridgeCpuState* s) {
  int n = 0;
  GX2Surface* surface = surface_arg(s, n);
  ret(s, surface ? GX2::GetSurfaceSwizzle(*surface) : 0);
}
void handler_SurfaceIsCompressed(BridgeCpuState* s) { ret(s, GX2::SurfaceIsCompressed(s->gpr[3]) ? 1 : 0); }
// Gives the same size and alignment for every buffer and never reads r3. The two output pointers,
// r4 and r5, are checked separately, so the guest may ask for just one of them.
void handler_CalcAuxInfo(BridgeCpuState* s) {
  if (s->gpr[4]) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[4]), GX2::AUX_BUFFER_SIZE);
  if (s->gpr[5]) ks::mem::store_be<u32>(ks::mem::host_ptr(s->gpr[5]), GX2::AUX_BUFFER_ALIGNMENT);
  lib_bridge::return_to_lr(s);
}
void handler_CalcSurfaceSizeAndAlignment(BridgeCpuState* s) {
  int n = 0;
  // A non-zero result shows up only in the log, because this export sets no return value. A null
  // surface is skipped without a message.
  if (GX2Surface* surface = surface_arg(s, n))
    if (GX2::CalcSurfaceSizeAndAlignment(*surface)) lib_bridge::log_typed(0, GX2::UNINITIALIZED_SURFACE_MESSAGE);
  lib_bridge::return_to_lr(s);
}
void handler_CheckSurfaceUseVsFormat(BridgeCpuState* s) {
  lib_bridge::log_typed(0, "GX2CheckSurfaceUseVsFormat - stub");
  ret(s, 1);
}
void handler_SetSurfaceSwizzle(BridgeCpuState* s) {
  int n = 0;
  GX2Surface* surface = surface_arg(s, n);
  const u32 value = lib_bridge::read_arg_u32(s, n);
  // The value is read even for a null surface, but then nothing is changed.
  if (surface) GX2::SetSurfaceSwizzle(*surface, value);
  lib_bridge::return_to_lr(s);
}

// Left unnamed because the static object declared along with it is the sole instance.
class : public COSModule {
 public:
  std::string_view GetName() override { return "gx2"; }
  // The views point at string literals, so they stay valid after the vector has been returned.
  std::vector<std::string_view> GetDependencies() override { return {"avm", "coreinit", "tcl"}; }
  void RegisterExports() override {
    osLib_addHandler("gx2", "GX2WaitForFreeScanBuffer", handler_constant<0>);
    osLib_addHandler("gx2", "GX2TempGetGPUVersion", handler_constant<2>);
    osLib_addHandler("gx2", "GX2GetSystemTVScanMode", handler_constant<7>);
    osLib_addHandler("gx2", "GX2GetSystemTVAspectRatio", handler_constant<1>);
    GX2::RegisterScanBufferExports();
    GX2::RegisterFrameControlExports();
    osLib_addHandler("gx2", "GX2AllocateTilingApertureEx", handler_AllocateTilingApertureEx);
    // Nothing has to be released, since the allocate handler above hands out no aperture.
    osLib_addHandler("gx2", "GX2FreeTilingAperture", handler_constant<0>);
    GX2::RegisterSemaphoreExport();
    GX2::RegisterShaderBindingExports();
    GX2::RegisterColorDepthBufferExports();
    GX2::RegisterContextStateExports();
    GX2::RegisterCommandBufferExports();
    GX2::RegisterDisplayListExports();
    GX2::RegisterSurfaceExports();
    GX2::RegisterTextureSamplerExports();
    GX2::RegisterRenderStateExports();
    GX2::RegisterShaderExports();
    GX2::RegisterEventExports();
    GX2::RegisterDrawExports();
    GX2::RegisterStreamOutExports();
    // Besides binding names this call resets MainCoreId to 0, so it belongs before the guest can
    // reach GX2Init.
    GX2::RegisterInitExports();
    GX2::RegisterClearExports();
    GX2::RegisterCopyExports();
    GX2::RegisterGX2RExports();
    GX2::RegisterQueryExports();
  }
  // Entry notices need no work here because start-up is done by GX2::Init.
  void NotifyEntry(u32, u32) override {}
} s_COSGX2Module;
}  // namespace

namespace GX2 {
// The module has static storage: callers get a borrowed pointer, the same one on each call, and
// must not delete it.
COSModule* GetCOSModule() { return &s_COSGX2Module; }

void RegisterSurfaceExports() {
  osLib_addHandler("gx2", "GX2GetSurfaceMipPitch", handler_GetSurfaceMipPitch);
  osLib_addHandler("gx2", "GX2GetSurfaceFormatBits", handler_GetSurfaceFormatBits);
  osLib_addHandler("gx2", "GX2GetSurfaceMipSliceSize", handler_GetSurfaceMipSliceSize);
  osLib_addHandler("gx2", "GX2GetSurfaceSwizzleOffset", handler_GetSurfaceSwizzleOffset);
  osLib_addHandler("gx2", "GX2GetSurfaceSwizzle", handler_GetSurfaceSwizzle);
  osLib_addHandler("gx2", "GX2SurfaceIsCompressed", handler_SurfaceIsCompressed);
  // Depth and colour queries share one handler, as both report the same fixed size and alignment.
  osLib_addHandler("gx2", "GX2CalcDepthBufferHiZInfo", handler_CalcAuxInfo);
  osLib_addHandler("gx2", "GX2CalcColorBufferAuxInfo", handler_CalcAuxInfo);
  osLib_addHandler("gx2", "GX2CalcSurfaceSizeAndAlignment", handler_CalcSurfaceSizeAndAlignment);
  osLib_addHandler("gx2", "GX2CheckSurfaceUseVsFormat", handler_CheckSurfaceUseVsFormat);
  osLib_addHandler("gx2", "GX2SetSurfaceSwizzle", handler_SetSurfaceSwizzle);
}
}  // namespace GX2
