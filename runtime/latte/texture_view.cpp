/*
 * Finds or builds the view that answers a surface request. Views are listed in two hash tables,
 * one keyed with the size and one without it, and the lookups return the first matching entry. On
 * a miss, LatteTexture_CreateMapping searches the textures registered at the requested slice
 * addresses and either maps the request onto one, enlarges one, or creates a new texture. Views
 * enter the tables on construction and leave them on destruction, so an entry must not outlive its
 * view. Requests inside a larger texture add an alias entry, which lets the next lookup hit
 * directly.
 */
#include "latte/texture_view.h"

#include <algorithm>
#include <array>

#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "host/lib_support.h"
#include "latte/frame_counter.h"
#include "latte/render_targets.h"
#include "latte/renderer.h"
#include "latte/texture.h"
#include "latte/texture_aliasing.h"
#include "latte/texture_upkeep.h"

namespace {
constexpr u32 kLookupBuckets = 1061;

// A copy of the values a lookup compares, so a search need not follow the view pointer. For an
// alias they describe the view as if its mip and slice were the start of a surface of their own.
struct LookupEntry {
  u32 physAddress, physMipAddress;
  s32 width, height;
  u32 pitch;
  s32 firstMip, numMip, firstSlice, numSlice;
  u32 format, dim;
  u8 isDepth;
  LatteTextureView* view;
};

// Each registration puts the same entry in both tables. Exact-size searches use the first,
// at-least-size searches the second.
struct LookupTables {
  std::array<std::vector<LookupEntry>, kLookupBuckets> size, address;
};
LookupTables& tables() {
  static LookupTables t;
  return t;
}

// Wrapping in the 32-bit sum does no harm, as the lookups compare the full fields afterwards.
// Address 0x1000, 64 x 32, pitch 64 gives 4096 + 448 + 352 + 832 = 5728, which is bucket 423.
u32 size_bucket(u32 physAddress, s32 width, s32 height, u32 pitch) {
  return (physAddress + 7u * u32(width) + 11u * u32(height) + 13u * pitch) % kLookupBuckets;
}
// Leaves the size out so that views of different sizes at one address and pitch share a bucket and
// can be compared there.
u32 address_bucket(u32 physAddress, u32 pitch) { return (physAddress + 13u * pitch) % kLookupBuckets; }

// Keeps each bucket once. The destructor erases all of a view's entries in a bucket in one pass,
// so a second mention would be wasted work.
void remember(std::vector<u32>& list, u32 bucket) {
  if (std::find(list.begin(), list.end(), bucket) == list.end()) list.push_back(bucket);
}

// Largest sizes a request may carry: far above what the console's GPU draws.
constexpr s32 kMaxSide = 16384;
constexpr s32 kMaxSlices = 2048;
constexpr s32 kMaxMips = 16;

// Runs before any address is computed from the request. Depth 0 passes, while counts of mips and
// slices must be at least 1. The mip limit is on the end of the range: mips 14+2 pass, 14+3 do
// not.
bool request_is_sane(u32 format, s32 width, s32 height, s32 depth, u32 tileMode, s32 firstMip, s32 numMip,
                     s32 firstSlice, s32 numSlice) {
  if (tileMode > 16 || LatteTiling_FormatBits[format & 0x3F] == 0) return false;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (depth < 0 || depth > kMaxSlices) return false;
  if (firstMip < 0 || numMip <= 0 || firstMip + numMip > kMaxMips) return false;
  if (firstSlice < 0 || numSlice <= 0 || firstSlice + numSlice > kMaxSlices) return false;
  return true;
}

LatteTextureView* find_or_create_view(LatteTexture* t, s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice,
                                      u32 dim, u32 format) {
  for (LatteTextureView* v : t->views)
    if (v->firstMip == firstMip && v->numMip == numMip && v->firstSlice == firstSlice && v->numSlice == numSlice &&
        v->dim == dim && v->format == format)
      return v;
  return t->CreateView(dim, format, firstMip, numMip, firstSlice, numSlice);
}
}  // namespace

