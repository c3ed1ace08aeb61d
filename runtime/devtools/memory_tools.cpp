/*
 * Turns request texts into lists and carries them out against guest memory from background
 * threads. Each start function parses its text and hands the list to start_thread, whose detached
 * thread waits for each request's frame and then calls the matching serve function. Parsing,
 * serving and searching don't depend on those threads and can be called directly. The hexadecimal
 * and decimal readers share parse_u32, which does its own clamping and doesn't consult the locale.
 */
#include "devtools/memory_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "platform/file_handle.h"
#include "platform/utf8_path.h"

namespace ks::debug {
namespace {
constexpr u32 kMem2Begin = 0x10000000;
constexpr u32 kMem2Size = 0x40000000;

// Items up to each separator; a trailing separator adds none, nothing is trimmed.
std::vector<std::string> split_items(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t pos = 0;
  // "a,,b" gives three items, the middle one empty; for "a," the position reaches the end after
  // the first item and the loop stops.
  while (pos < text.size()) {
    size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    items.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base that the digits and letters can express, so a digit loop ends at this
  // character, the terminating zero included.
  return 99;
}

// Bytes from pairs of characters, each pair read as a hexadecimal number; an odd last
// character is ignored.
std::vector<u8> bytes_from_pairs(std::string_view text) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const char pair[3] = {text[i], text[i + 1], 0};
    // A pair follows the rules of parse_u32 and is not rejected when malformed: "zz" gives 0, "5z"
    // gives 5 and "-1" gives FF.
    bytes.push_back(static_cast<u8>(parse_u32(pair, nullptr, 16) & 0xFF));
  }
  return bytes;
}

f32 load_float(u32 address) { return mem::load_be<f32>(mem::host_ptr(address)); }

template <typename R>
void start_thread(std::vector<R> requests, std::string (*serve)(const R&), int poll_ms) {
  // The thread is detached, so it must own its list. Requests run in list order: with frames 500
  // and 300, the second is served right after the first, at frame 500 or later.
  std::thread([list = std::move(requests), serve, poll_ms] {
    for (const R& r : list) {
      wait_for_frame(r.frame, poll_ms);
      serve(r);
    }
  }).detach();
}
}  // namespace

u32 parse_u32(const char* text, char** end, int base) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is skipped only if a hexadecimal digit follows; a bare "0x" reads as 0 and stops at
  // the x.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) p += 2;
  u64 value = 0;
  bool overflow = false;
  const char* digits = p;
  for (; digit_value(*p) < base; ++p) {
    value = value * static_cast<u64>(base) + static_cast<u64>(digit_value(*p));
    // Clamping at every step keeps the 64-bit value from wrapping on long input, while the loop
    // still consumes all the digits so that end lands behind them.
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  if (p == digits) {
    // Without digits, end goes back to the very start, before any spaces or sign, which lets a
    // caller tell "no number" from a real 0.
    if (end) *end = const_cast<char*>(text);
    return 0;
  }
  if (end) *end = const_cast<char*>(p);
  if (overflow) return 0xFFFFFFFFu;
  // A minus sign wraps modulo 2^32, so "-1" gives 4294967295. Overflow was handled first, so the
  // sign has no effect on a clamped value.
  return negative ? static_cast<u32>(0u - static_cast<u32>(value)) : static_cast<u32>(value);
}

std::vector<DumpRequest> parse_memdump(const char* text) {
  std::vector<DumpRequest> out;
  for (const std::string& item : split_items(text, ',')) {
    DumpRequest r;
    // The frame is decimal, address and size are hexadecimal: "300:10000000:40" asks for 64 bytes
    // at frame 300.
    if (std::sscanf(item.c_str(), "%u:%x:%x", &r.frame, &r.address, &r.size) == 3) out.push_back(r);
  }
  return out;
}

