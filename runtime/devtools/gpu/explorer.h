// The explorer: a developer window over the TV image (F3) showing the game's live state read
// from guest memory, the draws of the last frame, the remote players' copies and a memory
// inspector; it also labels the copies on screen and writes the per-frame JSON dump.
#pragma once
#include <string>
#include <vector>

#include "base/types.h"
#include "online/rr_capture.h"
#include "platform/sdl.h"

namespace ks::explorer {
struct ActorRow {
  u32 actor = 0;
  u16 proc = 0;
  f32 x = 0, y = 0, z = 0;
  f32 distance = 0;
};

// The guest data of the supported game build.
inline constexpr u32 kPlayerPointer = 0x1047428C;
inline constexpr u32 kStageName = 0x104741E4;
inline constexpr u32 kStartPoint = 0x104741EC;
inline constexpr u32 kRoom = 0x104741EE;
inline constexpr u32 kMaxWalk = 4000;

// Main thread, for every event after the menu's filter; never consumes it.
void handle_event(const platform::sdl::Event& e);
void toggle();
bool is_open();
// GPU thread, once per presented TV image inside the overlay pass's ImGui frame.
void draw();
void read_settings();
void pump_input();

// ImGui 1.86 keys the explorer drives, as indices into io.KeysDown above the menu's own
// indices (the menu rewrites its range before every frame). -1: the key is dropped.
inline constexpr int kKeyBase = 400;
enum ExplorerKey : int {
  kKey0 = 0,
  kKeyA = 10,
  kKeyBackspace = 36,
  kKeyEnter,
  kKeyEscape,
  kKeyDelete,
  kKeyRightArrow,
  kKeyLeftArrow,
  kKeyCount,
};
int key_for_keycode(s32 keycode);
// Held state of the explorer's keys (tests read it).
bool key_held(int key);
// While alive, ImGui's named keys point at the explorer's indices (the menu's mapping is
// put back afterwards, so the menu drawn later in the frame keeps its keys).
class ExplorerKeyMap {
 public:
  ExplorerKeyMap();
  ~ExplorerKeyMap();
  ExplorerKeyMap(const ExplorerKeyMap&) = delete;
  ExplorerKeyMap& operator=(const ExplorerKeyMap&) = delete;

 private:
  int saved_[32];
};
u32 view_address();

bool project(const f32* camera, f32 x, f32 y, f32 z, f32& sx, f32& sy);
void collect_actors(std::vector<ActorRow>& out);
u32 find_list_node(u32 actor);
u32 list_node_offset();
// The window's tabs, drawn inside their tab items.
void draw_scene_tab(bool has_camera, const f32* camera);
void draw_actors_tab();
void draw_multiplayer_tab(bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                          s32 copy_frame);
void draw_memory_view();
void draw_draws_tab();
bool in_mem2(u32 address, u32 length);
f32 guest_f32(u32 address);
u32 guest_u32(u32 address);

// The frame dump.
struct DumpRange {
  u32 first = 0, last = 0;
  std::string folder = ".";
};
DumpRange& dump_range();
// Reads a KS_EXPLORER_DUMP value into the range (folder created; a failure is ignored).
void parse_dump_setting(const char* text);
std::string frame_dump_text(u32 frame, bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                            s32 copy_frame);
void write_frame_dump(u32 frame, bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                      s32 copy_frame);

// Tests: back to a fresh process's explorer state.
void reset_for_test();
}  // namespace ks::explorer
