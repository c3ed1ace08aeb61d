/*
 * Links textures that share guest memory and moves newer contents between them.
 * LatteTexture_FindOverlaps looks up each record of a texture in the address index and makes one
 * of two links. An alias joins textures whose slices start at the same place with a matching
 * layout, so pixels can be copied across; an overlap only notes that two ranges intersect. Update
 * stamps decide the rest: UpdateFromRelations copies from aliases with newer stamps, and
 * IsFullySuperseded checks for overlaps with newer stamps. Links are raw pointers in both
 * directions, so both kinds must be removed before either texture is deleted.
 */
#include "latte/texture_aliasing.h"

#include <algorithm>
#include <vector>

#include "host/lib_support.h"
#include "latte/draw_flags.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"

namespace {
// Checks the bounds of the record array, which has the full depth at every level, also for 3D
// textures.
bool has_record(const LatteTexture* t, s32 slice, s32 mip) {
  return mip >= 0 && slice >= 0 && mip < static_cast<s32>(t->mipLevels) && slice < t->depth;
}

// A pair can meet more than once, because a range is listed in each bucket it touches; this keeps
// the link single.
bool overlap_recorded(const LatteSliceMipRecord& r, const LatteSliceMipRecord* other) {
  return std::any_of(r.overlaps.begin(), r.overlaps.end(),
                     [&](const LatteSliceMipOverlap* o) { return o->record == other; });
}

// Names format pairs that must not alias even though their layout matches. Each test is tried both
// ways round, so the order of the arguments does not matter; one of them applies only to renderers
// with apiType 1.
bool alias_excluded(const LatteTexture* a, const LatteTexture* b) {
  auto one_way = [](const LatteTexture* x, const LatteTexture* y) {
    if (x->isDepth && x->format == 0x80E && !y->isDepth && (y->format & 0x3F) == 0x1A) return true;
    if (g_renderer && g_renderer->apiType == 1 && x->format == 0x80E && (y->format & 0x3F) == 0x11) return true;
    return false;
  };
  return one_way(a, b) || one_way(b, a);
}

void create_alias(LatteTexture* a, LatteTexture* b) {
  // The texture at the lower address is the base, and the other is looked for inside it. With
  // equal addresses, a is the base.
  LatteTexture* base = a->physAddress <= b->physAddress ? a : b;
  LatteTexture* sub = base == a ? b : a;
  // FindOverlaps calls this for every matching slice, so the same pair arrives many times.
  for (const LatteTextureAlias* x : base->aliases)
    if (x->base == base && x->sub == sub) return;
  if (alias_excluded(base, sub)) return;
  const LatteSliceMipRecord* subRec = sub->Record(0, 0);
  s32 originMip = -1, originSlice = -1;
  if (base->physAddress == sub->physAddress) {
    originMip = originSlice = 0;
  } else {
    // Searches for the base slice and mip that begins exactly where the sub texture's first slice
    // begins. Without one the two cannot be copied slice by slice, and no alias is made.
    for (s32 m = 0; m < static_cast<s32>(base->mipLevels) && originMip < 0; ++m)
      for (s32 s = 0; s < base->SliceCountOfMip(m); ++s) {
        const LatteSliceMipRecord* r = base->Record(s, m);
        if (r->addrStart == subRec->addrStart && r->subSliceIndex == subRec->subSliceIndex) {
          originMip = m;
          originSlice = s;
          break;
        }
      }
    if (originMip < 0) return;
  }
  // At the base's top level the textures' own tile modes are compared. For a smaller level the
  // modes of the levels themselves count, since a level's mode can differ from its texture's.
  const u32 baseTileMode = originMip == 0 ? base->tileMode : base->Record(0, originMip)->levelTileMode;
  const u32 subTileMode = originMip == 0 ? sub->tileMode : subRec->levelTileMode;
  if (baseTileMode != subTileMode) return;
  if (base->Record(originSlice, originMip)->levelPitch != subRec->levelPitch) return;
  const s32 baseSlices = base->dim == LATTE_DIM_3D ? std::max(1, base->depth >> originMip) : base->depth;
  // The slice count is cut to what the base has left. With a sub depth of 6 and origin slice 4 in
  // a base of depth 8, min(6, 8 - 4) gives 4 slices. The one object goes into both lists, so it
  // must be deleted only once.
  auto* alias = new LatteTextureAlias{base, sub, originSlice, originMip, std::min(sub->depth, baseSlices - originSlice), 1};
  base->aliases.push_back(alias);
  sub->aliases.push_back(alias);
}

// Takes sizes and positions in guest pixels and scales them for the host images. The extent and
// source position follow the source's scale and the destination position follows the
// destination's, so nothing is copied when the two scales differ.
void region_copy(LatteTexture* src, s32 srcSlice, s32 srcMip, LatteTexture* dst, s32 dstSlice, s32 dstMip, s32 srcX,
                 s32 srcY, s32 dstX, s32 dstY, s32 width, s32 height) {
  if (src->isDepth != dst->isDepth) {
    g_renderer->surfaceCopy_copySurfaceViaDrawcall(src, srcMip, srcSlice, dst, dstMip, dstSlice, width, height);
    return;
  }
  src->ScaleToEffectiveSize(width, height, 0);
  src->ScaleToEffectiveSize(srcX, srcY, 0);
  dst->ScaleToEffectiveSize(dstX, dstY, 0);
  if (!src->HasSameScale(*dst)) return;
  g_renderer->CopyTexture(src, srcMip, srcX, srcY, srcSlice, dst, dstMip, dstX, dstY, dstSlice, width, height, 1);
}

void copy_slice_mip(LatteTexture* src, s32 srcSlice, s32 srcMip, LatteTexture* dst, s32 dstSlice, s32 dstMip) {
  // Host images with different override formats are not copied into each other; both must have the
  // same override or none.
  if (src->formatOverridden != dst->formatOverridden) return;
  if (src->formatOverridden && src->overrideFormat != dst->overrideFormat) return;
  // Handles a tall source whose rows are the stacked slices of the destination. A source 64 high
  // and a destination 16 high with depth 4 give 4 bands, and slice k is filled from row 16 * k. If
  // the number of bands differs from the depth, nothing is copied.
  if (srcMip == 0 && dstMip == 0 && (src->tileMode == 1 || src->tileMode == 2) && dst->height < src->height &&
      src->height % dst->height == 0 && (src->tileMode != 2 || src->width == 32) && !LatteTexture_IsCompressedFormat(src->format) &&
      !LatteTexture_IsCompressedFormat(dst->format)) {
    const s32 bands = src->height / dst->height;
    if (bands != dst->depth) return;
    const s32 w = std::min(src->width, dst->width);
    for (s32 k = 0; k < bands; ++k)
      region_copy(src, srcSlice, 0, dst, dstSlice + k, 0, 0, k * dst->height, 0, 0, w, dst->height);
    return;
  }
  s32 dw = dst->width, dh = dst->height;
  // One compressed 4x4 block corresponds to one element of the uncompressed side. The destination
  // size is therefore converted to the source's units: a 64x64 destination counts as 256x256 when
  // the source is compressed, and a 256x256 compressed destination as 64x64 when it is not.
  if (LatteTexture_IsCompressedFormat(src->format) != LatteTexture_IsCompressedFormat(dst->format)) {
    if (LatteTexture_IsCompressedFormat(src->format)) {
      dw *= 4;
      dh *= 4;
    } else {
      dw /= 4;
      dh /= 4;
    }
  }
  // The smaller of the two level sizes is used, and at least 1, so that the copy stays inside both
  // images.
  const s32 w = std::min(std::max(1, dw >> dstMip), std::max(1, src->width >> srcMip));
  const s32 h = std::min(std::max(1, dh >> dstMip), std::max(1, src->height >> srcMip));
  region_copy(src, srcSlice, srcMip, dst, dstSlice, dstMip, 0, 0, 0, 0, w, h);
}
}  // namespace

