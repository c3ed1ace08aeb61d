// Tools that act on guest memory at chosen frames: dump to a file, poke bytes, scan for
// float triples near a point, find byte patterns. Each serves its requests in order on a
// thread of its own, each once the frame counter has reached its frame.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::debug {
struct DumpRequest {
  u32 frame = 0;
  u32 address = 0;
  u32 size = 0;
};
struct PokeRequest {
  u32 frame = 0;
  u32 address = 0;
  std::vector<u8> bytes;
};
struct ScanRequest {
  u32 frame = 0;
  f32 x = 0, y = 0, z = 0, radius = 0;
};
struct FindRequest {
  u32 frame = 0;
  std::vector<u8> pattern;
};

// Items that do not read completely are dropped.
std::vector<DumpRequest> parse_memdump(const char* text);
std::vector<PokeRequest> parse_poke(const char* text);
std::vector<ScanRequest> parse_memscan(const char* text);
std::vector<FindRequest> parse_memfind(const char* text);

// The target's unsigned long conversion: 32 bits, clamped to 4294967295.
u32 parse_u32(const char* text, char** end, int base);

// Blocks until the frame counter has reached frame, polling every poll_ms.
void wait_for_frame(u32 frame, int poll_ms);

// One request each, without the wait; the log line is written and also returned (empty when
// the request was skipped).
std::string serve_memdump(const DumpRequest& r);
std::string serve_poke(const PokeRequest& r);
std::string serve_memscan(const ScanRequest& r);
std::string serve_memfind(const FindRequest& r);

// Every occurrence in [begin, begin + size) of guest memory, ascending, at most limit.
std::vector<u32> find_pattern(u32 begin, u32 size, std::string_view pattern, u32 limit);

void start_memdump(const char* text);
void start_poke(const char* text);
void start_memscan(const char* text);
void start_memfind(const char* text);
}  // namespace ks::debug