// With registerView false the view appears neither in its texture's list nor in the lookup tables,
// so searches cannot return it. Otherwise it is entered at the texture's own start; further
// positions come through AddLookupAlias.
LatteTextureView::LatteTextureView(LatteTexture* texture, s32 firstMip_, s32 numMip_, s32 firstSlice_,
                                   s32 numSlice_, u32 dim_, u32 format_, bool registerView)
    : baseTexture(texture),
      firstMip(firstMip_),
      numMip(numMip_),
      firstSlice(firstSlice_),
      numSlice(numSlice_),
      format(format_),
      dim(dim_) {
  if (!registerView) return;
  texture->views.push_back(this);
  RegisterAt(0, 0);
}

// The remembered bucket numbers spare a scan of both tables. The texture must still be alive here,
// since its view list and base view pointer are cleaned too. The final loop depends on Release
// taking the front FBO out of fboAttachments.
LatteTextureView::~LatteTextureView() {
  LookupTables& t = tables();
  auto mine = [&](const LookupEntry& e) { return e.view == this; };
  for (u32 b : sizeTableBuckets) std::erase_if(t.size[b], mine);
  for (u32 b : addressTableBuckets) std::erase_if(t.address[b], mine);
  std::erase(baseTexture->views, this);
  if (baseTexture->baseView == this) baseTexture->baseView = nullptr;
  while (!fboAttachments.empty()) LatteCachedFBO::Release(fboAttachments.front());
}

// Enters the view under the surface that starts at the given mip and slice of its texture.
// Position 0, 0 uses the texture's own address, size and pitch; any other takes address and pitch
// from the record of that slice and mip, so the records must have been built.
void LatteTextureView::RegisterAt(s32 mip, s32 slice) {
  const LatteTexture* t = baseTexture;
  LookupEntry e{};
  e.numMip = numMip;
  e.numSlice = numSlice;
  e.format = format;
  e.dim = dim;
  e.isDepth = t->isDepth;
  e.view = this;
  if (mip == 0 && slice == 0) {
    e.physAddress = t->physAddress;
    e.physMipAddress = t->physMipAddress;
    e.width = t->width;
    e.height = t->height;
    e.pitch = t->pitch;
    e.firstMip = firstMip;
    e.firstSlice = firstSlice;
  } else {
    // The entry stores the view's range relative to this position, and a view that began earlier
    // would get a negative start.
    lib_assert(firstMip >= mip && firstSlice >= slice);
    const LatteSliceMipRecord& r = const_cast<LatteTexture*>(t)->Record(slice, mip)[0];
    e.physAddress = r.addrStart;
    e.physMipAddress = t->physMipAddress;
    // Sizes halve per mip and stop at 1: a 256 x 4 texture at mip 3 is entered as 32 x 1. A view
    // with firstMip 3 registered there gets firstMip 0 in the entry.
    e.width = std::max(1, t->width >> mip);
    e.height = std::max(1, t->height >> mip);
    e.pitch = r.levelPitch;
    e.firstMip = firstMip - mip;
    e.firstSlice = firstSlice - slice;
  }
  LookupTables& tb = tables();
  const u32 sb = size_bucket(e.physAddress, e.width, e.height, e.pitch);
  const u32 ab = address_bucket(e.physAddress, e.pitch);
  tb.size[sb].push_back(e);
  tb.address[ab].push_back(e);
  remember(sizeTableBuckets, sb);
  remember(addressTableBuckets, ab);
}

void LatteTextureView::AddLookupAlias(LatteTextureView* view, s32 mip, s32 slice) { view->RegisterAt(mip, slice); }