// Each record is compared with the index entries in the buckets its range touches. Entries of the
// same texture are skipped, so t may already be registered. Others are found only once they are in
// the index.
void LatteTexture_FindOverlaps(LatteTexture* t) {
  for (s32 m = 0; m < static_cast<s32>(t->mipLevels); ++m)
    for (s32 s = 0; s < t->SliceCountOfMip(m); ++s) {
      LatteSliceMipRecord& rec = *t->Record(s, m);
      if (rec.addrEnd <= rec.addrStart) continue;
      const u32 first = rec.addrStart >> LATTE_ADDRESS_BUCKET_SHIFT;
      const u32 last = (rec.addrEnd - 1) >> LATTE_ADDRESS_BUCKET_SHIFT;
      for (u32 b = first; b <= last && b < LATTE_ADDRESS_BUCKETS; ++b) {
        // Creating an alias does not change the index, so the bucket can be walked as is.
        for (const LatteAddressIndexEntry& e : LatteTexCache_AddressBucket(b)) {
          LatteTexture* other = e.record->texture;
          if (other == t || e.start > rec.addrEnd || e.end <= rec.addrStart) continue;
          LatteSliceMipRecord* o = e.record;
          // A different start or sub-slice means the memory is shared without the pixels lining
          // up, so at most an overlap is recorded. The same start becomes an alias only if pitch,
          // tile mode, bits per pixel and format family also agree.
          if (e.start != rec.addrStart || o->subSliceIndex != rec.subSliceIndex) {
            if (rec.addrStart < o->addrEnd && o->addrStart < rec.addrEnd && !overlap_recorded(rec, o)) {
              // Each side gets its own link object that points to the other's record. The record
              // arrays must therefore not be reallocated while overlaps exist.
              rec.overlaps.push_back(new LatteSliceMipOverlap{other, o});
              o->overlaps.push_back(new LatteSliceMipOverlap{t, &rec});
            }
          } else if (rec.levelPitch == o->levelPitch && rec.levelTileMode == o->levelTileMode &&
                     LatteTexture_IsSameBpp(t->format, other->format) &&
                     LatteTexture_IsFormatViewCompatible(t->format, other->format)) {
            create_alias(t, other);
          }
        }
      }
    }
}

