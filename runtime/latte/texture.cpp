/*
 * Keeps the list of live textures, the index from guest addresses to slice records, and the stamps
 * that order updates. A texture takes a slot and applies the graphic pack rules in its
 * constructor. BuildRecords then works out the guest range of each slice and mip, and
 * RegisterRecords enters those ranges in the index. Because the index points into the texture's
 * record array, UnregisterRecords has to run before that array is rebuilt or freed.
 */
#include "latte/texture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gx2/surface_layout.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/texture_aliasing.h"
#include "latte/texture_rules.h"
#include "latte/texture_view.h"

// ApplyTextureRules walks this list in order when a texture is constructed, so packs added later
// do not affect existing textures.
std::vector<ks::graphic_packs::GraphicPack2*> ks::graphic_packs::loaded_packs;

namespace {
struct TextureState {
  std::vector<LatteTexture*> slots;
  std::vector<u64> freeSlots;
  std::array<std::vector<LatteAddressIndexEntry>, LATTE_ADDRESS_BUCKETS> buckets;
  // Starts at 1 because BuildRecords gives new records stamp 0, which makes them older than
  // anything that has been stamped.
  u64 nextStamp = 1;
};
// Built on first use, so it exists whenever the first texture or stamp asks for it, whatever the
// order of static initialisation.
TextureState& state() {
  static TextureState s;
  return s;
}

// The most recently freed slot is reused first; the list grows only when no slot is free.
u64 take_slot(LatteTexture* t) {
  TextureState& s = state();
  if (!s.freeSlots.empty()) {
    const u64 i = s.freeSlots.back();
    s.freeSlots.pop_back();
    s.slots[i] = t;
    return i;
  }
  s.slots.push_back(t);
  return s.slots.size() - 1;
}

// Freeing the last slot shortens the list, while any other slot is set to null and offered again.
// With slots A, B, C, freeing B leaves a null in slot 1; freeing C then drops slot 2, and slot 1
// stays reusable.
void free_slot(u64 i) {
  TextureState& s = state();
  if (i >= s.slots.size()) return;
  if (i + 1 == s.slots.size()) {
    s.slots.pop_back();
    // Indices beyond the shortened list can no longer be handed out.
    std::erase_if(s.freeSlots, [&](u64 f) { return f >= s.slots.size(); });
    return;
  }
  s.slots[i] = nullptr;
  s.freeSlots.push_back(i);
}

bool holds(const std::vector<u32>& list, u32 v) { return std::find(list.begin(), list.end(), v) != list.end(); }
}  // namespace

u64 LatteTexture_NextUpdateStamp() { return state().nextStamp++; }

const std::vector<LatteTexture*>& LatteTexCache_TextureSlots() { return state().slots; }

const std::vector<LatteAddressIndexEntry>& LatteTexCache_AddressBucket(u32 bucket) {
  return state().buckets[bucket % LATTE_ADDRESS_BUCKETS];
}

// The order of steps matters: the rules match on the format, size, tile mode and address set above
// them, and the mip limit below needs the size the rules may have overridden. A depth of 0 is
// stored as 1.
LatteTexture::LatteTexture(u32 dim_, u32 physAddress_, u32 physMipAddress_, u32 format_, u32 width_, u32 height_,
                           u32 depth_, u32 pitch_, u32 mipLevels_, u32 swizzle_, u32 tileMode_, bool isDepth_) {
  slotIndex = take_slot(this);
  dim = dim_;
  physAddress = physAddress_;
  physMipAddress = physMipAddress_;
  format = format_;
  width = static_cast<s32>(width_);
  height = static_cast<s32>(height_);
  depth = static_cast<s32>(std::max<u32>(depth_, 1));
  pitch = pitch_;
  mipLevels = mipLevels_;
  swizzle = swizzle_;
  tileMode = tileMode_;
  isDepth = isDepth_;
  hasStencil = isDepth_ && (format == 0x011 || format == 0x811 || format == 0x81C);
  lastLoadStamp = LatteTexture_NextUpdateStamp();
  lastGpuWriteStamp = LatteTexture_NextUpdateStamp();
  ApplyTextureRules();
  // The depth test reads the raw argument, so both 0 and 1 count as a single slice.
  readbackOnWrite = tileMode == 1 || (mipLevels == 1 && depth_ < 2 && height < 9 && width == 1 && tileMode == 2 &&
                                      format == 0x80E && !isDepth);
  const s64 w = sizeOverridden ? effectiveWidth : width;
  const s64 h = sizeOverridden ? effectiveHeight : height;
  const s64 d = sizeOverridden ? effectiveDepth : depth;
  mipCountLimit = 1;
  // Finds the smallest n for which each side is below 2^n, which is the length of a full mip
  // chain. For 256x64, 256 is not below 2^8 but is below 2^9, so the limit is 9. Depth counts only
  // for dim 2, whose slices shrink with the mips.
  for (u32 n = 1; n <= 20; ++n)
    if (w < (s64(1) << n) && h < (s64(1) << n) && (dim != 2 || d < (s64(1) << n))) {
      mipCountLimit = n;
      break;
    }
}

