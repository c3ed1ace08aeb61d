/*
 * Runs libdrm's radeon surface code with no device by defining the drm functions it calls, so the
 * linker binds them here. compute describes one surface, lets the library lay it out, and copies
 * the per-level results into a Surface whose ok flag stays false on failure.
 */
#include "gx2/drm_oracle.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <radeon_drm.h>
#include <radeon_surface.h>
#include <xf86drm.h>
}

namespace {
constexpr uint32_t kRv770DeviceId = 0x9440;
// Tiling word: bits 1-3 log2 pipes, bits 4-5 banks (0 = 4), bits 6-7 group size (0 = 256).
constexpr uint32_t kTilingConfig = 1u << 1;
// Static storage, which is why drmFreeVersion releases nothing. libdrm consults the minor version
// before it allows 2D tiling on this family.
drmVersion g_version{2, 43, 0, 6, const_cast<char*>("radeon"), 0, const_cast<char*>(""), 0,
                     const_cast<char*>("")};
}  // namespace

// The kernel entry points libdrm_radeon's surface code calls, answered here.
extern "C" int drmCommandWriteRead(int, unsigned long, void* data, unsigned long) {
  auto* info = static_cast<drm_radeon_info*>(data);
  // The request carries the address of the caller's 32-bit result as a 64-bit integer.
  auto* out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(info->value));
  switch (info->request) {
    case RADEON_INFO_DEVICE_ID: *out = kRv770DeviceId; return 0;
    case RADEON_INFO_TILING_CONFIG: *out = kTilingConfig; return 0;
    default: return -EINVAL;
  }
}
extern "C" drmVersionPtr drmGetVersion(int) { return &g_version; }
extern "C" void drmFreeVersion(drmVersionPtr) {}

namespace oracle {
Surface compute(uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t type,
                uint32_t bytesPerElement, uint32_t block, uint32_t mode, uint32_t lastLevel) {
  Surface result;
  // The descriptor -1 is never used, as the functions above ignore it.
  radeon_surface_manager* manager = radeon_surface_manager_new(-1);
  if (!manager) return result;
  radeon_surface s;
  std::memset(&s, 0, sizeof s);
  s.npix_x = width;
  s.npix_y = height;
  s.npix_z = depth;
  s.blk_w = block;
  s.blk_h = block;
  s.blk_d = 1;
  s.array_size = arraySize;
  s.last_level = lastLevel;
  s.bpe = bytesPerElement;
  s.nsamples = 1;
  s.flags = RADEON_SURF_SET(type, TYPE) | RADEON_SURF_SET(mode, MODE);
  const int r = radeon_surface_init(manager, &s);
  // Freed before the result is tested, so both paths release it; s is a local struct and stays
  // readable.
  radeon_surface_manager_free(manager);
  if (r != 0) return result;
  result.ok = true;
  result.size = s.bo_size;
  result.alignment = s.bo_alignment;
  // lastLevel is an index, not a count: 0 still copies one level.
  for (uint32_t i = 0; i <= lastLevel; ++i) {
    const radeon_surface_level& l = s.level[i];
    result.levels.push_back({l.offset, l.slice_size, l.nblk_x, l.nblk_y, l.nblk_z, l.mode});
  }
  return result;
}
}  // namespace oracle
