// Developer output of the uniform-block path, each item behind its own KS_60FPS_ switch;
// none of it changes what the hook writes.
#pragma once
#include <vector>

#include "base/game_module_abi.h"
#include "base/types.h"
#include "highfps/history.h"

namespace ks::fps60 {
// What the uniform-block hook knows of one write, for the logs.
struct UniformWrite {
  GuestContext* ctx = nullptr;
  u32 caller = 0, layout = 0, field = 0, type = 0, components = 0, count = 0, stride = 0;
  u32 destination = 0, source = 0, n = 0, frame = 0;
  bool transform = false, blend = false, have_previous = false, moved = false, per_frame = false;
  bool have_source_previous = false, rebased = false;
  const Words* previous = nullptr;  // the record's previous values
  const Words* raw = nullptr;       // the source words in host order
  const Words* out = nullptr;
  u32 previous_source = 0;
};

// True when any of the switches below is set (read once, as they are).
bool uniform_logs_on();
void trace_write(u32 caller, u32 source, u32 count);
void write_log(const UniformWrite& w);
void note_copied_field(u32 caller, u32 type, u32 components, u32 count, u32 destination, u32 source);
void per_frame_log(const UniformWrite& w);
void unblended_log(const UniformWrite& w);
void log_blended_caller(u32 caller, bool transform);
void note_field_jump(u32 caller, u32 field, const Words& previous, const Words& words);
void transform_dump(const UniformWrite& w);
void shadow_log(const UniformWrite& w);
void block_and_field_logs(const UniformWrite& w);

// Parsed switch values, exposed for tests.
struct FrameAddressRange {
  u32 first_frame = 0, last_frame = 0, first_address = 0, end_address = 0;
};
FrameAddressRange parse_frame_address_range(const char* text);
struct FieldLogFilter {
  u32 caller_a = 0, caller_b = 0, first_frame = 0, last_frame = 0;
};
FieldLogFilter parse_field_log(const char* text);
}  // namespace ks::fps60