// Clearing the lists drops pointers and deletes no views or aliases. Index entries, overlaps and
// aliases that point here are not unlinked by this destructor, so that must be done before it
// runs.
LatteTexture::~LatteTexture() {
  free_slot(slotIndex);
  views.clear();
  aliases.clear();
}

// A rule applies when all its conditions match; an empty list or a -1 matches anything. Rules do
// not stop at the first match, so a later one wins.
void LatteTexture::ApplyTextureRules() {
  for (const ks::graphic_packs::GraphicPack2* pack : ks::graphic_packs::loaded_packs) {
    if (!pack) continue;
    for (const ks::graphic_packs::TextureRule& r : pack->textureRules) {
      if (!r.formats.empty() && !holds(r.formats, format)) continue;
      if (!r.formatsexcluded.empty() && holds(r.formatsexcluded, format)) continue;
      if (!r.tilemodes.empty() && !holds(r.tilemodes, tileMode)) continue;
      if (!r.tilemodesexcluded.empty() && holds(r.tilemodesexcluded, tileMode)) continue;
      if (r.width != -1 && r.width != width) continue;
      if (r.height != -1 && r.height != height) continue;
      if (r.depth != -1 && r.depth != depth) continue;
      const bool inMem1 = physAddress >= 0xF4000000 && physAddress < 0xF6000000;
      // A value of 1 demands an address in that range, 2 demands one outside it, and other values
      // do not filter.
      if ((r.inmem1 == 1 && !inMem1) || (r.inmem1 == 2 && inMem1)) continue;
      // Each matching rule starts again from the guest size, so size overrides of two rules do not
      // add up. Format, LOD and anisotropy overrides stay until a later rule replaces them.
      effectiveWidth = width;
      effectiveHeight = height;
      effectiveDepth = depth;
      if (r.overwritewidth != -1) effectiveWidth = r.overwritewidth, sizeOverridden = 1;
      if (r.overwriteheight != -1) effectiveHeight = r.overwriteheight, sizeOverridden = 1;
      if (r.overwritedepth != -1) effectiveDepth = r.overwritedepth, sizeOverridden = 1;
      if (r.overwriteformat != -1) formatOverridden = 1, overrideFormat = static_cast<u32>(r.overwriteformat);
      if (r.overwritelodbias != -1) lodBias = static_cast<s16>(r.overwritelodbias), hasLodBias = 1;
      if (r.overwriterelativelodbias != -1)
        relativeLodBias = static_cast<s16>(r.overwriterelativelodbias), hasRelativeLodBias = 1;
      if (r.overwriteanisotropy != -1) anisotropy = static_cast<s8>(r.overwriteanisotropy);
    }
  }
}

s32 LatteTexture::SliceCountOfMip(s32 mip) const {
  // A 3D texture of depth 8 has 8 >> 2 = 2 slices at mip 2, and never fewer than 1. The shift is
  // capped because shifting a 32-bit value by 32 or more is undefined.
  return dim == 2 ? std::max(1, depth >> std::min(mip, 31)) : depth;
}