// The slice and mip are relative to the view: slice 1 of a view with firstSlice 2 stamps record 3.
// A position outside the texture stamps no record, yet the texture's own stamp is set and its
// aliases are still flagged.
void LatteTextureView::MarkSliceMipUpdated(s32 slice, s32 mip, u64 stamp) {
  LatteTexture* t = baseTexture;
  t->lastGpuWriteStamp = stamp;
  const s32 m = mip + firstMip, s = slice + firstSlice;
  if (m >= 0 && m < static_cast<s32>(t->mipLevels) && s >= 0 && s < t->depth) t->Record(s, m)->lastUpdateStamp = stamp;
  for (LatteTextureAlias* a : t->aliases) {
    // This texture can be either side of the relation, so the partner is whichever side it is not.
    LatteTexture* other = a->base == t ? a->sub : a->base;
    other->aliasSyncPending = 1;
  }
}

LatteTextureView* LatteTexCache_FindViewWithDepthFlag(u32 physAddress, s32 width, s32 height, u32 pitch,
                                                      s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice,
                                                      u32 format, u32 dim, bool isDepth) {
  for (const LookupEntry& e : tables().size[size_bucket(physAddress, width, height, pitch)])
    if (e.physAddress == physAddress && e.width == width && e.height == height && e.pitch == pitch &&
        e.firstMip == firstMip && e.numMip == numMip && e.firstSlice == firstSlice && e.numSlice == numSlice &&
        e.format == format && e.dim == dim && e.isDepth == isDepth)
      return e.view;
  return nullptr;
}

// Ignores the depth flag. If a colour and a depth view share all the other values, the one entered
// first is returned.
LatteTextureView* LatteTexCache_FindView(u32 physAddress, s32 width, s32 height, u32 pitch, s32 firstMip,
                                         s32 numMip, s32 firstSlice, s32 numSlice, u32 format, u32 dim) {
  for (const LookupEntry& e : tables().size[size_bucket(physAddress, width, height, pitch)])
    if (e.physAddress == physAddress && e.width == width && e.height == height && e.pitch == pitch &&
        e.firstMip == firstMip && e.numMip == numMip && e.firstSlice == firstSlice && e.numSlice == numSlice &&
        e.format == format && e.dim == dim)
      return e.view;
  return nullptr;
}

// Compares where the view starts but not how many mips or slices it covers, nor its dimension. A
// view of the whole mip chain therefore satisfies a request for its first mip.
LatteTextureView* LatteTexCache_FindTargetView(u32 physAddress, s32 width, s32 height, u32 pitch, s32 firstMip,
                                               s32 firstSlice, u32 format) {
  for (const LookupEntry& e : tables().size[size_bucket(physAddress, width, height, pitch)])
    if (e.physAddress == physAddress && e.width == width && e.height == height && e.pitch == pitch &&
        e.firstMip == firstMip && e.firstSlice == firstSlice && e.format == format)
      return e.view;
  return nullptr;
}

LatteTextureView* LatteTexCache_FindTargetViewWithDepthFlag(u32 physAddress, s32 width, s32 height, u32 pitch,
                                                            s32 firstMip, s32 firstSlice, u32 format, bool isDepth) {
  for (const LookupEntry& e : tables().size[size_bucket(physAddress, width, height, pitch)])
    if (e.physAddress == physAddress && e.width == width && e.height == height && e.pitch == pitch &&
        e.firstMip == firstMip && e.firstSlice == firstSlice && e.format == format && e.isDepth == isDepth)
      return e.view;
  return nullptr;
}

// Returns the first entry that is large enough, in order of registration, not the closest fit.
// Address, pitch and format must still match exactly.
LatteTextureView* LatteTexCache_FindViewAtLeastSize(u32 physAddress, s32 minWidth, s32 minHeight, u32 pitch,
                                                    s32 firstMip, s32 firstSlice, u32 format) {
  for (const LookupEntry& e : tables().address[address_bucket(physAddress, pitch)])
    if (e.physAddress == physAddress && e.pitch == pitch && e.format == format && e.firstMip == firstMip &&
        e.firstSlice == firstSlice && e.width >= minWidth && e.height >= minHeight)
      return e.view;
  return nullptr;
}

