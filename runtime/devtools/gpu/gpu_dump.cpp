/*
 * Writes a text record for each draw of a chosen run of frames, one file per frame. dump_draw
 * drives it: it takes a pending arm or, failing that, reads KS_GPUDUMP once, closes the file when
 * the frame changes, opens the next one and appends the text that record builds from the registers
 * and the active shaders. The run's progress lives in g_dump, which has no lock. Another thread
 * therefore leaves its request in g_arm under the mutex, and two atomic flags tell the drawing
 * thread about it.
 */
#include "devtools/gpu/gpu_dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "devtools/gpu/gpu_debug.h"
#include "devtools/memory_tools.h"
#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "platform/env.h"
#include "platform/file_handle.h"
#include "platform/utf8_path.h"

namespace ks::gpu {
// Starts true so that the first draw gets through to read KS_GPUDUMP.
std::atomic<bool> dump_live{true};

namespace {
// Each printed hash depends on both values, so changing either makes new dumps incomparable with
// earlier ones.
constexpr u64 kFnvStart = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;

struct DumpState {
  std::string prefix;
  // Set by the first look at KS_GPUDUMP or by an arm, so a request that arrives first replaces the
  // environment setting for good.
  bool first_read = false;
  // No run was configured; stopped, in contrast, means that a run ended or failed. An arm clears
  // both.
  bool off = false;
  u32 first = 0;
  u32 count = 1;
  bool stopped = false;
  std::FILE* file = nullptr;
  u32 file_frame = 0;
  u32 draw_index = 0;
  // Remembers which draw of which frame had its uniform blocks printed in full, so that record can
  // hold back later matches in that frame.
  bool full_set = false;
  u32 full_frame = 0, full_draw = 0;
};
DumpState g_dump;  // GPU thread only

struct ArmRequest {
  std::string folder;
  u32 first, count;
};
std::mutex g_arm_mutex;
std::optional<ArmRequest> g_arm;
// Lets a draw test for a request without taking the mutex; the request itself is read under the
// lock.
std::atomic<bool> g_arm_pending{false};

u32 reg(u32 index) { return g_latte_registers.registers[index]; }

f32 le_float(u32 address) {
  f32 v;
  std::memcpy(&v, mem::host_ptr(address), 4);
  return v;
}
f32 be_float(u32 address) {
  return mem::load_be<f32>(mem::host_ptr(address));
}

const std::vector<std::string>& full_dump_list() {
  static const std::vector<std::string> list = [] {
    auto v = platform::get_env("KS_GPUDUMP_VS");
    return v ? split_skip_list(*v) : std::vector<std::string>{};
  }();
  return list;
}
bool switch_on(const char* name) { return platform::has_env(name); }

void take_arm() {
  std::lock_guard lock(g_arm_mutex);
  // Lowered under the same lock that arm_gpu_dump holds while it stores, so a request made after
  // this point raises it again.
  g_arm_pending = false;
  if (!g_arm) return;
  ArmRequest a = std::move(*g_arm);
  g_arm.reset();
  if (g_dump.file) return;  // a dump in progress keeps its run
  g_dump.prefix = a.folder + "/";
  g_dump.count = a.count;
  g_dump.first = a.first;
  g_dump.first_read = true;
  g_dump.off = false;
  g_dump.draw_index = 0;
  g_dump.stopped = false;
}

void close_file() {
  std::fclose(g_dump.file);
  g_dump.file = nullptr;
}

std::string record(u32 count, u32 instance_count, u32 frame) {
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  std::string r = fmt::format("#{} n={} inst={} rt0={:08X} vs={:016x} ps={:016x}", g_dump.draw_index, count,
                              instance_count, reg(0xA010) * 256u, vs ? vs->baseHash : 0, ps ? ps->baseHash : 0);
  // The inserter appends through r itself, so formatted output and the plain r += below keep their
  // order.
  auto out = std::back_inserter(r);
  if (const LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader()) {
    for (const LatteVertexFetchGroup& g : fetch->mainGroups) {
      // Buffer slots lie 7 registers apart: address first, then size minus one. For i = 2 the
      // address is in 0xE8CE and the size in 0xE8CF.
      const u32 i = g.bufferIndex, address = reg(0xE8C0 + 7 * i), size = reg(0xE8C0 + 7 * i + 1) + 1;
      // The full size is printed, but at most the first 262144 bytes are hashed, so a change
      // beyond them doesn't show.
      fmt::format_to(out, " vb{}@{:08X}+{:X}#{}", i, address, size,
                     range_hash(address, std::min<u32>(size, 262144), false));
    }
  }
  static const bool vu3 = switch_on("KS_GPUDUMP_VU3");
  static const bool vs_all = switch_on("KS_GPUDUMP_VS_ALL");
  const bool full_match = vs && matches_skip_list(full_dump_list(), vs->baseHash);
  for (int stage = 0; stage < 2; ++stage) {
    const char letter = stage == 0 ? 'v' : 'p';
    const u32 base = stage == 0 ? 0xE7E0 : 0xE250;
    for (u32 s = 0; s < 16; ++s) {
      const u32 address = reg(base + 7 * s), size = reg(base + 7 * s + 1) + 1;
      if (address == 0 || size > 65536) continue;
      fmt::format_to(out, " {}u{}@{:08X}+{:X}#{}", letter, s, address, size, range_hash(address, size, false));
      const bool whole = mem::is_guest_range(address, size);
      // The last of the three floats starts at byte 44 and ends at 48, hence the minimum size.
      if (stage == 0 && whole && size >= 48 && (s == 1 || (s == 3 && vu3)))
        fmt::format_to(out, "(t={:.1f},{:.1f},{:.1f})", le_float(address + 12), le_float(address + 28),
                       le_float(address + 44));
      if (full_match && whole) {
        // Without KS_GPUDUMP_VS_ALL one matching draw per frame is printed in full. If draws 5 and
        // 9 match, draw 5 records itself and its remaining blocks still pass because full_draw
        // equals draw_index; draw 9 is held back.
        if (!vs_all && g_dump.full_set && g_dump.full_frame == frame && g_dump.full_draw != g_dump.draw_index) continue;
        g_dump.full_set = true;
        g_dump.full_frame = frame;
        g_dump.full_draw = g_dump.draw_index;
        fmt::format_to(out, "\nUB {}{}:", letter, s);
        for (u32 j = 0; j < size / 4; ++j) fmt::format_to(out, "{}{:.6g}", j % 8 == 0 ? "\n  " : " ", le_float(address + 4 * j));
        r += "\n";
      }
    }
  }
  static const bool remap = switch_on("KS_GPUDUMP_REMAP");
  if (remap && vs) {
    switch (vs->uniformMode) {
      case 1:
        fmt::format_to(out, " remapped regs={} groups=", vs->remappedUniforms.size());
        for (const auto& g : vs->uniformBufferRanges) {
          fmt::format_to(out, "b{}@{:08X}x{}(", g.bufferIndex, reg(0xE7E0 + 7 * g.bufferIndex), g.ranges.size());
          // Source offsets count 16-byte units and are printed as hexadecimal bytes: 3 becomes
          // +30.
          for (const auto& e : g.ranges) fmt::format_to(out, " r{}=+{:X}", e.targetOffset, 16u * e.sourceOffset);
          r += ") ";
        }
        break;
      case 2: fmt::format_to(out, " cfile n={}", vs->uniformOffsets.uniformRegisterCount); break;
      case 3:
        for (u64 k = 0; k < vs->uniformBufferCount && k < 16; ++k) {
          const u32 s = vs->uniformBufferList[k] & 0xFF;
          const u32 address = reg(0xE7E0 + 7 * s), size = reg(0xE7E0 + 7 * s + 1) + 1;
          fmt::format_to(out, " ub{}@{:08X}+{:X}[", s, address, size);
          const u32 n = std::min(size / 4, 16u);
          // At most 16 floats are shown. The range check grows with j, so printing ends at the
          // first float that leaves guest memory.
          for (u32 j = 0; j < n && mem::is_guest_range(address, 4 * (j + 1)); ++j)
            fmt::format_to(out, "{}{:.4g}", j ? " " : "", be_float(address + 4 * j));
          r += "]";
        }
        break;
      default: r += " no-uniforms"; break;
    }
  }
  for (int stage = 0; stage < 2; ++stage) {
    const LatteTranslatedShader* sh = stage == 0 ? vs : ps;
    if (!sh) continue;
    const char letter = stage == 0 ? 'v' : 'p';
    const u32 base = stage == 0 ? 0xE460 : 0xE000;
    for (u32 k = 0; k < sh->textureUnitCount && k < 18; ++k) {
      const u32 u = sh->textureUnitList[k];
      // The slot's third register holds the address divided by 256: 0x1000 means 0x100000. The
      // hash below covers up to 65536 bytes from there, whatever the texture's real size.
      const u32 address = reg(base + 7 * u + 2) * 256u;
      if (address == 0) continue;
      fmt::format_to(out, " {}t{}@{:08X}#{}", letter, u, address, range_hash(address, 65536, true));
    }
  }
  fmt::format_to(out, " depth={:08X} stencil={:08X}/{:08X} cmask={:08X} blend0={:08X} blend1={:08X} cctl={:08X} rt1={:08X}\n",
                 reg(0xA200), reg(0xA10C), reg(0xA10D), reg(0xA08E), reg(0xA1E0), reg(0xA1E1), reg(0xA202),
                 reg(0xA011) * 256u);
  return r;
}
}  // namespace

// Xors the upper half into the lower, so all 64 bits affect the 8 printed digits.
u32 fnv_fold(u64 hash) { return static_cast<u32>(hash) ^ static_cast<u32>(hash >> 32); }

u64 fnv_bytes(const u8* data, size_t size) {
  u64 h = kFnvStart;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * kFnvPrime;
  return h;
}

// Takes a count of words, not bytes. Each step mixes in four bytes at once, so the result differs
// from fnv_bytes over the same data. memcpy allows data of any alignment.
u64 fnv_words(const u8* data, size_t words) {
  u64 h = kFnvStart;
  for (size_t i = 0; i < words; ++i) {
    u32 w;
    std::memcpy(&w, data + 4 * i, 4);
    h = (h ^ w) * kFnvPrime;
  }
  return h;
}

std::string range_hash(u32 address, u32 size, bool words) {
  // A null address or empty range prints the folded start value, 67f80c33, which keeps it apart
  // from the "-" of unreadable memory.
  if (address == 0 || size == 0) return fmt::format("{:08x}", fnv_fold(kFnvStart));
  const u32 n = mem::readable_length(address, size);
  if (n == 0) return "-";
  // In word mode up to three bytes at the end of the readable part are left out.
  const u64 h = words ? fnv_words(mem::host_ptr(address), n / 4) : fnv_bytes(mem::host_ptr(address), n);
  return fmt::format("{:08x}", fnv_fold(h));
}

void parse_gpudump(const char* text, u32& first, u32& count) {
  char* end = nullptr;
  first = debug::parse_u32(text, &end, 10);
  count = 1;
  // "300x4" stops at the x and reads 4 after it. "300x" finds no digits there, gets 0 and falls
  // back to 1.
  if (end && *end == 'x') {
    count = debug::parse_u32(end + 1, nullptr, 10);
    if (count == 0) count = 1;
  }
}

void arm_gpu_dump(const std::string& folder, u32 first_frame, u32 frame_count) {
  std::lock_guard lock(g_arm_mutex);
  // A second arm before the next draw replaces the first; requests don't queue.
  g_arm = ArmRequest{folder, first_frame, frame_count};
  g_arm_pending = true;
  dump_live = true;
}

void dump_draw(u32 count, u32 instance_count) {
  DumpState& d = g_dump;
  const bool arm = g_arm_pending.load(std::memory_order_relaxed);
  if (!arm && (d.stopped || d.off)) [[likely]] {
    dump_live.store(false, std::memory_order_relaxed);
    // An arm between the test and the store must not be lost.
    if (g_arm_pending.load()) dump_live.store(true);
    return;
  }
  if (arm) take_arm();
  if (d.stopped) return;
  if (!d.first_read) {
    d.first_read = true;
    if (auto v = platform::get_env("KS_GPUDUMP"))
      parse_gpudump(v->c_str(), d.first, d.count);
    else
      d.off = true;
  }
  if (d.off) return;
  const u32 frame = debug::frame_number();
  if (frame < d.first) return;
  // A file is closed by the first draw of a later frame, so this must come before the end-of-run
  // test, or the last file would stay open.
  if (d.file && frame != d.file_frame) {
    close_file();
    log::info("GPU dump: frame {} ({} draws) written", d.file_frame, d.draw_index);
    d.draw_index = 0;
  }
  // For "300x4" frames 300 to 303 are written, and the first draw from 304 on ends the run.
  if (frame >= d.first + d.count) {
    d.stopped = true;
    return;
  }
  if (!d.file) {
    d.file_frame = frame;
    d.file = platform::open_stream(platform::utf8_path(fmt::format("{}gpudump_{}.txt", d.prefix, frame)), "w");
    if (!d.file) {
      d.stopped = true;
      return;
    }
  }
  const std::string r = record(count, instance_count, frame);
  // Flushed per record, so a run that ends at once leaves whole files; a failed write
  // stops the dump instead of reaching the GPU thread.
  try {
    fmt::print(d.file, "{}", r);
    if (std::fflush(d.file) != 0) throw std::system_error(errno, std::generic_category(), "cannot write to file");
  } catch (const std::exception& e) {
    close_file();
    d.stopped = true;
    log::warn("GPU dump: frame {} stopped: {}", frame, e.what());
    return;
  }
  // Advanced after a successful write, so it is both the next record's number and the count logged
  // when the file closes.
  ++d.draw_index;
}
}  // namespace ks::gpu