std::vector<PokeRequest> parse_poke(const char* text) {
  std::vector<PokeRequest> out;
  for (const std::string& item : split_items(text, ',')) {
    PokeRequest r;
    char buffer[512] = {};
    // The width 511 leaves room for the terminator in buffer and limits one poke to 255 bytes.
    // Keep the two numbers in step.
    if (std::sscanf(item.c_str(), "%u:%x:%511s", &r.frame, &r.address, buffer) != 3) continue;
    r.bytes = bytes_from_pairs(buffer);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ScanRequest> parse_memscan(const char* text) {
  std::vector<ScanRequest> out;
  // Items are split at semicolons because the coordinates inside an item use commas.
  for (const std::string& item : split_items(text, ';')) {
    ScanRequest r;
    if (std::sscanf(item.c_str(), "%u:%f,%f,%f:%f", &r.frame, &r.x, &r.y, &r.z, &r.radius) == 5) out.push_back(r);
  }
  return out;
}

std::vector<FindRequest> parse_memfind(const char* text) {
  std::vector<FindRequest> out;
  for (const std::string& item : split_items(text, ';')) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    FindRequest r;
    r.frame = parse_u32(item.c_str(), nullptr, 10);
    r.pattern = bytes_from_pairs(std::string_view(item).substr(colon + 1));
    // Text after the colon shorter than one pair gives no bytes, and such an item is dropped.
    if (!r.pattern.empty()) out.push_back(std::move(r));
  }
  return out;
}

void wait_for_frame(u32 frame, int poll_ms) {
  while (frame_number() < frame) std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
}

std::string serve_memdump(const DumpRequest& r) {
  // The whole range must be guest memory; a request that is partly outside is skipped, not
  // shortened.
  if (!mem::is_guest_range(r.address, r.size)) return {};
  const std::string name = fmt::format("memdump_{:08X}_{}.bin", r.address, r.frame);
  std::FILE* f = platform::open_stream(platform::utf8_path(name), "wb");
  if (!f) return {};
  if (r.size) std::fwrite(mem::host_ptr(r.address), 1, r.size, f);
  std::fclose(f);
  std::string line = fmt::format("memory dump: {} ({:X} bytes)", name, r.size);
  log::write(1, {}, line);
  return line;
}

std::string serve_poke(const PokeRequest& r) {
  const u32 n = static_cast<u32>(r.bytes.size());
  if (!mem::is_guest_range(r.address, n)) return {};
  // Bytes land in the order typed, so a multi-byte guest value must be written big-endian, high
  // byte first.
  if (n) std::memcpy(mem::host_ptr(r.address), r.bytes.data(), n);
  std::string line = fmt::format("poke: {} bytes at {:08X} (frame {})", n, r.address, r.frame);
  log::write(1, {}, line);
  return line;
}

std::string serve_memscan(const ScanRequest& r) {
  s32 hits = 0;
  std::string text;
  // MEM2 as one range, so no triple is missed at a block edge.
  if (mem::is_guest_range(kMem2Begin, kMem2Size)) {
    const u64 end = u64(kMem2Begin) + kMem2Size;
    for (u64 a = kMem2Begin; a + 12 <= end && hits < 64; a += 4) {
      const f32 va = load_float(u32(a)), vb = load_float(u32(a + 4)), vc = load_float(u32(a + 8));
      // Each axis is tested alone, so the region is a cube: around (100, 0, 0) with radius 5, the
      // triple (104, 4, -4) is a hit although it is about 6.9 away. A NaN fails the comparison and
      // never matches.
      if (r.radius >= std::fabs(va - r.x) && r.radius >= std::fabs(vb - r.y) && r.radius >= std::fabs(vc - r.z)) {
        fmt::format_to(std::back_inserter(text), " {:08X}({:.1f},{:.1f},{:.1f})", u32(a), va, vb, vc);
        ++hits;
      }
    }
  }
  std::string line = fmt::format("memscan frame {}: {} hits:{}", r.frame, hits, text);
  log::write(1, {}, line);
  return line;
}

std::vector<u32> find_pattern(u32 begin, u32 size, std::string_view pattern, u32 limit) {
  std::vector<u32> hits;
  if (pattern.empty() || !mem::is_guest_range(begin, size) || pattern.size() > size) return hits;
  const char* base = reinterpret_cast<const char*>(mem::host_ptr(begin));
  const char* last = base + size;
  // The searcher keeps iterators into pattern, whose bytes must stay alive until the loop ends.
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
  const char* from = base;
  while (hits.size() < limit) {
    const char* at = std::search(from, last, searcher);
    if (at == last) break;
    hits.push_back(begin + static_cast<u32>(at - base));
    // Moves on by one byte, not by the pattern's length, so overlapping matches count: 01 01 is
    // found twice in 01 01 01.
    from = at + 1;
  }
  return hits;
}

std::string serve_memfind(const FindRequest& r) {
  const std::string_view pattern(reinterpret_cast<const char*>(r.pattern.data()), r.pattern.size());
  std::string text;
  // The search stops at 32 hits, so a logged count of 32 can mean that there are more.
  const std::vector<u32> hits = find_pattern(kMem2Begin, kMem2Size, pattern, 32);
  for (u32 a : hits) fmt::format_to(std::back_inserter(text), " {:08X}", a);
  std::string line = fmt::format("memfind frame {}: {} hits:{}", r.frame, static_cast<s32>(hits.size()), text);
  log::write(1, {}, line);
  return line;
}

void start_memdump(const char* text) { start_thread(parse_memdump(text), &serve_memdump, 5); }
// Polls more often than the other tools, so the write follows closer on the start of the requested
// frame.
void start_poke(const char* text) { start_thread(parse_poke(text), &serve_poke, 2); }
void start_memscan(const char* text) { start_thread(parse_memscan(text), &serve_memscan, 5); }
void start_memfind(const char* text) { start_thread(parse_memfind(text), &serve_memfind, 5); }
}  // namespace ks::debug