// Resolves a single slice and mip. After a failed lookup the mapping is asked not to create, so
// null comes back if no texture is registered at the slice addresses; an unsuitable texture there
// still lets a new one be made. The mapping uses the requested size even when exactSize is false.
LatteTextureView* LatteTexCache_GetSliceView(u32 physAddress, u32 physMipAddress, u32 format, u32 tileMode,
                                             u32 width, u32 height, u32 depth, u32 pitch, u32 swizzle, u32 slice,
                                             u32 mip, bool exactSize) {
  const s32 w = static_cast<s32>(width), h = static_cast<s32>(height);
  const s32 m = static_cast<s32>(mip), s = static_cast<s32>(slice);
  LatteTextureView* v = exactSize ? LatteTexCache_FindTargetView(physAddress, w, h, pitch, m, s, format)
                                  : LatteTexCache_FindViewAtLeastSize(physAddress, w, h, pitch, m, s, format);
  if (v) return v;
  return LatteTexture_CreateMapping(physAddress, physMipAddress, w, h, static_cast<s32>(depth), pitch, tileMode,
                                    swizzle, m, 1, s, 1, format, depth < 2 ? LATTE_DIM_2D : LATTE_DIM_2D_ARRAY,
                                    LATTE_DIM_2D, false, false);
}

// Steps through matches one call at a time. Start with the cursor at 0: each hit advances it, so
// the next call skips the matches already returned. The unnamed parameters have no effect on the
// search.
LatteTextureView* LatteTexCache_FindBaseViewAt(u32 physAddress, s32, s32, u32 pitch, s32, s32, s32 slice, s32,
                                               s32* cursor) {
  if (slice < 0) return nullptr;
  s32 n = 0;
  for (const LatteAddressIndexEntry& e : LatteTexCache_AddressBucket(physAddress >> LATTE_ADDRESS_BUCKET_SHIFT)) {
    const LatteTexture* t = e.record->texture;
    if (e.start != physAddress || t->physAddress != physAddress || t->pitch != pitch || t->depth <= slice) continue;
    if (n++ == *cursor) {
      ++*cursor;
      return t->baseView;
    }
  }
  return nullptr;
}

// Accepts textures whose own base is at the address, not those that merely have an inner slice
// there. Several records can belong to one texture, hence the duplicate test.
void LatteTexCache_FindTexturesAt(u32 address, std::vector<LatteTexture*>& out) {
  out.clear();
  for (const LatteAddressIndexEntry& e : LatteTexCache_AddressBucket(address >> LATTE_ADDRESS_BUCKET_SHIFT)) {
    LatteTexture* t = e.record->texture;
    if (e.start != address || t->physAddress != address) continue;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
}

void LatteTexCache_NotifyDataChangedAt(u32 address, u32 size) {
  if (size == 0xFFFFFFFF) return;
  std::vector<LatteTexture*> found;
  LatteTexCache_FindTexturesAt(address, found);
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
  // Moving the stamp to another frame reopens the once-per-frame hash check: in frame 500 it
  // becomes 499, so the next unforced check is not skipped. In frame 0 it wraps to the largest
  // value, which differs as well. No hash is computed here.
  for (LatteTexture* t : found) t->lastHashCheckFrame = frame - 1;
}

LatteTextureView* LatteTexCache_CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                                              u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle,
                                              u32 tileMode, bool isDepth) {
  LatteTexture* t = g_renderer->CreateTexture(dim, physAddress, physMipAddress, format, width, height, depth, pitch,
                                              mipLevels, swizzle, tileMode, isDepth);
  if (!t) return nullptr;
  // The records have to exist before they can be registered in the address index, and registration
  // is what lets later mappings find this texture. The base view comes last and covers every mip
  // and slice, with counts read from the texture rather than from the arguments.
  t->BuildRecords();
  t->RegisterRecords();
  t->LoadAllSlices();
  t->MarkUsed();
  LatteTexCache_AddResident(t);
  t->baseView = find_or_create_view(t, 0, static_cast<s32>(t->mipLevels), 0, t->depth, t->dim, t->format);
  return t->baseView;
}

