/*
 * Turns file bytes into RGBA8 pixels in separate stages: reading the file whole, expanding Yaz0,
 * splitting a SARC archive into named members, and decoding a BFLIM image. The stages share no
 * state and do not call one another, so the caller chains them and passes each result on. Decoding
 * asks the Latte tiling code for the surface layout, fetches elements by address, and unpacks them
 * as plain texels or 4x4 compressed blocks.
 */
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "latte/bc_decoders.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "ui/menu_art.h"

namespace ks::menu_art {
namespace {
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u16 be16(const u8* p) { return u16(p[0] << 8 | p[1]); }
// SARC archives exist in both byte orders, so the order is an argument: the bytes 00 00 01 00 give
// 256 as big endian and 65536 as little endian. Four bytes must be readable at `p`.
u32 rd32(const u8* p, bool be) { return be ? be32(p) : u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0]; }
u16 rd16(const u8* p, bool be) { return be ? be16(p) : u16(p[1] << 8 | p[0]); }

// Ties a file's format id to the surface format the tiling code needs and to the way its elements
// are unpacked. Kinds from 4 up must stay the block-compressed ones, since decode_bflim tests
// `kind >= 4` to tell blocks from texels.
struct Format {
  u8 id;
  u32 surface;
  int kind;  // 0 L, 1 A, 2 LA, 3 RGBA, 4 BC1, 5 BC3, 6 BC4 as L, 7 BC4 as A, 8 BC5
};
constexpr Format kFormats[] = {{0, 0x01, 0},  {1, 0x01, 1},  {3, 0x07, 2},  {9, 0x1A, 3},
                               {20, 0x1A, 3}, {12, 0x31, 4}, {21, 0x31, 4}, {14, 0x33, 5},
                               {23, 0x33, 5}, {15, 0x34, 6}, {16, 0x34, 7}, {17, 0x35, 8}};

// Rounds to the nearest step, so 0.5 becomes 128. The range is clamped before the cast because
// converting a float outside 0 to 255 to u8 is undefined.
u8 unit(float v) {
  const float x = v * 255.0f + 0.5f;
  return x <= 0 ? 0 : x >= 255 ? 255 : u8(x);
}
}  // namespace

std::vector<u8> read_file(const std::filesystem::path& path) {
  std::vector<u8> bytes;
  if (const int error = platform::read_whole_file(path, bytes); error != 0 && !platform::is_missing_file(error))
    log::warn("{} cannot be read: {}", platform::path_utf8(path), platform::read_error_text(error));
  return bytes;
}