// Removes the links from both sides. The partner record loses all its links to t at once, so a
// later record of t that overlapped the same partner finds nothing left there, which is fine. The
// partner textures must still be alive.
void LatteTexture_RemoveOverlaps(LatteTexture* t) {
  for (LatteSliceMipRecord& rec : t->sliceMipRecords) {
    for (LatteSliceMipOverlap* o : rec.overlaps) {
      auto& theirs = o->record->overlaps;
      for (auto it = theirs.begin(); it != theirs.end();) {
        if ((*it)->texture == t) {
          delete *it;
          it = theirs.erase(it);
        } else {
          ++it;
        }
      }
      delete o;
    }
    rec.overlaps.clear();
  }
}

void LatteTexture_RemoveAliases(LatteTexture* t) {
  // The list is moved out first, so the loop does not depend on t's own list. Each alias leaves
  // the other texture's list before it is deleted, because both lists hold the same object.
  std::vector<LatteTextureAlias*> list = std::move(t->aliases);
  t->aliases.clear();
  for (LatteTextureAlias* a : list) {
    LatteTexture* other = a->base == t ? a->sub : a->base;
    std::erase(other->aliases, a);
    delete a;
  }
}

// Compares each aliased slice with its partner and copies it here if the partner's stamp is
// higher. Only direct aliases are looked at; their own aliases are not brought up to date first.
void LatteTexture::UpdateFromRelations() {
  const std::vector<LatteTextureAlias*> list = aliases;
  for (LatteTextureAlias* a : list) {
    LatteTexture* other = a->base == this ? a->sub : a->base;
    for (s32 i = 0; i < a->mipCount; ++i) {
      // In a 3D base the number of shared slices halves with each level: 8 slices at the first
      // become 4 at the next.
      const s32 slices = a->base->dim == LATTE_DIM_3D ? std::max(1, a->sliceCount >> i) : a->sliceCount;
      for (s32 j = 0; j < slices; ++j) {
        if (!has_record(a->base, a->slice + j, a->mip + i) || !has_record(a->sub, j, i)) continue;
        const bool thisIsBase = a->base == this;
        // The alias stores positions relative to the base, so slice j of the sub texture is slice
        // a->slice + j of the base. Which of the two is ours depends on the side this texture is
        // on.
        const s32 mySlice = thisIsBase ? a->slice + j : j, myMip = thisIsBase ? a->mip + i : i;
        const s32 otherSlice = thisIsBase ? j : a->slice + j, otherMip = thisIsBase ? i : a->mip + i;
        LatteSliceMipRecord* mine = Record(mySlice, myMip);
        LatteSliceMipRecord* theirs = other->Record(otherSlice, otherMip);
        if (mine->lastUpdateStamp >= theirs->lastUpdateStamp) continue;
        copy_slice_mip(other, otherSlice, otherMip, this, mySlice, myMip);
        // The partner's stamp is taken over instead of drawing a new one. Both sides are then
        // equal, and the next check in either direction copies nothing.
        mine->lastUpdateStamp = theirs->lastUpdateStamp;
        // Contents rendered by the GPU exist only in the textures until read back, so the mark has
        // to travel with the pixels.
        if (other->updatedOnGPU) LatteTexture_SetUpdatedOnGPU(this);
      }
    }
  }
}