// Gives the same answer with the arguments swapped. Equality is tested first, so 0x00C is
// compatible with itself but with nothing else.
bool LatteTexture_IsFormatViewCompatible(u32 a, u32 b) {
  if (a == b) return true;
  const bool a19 = (a & 0x3F) == 0x19, b19 = (b & 0x3F) == 0x19;
  if (a19 && (b == 0x01A || b == 0x816)) return false;
  if ((a == 0x01A || a == 0x816) && b19) return false;
  if (a == 0x00C || b == 0x00C) return false;
  if ((a == 0x011 || a == 0x80E) && b == 0x219) return false;
  if (a == 0x219 && (b == 0x011 || b == 0x80E)) return false;
  return true;
}

// Looks at the low six bits, so 0x01A and 0x41A agree. For the block formats 0x31 to 0x35 the
// figure is for a whole block, and an unlisted value gives 0.
u32 LatteTexture_FormatBitsPerElement(u32 format) {
  const u32 hw = format & 0x3F;
  if (hw >= 0x01 && hw <= 0x02) return 8;
  if (hw >= 0x05 && hw <= 0x0C) return 16;
  if ((hw >= 0x0D && hw <= 0x11) || hw == 0x13 || hw == 0x16 || (hw >= 0x19 && hw <= 0x1B)) return 32;
  if (hw >= 0x1C && hw <= 0x20) return 64;
  if (hw == 0x22 || hw == 0x23) return 128;
  if (hw == 0x27 || hw == 0x28) return 16;
  if (hw >= 0x29 && hw <= 0x2B) return 32;
  if (hw == 0x2F || hw == 0x30) return 96;
  if (hw == 0x31 || hw == 0x34) return 64;
  if (hw == 0x32 || hw == 0x33 || hw == 0x35) return 128;
  return 0;
}

// The argument order matters: the texture's format comes first and the requested one second. Two
// different block formats are rejected even at equal size, as 0x32 and 0x33 are with 128 bits
// each.
bool LatteTexture_IsSameBpp(u32 a, u32 b) {
  if (a == 0x011 && b == 0x80E) return false;
  if (LatteTexture_IsCompressedFormat(a) && LatteTexture_IsCompressedFormat(b) && (a & 0x3F) != (b & 0x3F)) return false;
  return LatteTexture_FormatBitsPerElement(a) == LatteTexture_FormatBitsPerElement(b);
}

// Also one-directional, with the texture's dimension first. A 3D texture can be viewed as a 2D
// array, but a 2D array cannot be viewed as 3D.
bool LatteTexture_IsDimCompatible(u32 a, u32 b) {
  if (a == b) return true;
  if (a == LATTE_DIM_CUBEMAP) return b == LATTE_DIM_2D || b == LATTE_DIM_2D_ARRAY;
  if (a == LATTE_DIM_2D) return b == LATTE_DIM_2D_ARRAY;
  if (a == LATTE_DIM_2D_ARRAY) return b == LATTE_DIM_2D || b == LATTE_DIM_CUBEMAP;
  if (a == LATTE_DIM_3D) return b == LATTE_DIM_2D_ARRAY;
  return false;
}