// A stream that ends early or points outside the output is no error to the caller: what was
// decoded up to there is returned.
std::vector<u8> yaz0_decompress(const std::vector<u8>& in) {
  if (in.size() < 16 || std::memcmp(in.data(), "Yaz0", 4) != 0) return in;
  const u64 size = be32(&in[4]);
  std::vector<u8> out;
  // A damaged header may declare 4 GiB; no stream expands more than 273 bytes per 3 read.
  out.reserve(std::size_t(std::min<u64>(size, u64(in.size()) * 92)));
  std::size_t pos = 16;
  while (out.size() < size && pos < in.size()) {
    // Each flag byte describes up to eight items, highest bit first: a set bit is one literal
    // byte, a clear bit a back reference of two or three bytes.
    const u8 flags = in[pos++];
    for (int bit = 7; bit >= 0 && out.size() < size && pos < in.size(); --bit) {
      if (flags & (1 << bit)) {
        out.push_back(in[pos++]);
        continue;
      }
      if (in.size() - pos < 2) return out;
      const u8 b0 = in[pos], b1 = in[pos + 1];
      pos += 2;
      // The low twelve bits hold the distance minus one, so it runs from 1 to 4096. The bytes 0x30
      // 0x04 mean distance 5 and, from the high nibble 3, length 5.
      const std::size_t distance = (std::size_t(b0 & 0x0F) << 8 | b1) + 1;
      std::size_t length;
      if (b0 >> 4) {
        length = (b0 >> 4) + 2;
      } else if (pos < in.size()) {
        // A high nibble of zero moves the length into a third byte, which covers 18 to 273.
        length = std::size_t(in[pos++]) + 0x12;
      } else {
        length = 0x12;
      }
      if (distance > out.size()) return out;
      // Copied byte by byte because source and target may overlap: distance 1 with length 5
      // repeats the last byte five times, which a block copy would not do.
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

// Walks the SFAT node table and copies each named member out. Offsets are widened to u64 so that
// sums of 32-bit fields cannot wrap before they are compared with the size.
std::map<std::string, std::vector<u8>> read_sarc(const std::vector<u8>& b) {
  std::map<std::string, std::vector<u8>> out;
  const u64 n = b.size();
  if (n < 20 || std::memcmp(b.data(), "SARC", 4) != 0) return out;
  const bool be = b[6] == 0xFE && b[7] == 0xFF;
  const u64 h = rd16(&b[4], be);
  const u64 d = rd32(&b[12], be);
  if (n < h + 12 || std::memcmp(&b[h], "SFAT", 4) != 0) return out;
  const u64 count = rd16(&b[h + 6], be);
  // Nodes take 16 bytes each: with h = 20 and two nodes, SFNT starts at 20 + 12 + 32 = 64 and the
  // names at 72.
  const u64 sfnt = h + 12 + 16 * count;
  if (n < sfnt + 8 || std::memcmp(&b[sfnt], "SFNT", 4) != 0) return out;
  const u64 names = sfnt + 8;
  for (u64 i = 0; i < count; ++i) {
    const u8* node = &b[h + 12 + 16 * i];
    const u32 attributes = rd32(node + 4, be);
    // A node without this bit carries no name offset, so there is no key to store it under.
    if (!(attributes & 0x01000000)) continue;
    // Name offsets count in units of four bytes: a stored 3 means 12 bytes into the names.
    const u64 name_pos = names + 4 * u64(attributes & 0xFFFF);
    const u64 start = rd32(node + 8, be), end = rd32(node + 12, be);
    if (name_pos >= n || end < start || d + end > n) continue;
    const auto* name_begin = reinterpret_cast<const char*>(&b[name_pos]);
    // The length is limited to the rest of the archive, so a name without a terminator ends with
    // the buffer. When two nodes share a name, the later one replaces the earlier.
    const std::string name(name_begin, strnlen(name_begin, std::size_t(n - name_pos)));
    out[name] = std::vector<u8>(b.begin() + std::ptrdiff_t(d + start), b.begin() + std::ptrdiff_t(d + end));
  }
  return out;
}

// The header is the file's last 40 bytes and the pixel data starts at offset 0, which is why
// fields are addressed back from the end. Demanding 0xFE at t[4] limits input to big-endian files,
// so be16 and be32 suffice below.
bool decode_bflim(const std::vector<u8>& f, Image& out) {
  const std::size_t s = f.size();
  if (s < 40) return false;
  const u8* t = &f[s - 40];
  if (std::memcmp(t, "FLIM", 4) != 0 || std::memcmp(t + 20, "imag", 4) != 0 || t[4] != 0xFE) return false;
  const u32 width = be16(&f[s - 12]), height = be16(&f[s - 10]);
  const u8 format_id = f[s - 6], tiling = f[s - 5];
  const u32 data_size = be32(&f[s - 4]);
  if (width == 0 || height == 0 || s < data_size) return false;
  // Multiplied as u64 because two 16-bit sides can exceed 32 bits. An 8192 x 8192 image is exactly
  // 256 MiB and still passes.
  if (u64(width) * height * 4 > kMaxImageBytes) return false;
  const Format* format = nullptr;
  for (const auto& x : kFormats)
    if (x.id == format_id) format = &x;
  if (!format) return false;

  // Pitch and height come back as the surface's own, which may be larger than the image, so
  // element addresses must use them and not `width` and `height`.
  LatteTiling_SurfaceInfo info{};
  LatteTiling_ComputeSurfaceLevelInfo(format->surface, width, height, 1, 1, tiling & 0x1F, 0, 0, info, false, false);
  const u32 tile_mode = info.tileMode, pitch = info.pitch, surface_height = info.height, bpp = info.bpp;
  if (bpp == 0 || pitch == 0) return false;
  // The tiling byte packs three fields: 0x84 is tile mode 4, pipe 0 and bank 2.
  const u32 pipe = (tiling >> 5) & 1, bank = (tiling >> 6) & 3;

  const bool block = format->kind >= 4;
  // Partly used blocks count as whole ones: a width of 10 needs 3 blocks.
  const u32 ew = block ? (width + 3) / 4 : width, eh = block ? (height + 3) / 4 : height;
  // The work follows the header's size, so it is bounded by the bytes present: an image whose
  // data covers less than a quarter of its elements is refused (a 40-byte file could name
  // twenty million texels with nothing behind them).
  if (u64(ew) * eh * (bpp / 8) > 4 * u64(data_size)) return false;

  // `out` is first touched here, after the last refusal. The zero fill matters too, as elements
  // beyond the data are skipped below and stay transparent black.
  out.width = width;
  out.height = height;
  out.pixels.assign(std::size_t(width) * height * 4, 0);
  for (u32 y = 0; y < eh; ++y) {
    for (u32 x = 0; x < ew; ++x) {
      u64 offset;
      if (tile_mode >= 4)
        offset = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, bpp, pitch, surface_height, 1, tile_mode, false,
                                                      pipe, bank);
      else if (tile_mode >= 2)
        offset = LatteTiling_MicroTiledElementAddress(x, y, 0, bpp, pitch, surface_height, tile_mode, false);
      else
        offset = LatteTiling_LinearElementAddress(x, y, 0, 0, bpp, pitch, surface_height, 1);
      if (offset + bpp / 8 > data_size) continue;
      const u8* e = &f[offset];
      if (!block) {
        u8* p = &out.pixels[(std::size_t(y) * width + x) * 4];
        switch (format->kind) {
          case 0: p[0] = p[1] = p[2] = e[0], p[3] = 255; break;
          // Alpha-only formats, here and in kind 7, get white as their colour so that the shape is
          // carried by alpha alone.
          case 1: p[0] = p[1] = p[2] = 255, p[3] = e[0]; break;
          case 2: p[0] = p[1] = p[2] = e[0], p[3] = e[1]; break;
          default: std::memcpy(p, e, 4); break;
        }
        continue;
      }
      float rgba[16][4];
      switch (format->kind) {
        case 4: BC1_DecodeBlock(e, rgba); break;
        case 5: BC3_DecodeBlock(e, rgba); break;
        case 6:
        case 7: {
          float v[16];
          BC4_DecodeBlock(e, v);
          for (int i = 0; i < 16; ++i) {
            if (format->kind == 6)
              rgba[i][0] = rgba[i][1] = rgba[i][2] = v[i], rgba[i][3] = 1.0f;
            else
              rgba[i][0] = rgba[i][1] = rgba[i][2] = 1.0f, rgba[i][3] = v[i];
          }
          break;
        }
        default: {
          float rg[16][2];
          BC5_DecodeBlock(e, rg);
          // The first BC5 channel is used as grey, the second as alpha.
          for (int i = 0; i < 16; ++i) rgba[i][0] = rgba[i][1] = rgba[i][2] = rg[i][0], rgba[i][3] = rg[i][1];
          break;
        }
      }
      for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
          const u32 px = 4 * x + c, py = 4 * y + r;
          // Edge blocks reach past the image: at width 10 the third block covers columns 8 to 11,
          // and 10 and 11 are dropped.
          if (px >= width || py >= height) continue;
          u8* p = &out.pixels[(std::size_t(py) * width + px) * 4];
          for (int k = 0; k < 4; ++k) p[k] = unit(rgba[r * 4 + c][k]);
        }
      }
    }
  }
  return true;
}
}  // namespace ks::menu_art