void LatteTexture::BuildRecords() {
  // Every level gets room for the full depth, so Record can index by slice + mip * depth. The
  // records a 3D level does not use keep an empty address range, which the index skips.
  sliceMipRecords.assign(size_t(mipLevels) * size_t(depth), LatteSliceMipRecord{});
  for (s32 m = 0; m < static_cast<s32>(mipLevels); ++m) {
    LatteTiling_SurfaceInfo info;
    LatteTiling_ComputeSurfaceLevelInfo(format, width, height, depth, dim, tileMode, 0, m, info, false, false);
    for (s32 s = 0; s < depth; ++s) {
      LatteSliceMipRecord& r = *Record(s, m);
      r.texture = this;
      r.slice = s;
      r.mip = m;
      if (s >= SliceCountOfMip(m)) continue;  // 3D levels hold fewer slices
      u32 address = 0, sliceSize = 0, subSlice = 0;
      LatteTiling_LevelSliceAddress(physAddress, physMipAddress, format, width, height, depth, dim, tileMode,
                                    swizzle, 0, m, s, address, sliceSize, subSlice);
      r.addrStart = address;
      r.addrEnd = address + sliceSize;
      r.subSliceIndex = subSlice;
      r.levelTileMode = info.tileMode;
      // Level 0 keeps the pitch the guest gave; smaller levels use the computed one.
      r.levelPitch = m == 0 ? pitch : info.pitch;
      ComputeTexelAddressRange(s, m, r.texelAddrMin, r.texelAddrMax);
    }
  }
}

void LatteTexture::RegisterRecords() {
  TextureState& st = state();
  for (LatteSliceMipRecord& r : sliceMipRecords) {
    // Empty records (slices a 3D level does not have) and ranges past 4 GiB are not indexed.
    if (r.addrEnd <= r.addrStart) continue;
    const u32 first = r.addrStart >> LATTE_ADDRESS_BUCKET_SHIFT;
    const u32 last = (r.addrEnd - 1) >> LATTE_ADDRESS_BUCKET_SHIFT;
    // A range is listed in each 2 MiB bucket it touches. From 0x101FF000 to 0x10201000 that is
    // buckets 128 and 129, so a search may meet the same record twice.
    for (u32 b = first; b <= last; ++b) st.buckets[b].push_back({r.addrStart, r.addrEnd, &r});
  }
}

// The buckets are found again from the records' addresses, so these must still be the ones that
// were registered.
void LatteTexture::UnregisterRecords() {
  TextureState& st = state();
  for (LatteSliceMipRecord& r : sliceMipRecords) {
    if (r.addrEnd <= r.addrStart) continue;  // slices a 3D level does not have, or wrapped ranges
    const u32 first = r.addrStart >> LATTE_ADDRESS_BUCKET_SHIFT;
    const u32 last = (r.addrEnd - 1) >> LATTE_ADDRESS_BUCKET_SHIFT;
    for (u32 b = first; b <= last && b < LATTE_ADDRESS_BUCKETS; ++b)
      std::erase_if(st.buckets[b], [&](const LatteAddressIndexEntry& e) { return e.record->texture == this; });
  }
}

void LatteTexture::MarkWrittenByGPU(s32 slice, s32 mip, u64 stamp) {
  if (baseView) baseView->MarkSliceMipUpdated(slice, mip, stamp);
  LatteTexture_SetUpdatedOnGPU(this);
}

// Only the first call while the flag is clear does any work. The hash stored then describes guest
// memory at that moment, and thoroughHash is set first so that it is in force when the hash is
// computed.
void LatteTexture_SetUpdatedOnGPU(LatteTexture* t) {
  if (t->updatedOnGPU) return;
  t->updatedOnGPU = 1;
  t->thoroughHash = 1;
  t->storedHash = t->ComputeDataHash();
}

void LatteTexture::MarkUsed() {
  lastUseTimeMs = static_cast<u32>(g_latte_registers.LatteLastDrawTick);
  lastUseFrame = g_finished_frames.load(std::memory_order_relaxed);
}

// Compares how far each width was scaled, with 5 percent of tolerance. Two textures both doubled
// match; one doubled and one unscaled give a ratio of 2 or 0.5 and do not.
bool LatteTexture::HasSameScale(const LatteTexture& other) const {
  const double ra = double(EffectiveWidth()) / double(width);
  const double rb = double(other.EffectiveWidth()) / double(other.width);
  return std::fabs(1.0 - ra / rb) <= 0.05;
}

void LatteTexture::ScaleToEffectiveSize(s32& x, s32& y, s32 mip) const {
  if (!sizeOverridden) return;
  const s32 m = std::clamp(mip, 0, 31);
  // Multiplying before dividing keeps the fraction: with 1280 overridden to 2560, an x of 100
  // becomes 2560 * 100 / 1280 = 200.
  x = std::max(1, effectiveWidth >> m) * x / std::max(1, width >> m);
  y = std::max(1, effectiveHeight >> m) * y / std::max(1, height >> m);
}