// Tests whether a request fits an existing texture. 0 means it fits at the returned mip and slice
// offset, 1 that the surface matches but the texture has too few mips or slices, and 2 that the
// two do not go together. The offsets are to be added to the request's own firstMip and
// firstSlice.
s32 _createMapping(LatteTexture* t, u32 physAddress, s32 width, s32 height, u32 pitch, u32 viewDim, u32 format,
                   bool isDepth, s32 firstMip, s32 numMip, s32 firstSlice, s32 numSlice, s32* mipOut,
                   s32* sliceOut) {
  *mipOut = 0;
  *sliceOut = 0;
  if ((t->formatOverridden && t->format != format) || !LatteTexture_IsFormatViewCompatible(t->format, format)) return 2;
  const s32 mipLevels = static_cast<s32>(t->mipLevels);
  if (t->physAddress == physAddress && t->pitch == pitch) {
    if (bool(t->isDepth) != isDepth || !LatteTexture_IsSameBpp(t->format, format) || t->width != width ||
        t->height != height || !LatteTexture_IsDimCompatible(t->dim, viewDim))
      return 2;
    if (t->format != format) {
      if (isDepth) lib_bridge::log_formatted(0, "_createMapping(): Incompatible depth view format");
      return 2;
    }
    // A texture with one mip asked for mips 0+3 gives 1, which tells the caller that more levels
    // would make it fit.
    return (firstMip + numMip > mipLevels || firstSlice + numSlice > t->depth) ? 1 : 0;
  }
  // From here the request can match only a slice or mip inside the texture. Such a match is
  // limited to one mip level, because the request's pitch and address describe a single level.
  if (numMip >= 2 || t->dim == LATTE_DIM_3D) return 2;
  const u32 tm = t->tileMode;
  if (tm == 7 || tm == 11 || tm == 13 || tm == 15) return 2;
  for (s32 i = 0; i < mipLevels; ++i) {
    // Slice 0 stands for the level's pitch, which skips the walk over all slices of a level that
    // cannot match.
    if (t->Record(0, i)->levelPitch != pitch) continue;
    for (s32 j = 0; j < t->depth; ++j) {
      const LatteSliceMipRecord* r = t->Record(j, i);
      if (r->addrStart != physAddress || r->levelPitch != pitch) continue;
      if (bool(t->isDepth) != isDepth || width != std::max(1, t->width >> i) ||
          height != std::max(1, t->height >> i) || !LatteTexture_IsSameBpp(t->format, format) ||
          !LatteTexture_IsDimCompatible(t->dim, viewDim))
        return 2;
      if (t->format != format) {
        if (t->isDepth) lib_bridge::log_formatted(0, "_createMapping(): Incompatible depth view format");
        return 2;
      }
      *mipOut = i;
      *sliceOut = j;
      // The range is counted from the place found: three slices starting at slice 2 of a texture
      // with depth 4 end at 5, so the result is 1.
      return (mipLevels < firstMip + numMip + i || t->depth < firstSlice + numSlice + j) ? 1 : 0;
    }
  }
  return 2;
}

