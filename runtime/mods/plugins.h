// Mod plug-ins: native libraries loaded once per process for enabled mods, the mod API
// table they receive, and the frame callbacks they register.
#pragma once
#include <string>

#include "base/types.h"
#include "mods/mod_api.h"
#include "mods/mods.h"

namespace ks::mods {
struct FrameCallback {
  void (*fn)(void* user) = nullptr;
  void* user = nullptr;
  std::string mod;  // the mod that registered it; empty: runs whatever the settings
};

// At most once per process per mod, successful or not.
void start_plugin(const Mod& mod);
const ModApi& mod_api();

void api_log(const char* mod, const char* text);
bool api_is_valid(u32 address, u32 length);
u8 api_read_u8(u32 address);
u16 api_read_u16(u32 address);
u32 api_read_u32(u32 address);
float api_read_f32(u32 address);
void api_write_u8(u32 address, u8 value);
void api_write_u16(u32 address, u16 value);
void api_write_u32(u32 address, u32 value);
void api_write_f32(u32 address, float value);
u8* api_host_pointer(u32 address);
void api_add_frame_callback(void (*fn)(void* user), void* user);
u32 api_frame_count();
u32 api_tick_count();
}  // namespace ks::mods