// Copies whole levels, all slices in one call, and is used when a texture is replaced. Textures of
// different scale are logged and left alone, since the copy does not resize.
void texture_copyData(LatteTexture* src, LatteTexture* dst, s32 mipCount, s32 sliceCount) {
  if (!src->HasSameScale(*dst)) {
    lib_bridge::log_formatted(0, "texture_copyData(): Effective size mismatch (due to texture rule)");
    auto line = [](const char* label, const LatteTexture* t) {
      lib_bridge::log_formatted(0, "{} origResolution {:04}x{:04} effectiveResolution {:04}x{:04} fmt {:04x} mipIndex {}",
                                label, std::max(1, t->width), std::max(1, t->height),
                                std::max(1, t->sizeOverridden ? t->effectiveWidth : t->width),
                                std::max(1, t->sizeOverridden ? t->effectiveHeight : t->height), t->format, 0);
    };
    line("Destination:", dst);
    line("Source:     ", src);
    return;
  }
  s32 w = src->width, h = src->height;
  dst->ScaleToEffectiveSize(w, h, 0);
  for (s32 i = 0; i < mipCount; ++i) {
    // Stops at the first level either texture lacks, so a replacement with fewer mips receives
    // just those it has.
    if (!has_record(src, 0, i) || !has_record(dst, 0, i)) break;
    g_renderer->CopyTexture(src, i, 0, 0, 0, dst, i, 0, 0, 0, std::max(1, w >> i), std::max(1, h >> i),
                            static_cast<u32>(sliceCount));
    const s32 slices = dst->dim == LATTE_DIM_3D ? std::max(1, sliceCount >> i) : sliceCount;
    for (s32 j = 0; j < slices; ++j)
      if (has_record(dst, j, i) && has_record(src, j, i))
        dst->Record(j, i)->lastUpdateStamp = src->Record(j, i)->lastUpdateStamp;
  }
}

// The order of the steps matters. The new texture is made and filled while the old one still
// exists; the old one is deleted before FindOverlaps, so the two are not linked to each other; and
// contained textures are removed last, after their newer contents have been pulled in. On success
// the caller's pointer to old is no longer valid.
LatteTexture* LatteTexture::Recreate(LatteTexture* old, u32 newPhysMipAddress, u32 newMipLevels, u32 newDepth) {
  u32 dim = old->dim;
  // More than one slice needs an array type, so a 2D texture grown to a depth of 6 becomes a 2D
  // array. Other types keep theirs.
  if (newDepth > 1) {
    if (dim == LATTE_DIM_2D) dim = LATTE_DIM_2D_ARRAY;
    if (dim == LATTE_DIM_1D) dim = LATTE_DIM_1D_ARRAY;
  }
  LatteTextureView* v =
      LatteTexCache_CreateTexture(dim, old->physAddress, newPhysMipAddress, old->format, old->width, old->height,
                                  newDepth, old->pitch, newMipLevels, old->swizzle, old->tileMode, old->isDepth);
  if (!v) return nullptr;
  LatteTexture* t = v->baseTexture;
  lib_assert(!(newMipLevels > 1 && newPhysMipAddress == 0 && t->mipLevels < 2));
  // Pixels are carried over only if the GPU wrote them; otherwise guest memory is still their
  // source.
  if (old->updatedOnGPU) {
    texture_copyData(old, t, static_cast<s32>(old->mipLevels), old->depth);
    LatteTexture_SetUpdatedOnGPU(t);
  }
  LatteTexture_Delete(old);
  LatteTexture_FindOverlaps(t);
  t->UpdateFromRelations();
  LatteTexture_RemoveContainedTextures(t);
  return t;
}

// Deletes aliased textures that t can serve completely, with all their mips and slices, as shown
// by a zero result from _createMapping. Deleting one changes t's alias list, so the walk starts
// again, and the examined list keeps the others from being tested twice. Its pointers are only
// compared and never followed.
void LatteTexture_RemoveContainedTextures(LatteTexture* t) {
  std::vector<LatteTexture*> examined;
  for (bool again = true; again;) {
    again = false;
    for (LatteTextureAlias* a : t->aliases) {
      LatteTexture* x = a->base == t ? a->sub : a->base;
      if (std::find(examined.begin(), examined.end(), x) != examined.end()) continue;
      examined.push_back(x);
      s32 mip = 0, slice = 0;
      if (_createMapping(t, x->physAddress, x->width, x->height, x->pitch, x->dim, x->format, x->isDepth, 0,
                         static_cast<s32>(x->mipLevels), 0, x->depth, &mip, &slice) == 0) {
        LatteTexture_Delete(x);
        ks::gpu::texture_created = true;
        again = true;  // the alias list changed under the walk
        break;
      }
    }
  }
}

// True when every slice of the first three levels has at least one overlapping record with a newer
// stamp. Smaller levels are not checked, and aliases do not count. A single slice without a newer
// overlap gives false, so a texture that overlaps nothing is kept; one without levels gives true.
bool LatteTexture::IsFullySuperseded() const {
  if (mipLevels == 0) return true;
  for (s32 m = 0; m < std::min<s32>(3, static_cast<s32>(mipLevels)); ++m)
    for (s32 s = 0; s < SliceCountOfMip(m); ++s) {
      const LatteSliceMipRecord& r = sliceMipRecords[size_t(s) + size_t(m) * depth];
      const bool newer = std::any_of(r.overlaps.begin(), r.overlaps.end(), [&](const LatteSliceMipOverlap* o) {
        return o->record->lastUpdateStamp > r.lastUpdateStamp;
      });
      if (!newer) return false;
    }
  return true;
}