// Maps a request to a view, reusing a texture where possible. Candidates are tried in the order
// found, and the first that fits or can be enlarged settles the result. Null means an invalid
// request, a failed enlargement or creation, or no candidate while allowCreate is false.
LatteTextureView* LatteTexture_CreateMapping(u32 physAddress, u32 physMipAddress, s32 width, s32 height, s32 depth,
                                             u32 pitch, u32 tileMode, u32 swizzle, s32 firstMip, s32 numMip,
                                             s32 firstSlice, s32 numSlice, u32 format, u32 textureDim, u32 viewDim,
                                             bool isDepth, bool allowCreate) {
  if (format == 0) {
    lib_bridge::log_formatted(0, "LatteTexture_CreateMapping(): Invalid format");
    return nullptr;
  }
  if (!request_is_sane(format, width, height, depth, tileMode, firstMip, numMip, firstSlice, numSlice)) {
    lib_bridge::log_formatted(0,
                              "LatteTexture_CreateMapping(): Unsupported surface at 0x{:08x} ({}x{}x{} format 0x{:04x} "
                              "tile mode {} mips {}+{} slices {}+{})",
                              physAddress, width, height, depth, format, tileMode, firstMip, numMip, firstSlice,
                              numSlice);
    return nullptr;
  }
  std::vector<LatteTexture*> candidates;
  for (s32 s = 0; s < firstSlice + numSlice; ++s) {
    u32 address = 0, sliceSize = 0, subSlice = 0;
    LatteTiling_LevelSliceAddress(physAddress, physMipAddress, format, width, height, depth, textureDim, tileMode,
                                  swizzle, 0, 0, s, address, sliceSize, subSlice);
    const u32 first = address >> LATTE_ADDRESS_BUCKET_SHIFT;
    // Counting at least one byte keeps an empty slice from ending before it starts, and the outer
    // maximum does the same if the end address wraps.
    const u32 last = std::max(first, (address + std::max<u32>(sliceSize, 1) - 1) >> LATTE_ADDRESS_BUCKET_SHIFT);
    for (u32 b = first; b <= last && b < LATTE_ADDRESS_BUCKETS; ++b)
      for (const LatteAddressIndexEntry& e : LatteTexCache_AddressBucket(b))
        if (e.start == address && std::find(candidates.begin(), candidates.end(), e.record->texture) == candidates.end())
          candidates.push_back(e.record->texture);
  }
  bool mayCreate = allowCreate;
  for (LatteTexture* c : candidates) {
    s32 mipOffset = 0, sliceOffset = 0;
    const s32 r = _createMapping(c, physAddress, width, height, pitch, viewDim, format, isDepth, firstMip, numMip,
                                 firstSlice, numSlice, &mipOffset, &sliceOffset);
    // Enlarging works only when the request starts at the texture's own base; a match further
    // inside falls through to the creation of a new texture.
    if (r == 1 && mipOffset == 0 && sliceOffset == 0) {
      // A request for mip 0 alone keeps the existing mip address. Mips and depth take the larger
      // of both sides, so nothing already covered is lost: one mip against mips 0+4 becomes four.
      const u32 newMipAddress = firstMip + numMip > 1 ? physMipAddress : c->physMipAddress;
      const u32 newMips = std::max<u32>(c->mipLevels, static_cast<u32>(firstMip + numMip));
      const u32 newDepth = static_cast<u32>(std::max({c->depth, depth, firstSlice + numSlice}));
      if (!LatteTexture::Recreate(c, newMipAddress, newMips, newDepth)) return nullptr;
      // Recreate replaces the texture, which makes the candidate list stale, so the whole search
      // runs again with the same request.
      return LatteTexture_CreateMapping(physAddress, physMipAddress, width, height, depth, pitch, tileMode, swizzle,
                                        firstMip, numMip, firstSlice, numSlice, format, textureDim, viewDim, isDepth,
                                        true);
    }
    if (r == 0) {
      LatteTextureView* v =
          find_or_create_view(c, firstMip + mipOffset, numMip, firstSlice + sliceOffset, numSlice, viewDim, format);
      // Enters the view under the address and size of the inner surface, so the same request is
      // answered by a table lookup next time.
      if (mipOffset != 0 || sliceOffset != 0) LatteTextureView::AddLookupAlias(v, mipOffset, sliceOffset);
      return v;
    }
    // A texture is registered here but does not suit the request. That permits a new one even if
    // the caller passed allowCreate as false.
    mayCreate = true;
  }
  if (!mayCreate) return nullptr;
  LatteTextureView* base =
      LatteTexCache_CreateTexture(textureDim, physAddress, physMipAddress, format, static_cast<u32>(width),
                                  static_cast<u32>(height), static_cast<u32>(depth), pitch,
                                  static_cast<u32>(firstMip + numMip), swizzle, tileMode, isDepth);
  if (!base) return nullptr;
  LatteTexture* t = base->baseTexture;
  // The order matters: relations are found first, then used to update the new texture, and
  // contained textures are removed last, so they still exist during the update.
  LatteTexture_FindOverlaps(t);
  t->UpdateFromRelations();
  LatteTexture_RemoveContainedTextures(t);
  s32 mipOffset = 0, sliceOffset = 0;
  // The new texture was made from this request's address and pitch, so it is matched as a whole
  // and both offsets stay 0.
  lib_assert(_createMapping(t, physAddress, width, height, pitch, viewDim, format, isDepth, firstMip, numMip,
                            firstSlice, numSlice, &mipOffset, &sliceOffset) == 0);
  return find_or_create_view(t, firstMip + mipOffset, numMip, firstSlice + sliceOffset, numSlice, viewDim, format);
}
