// Play-testing mode: a fresh save in a throw-away folder, driven to the first island; beside
// it the arrival frame and the position, teleport and actor-dump tools.
#pragma once
#include <string>
#include <vector>

#include "base/input_snapshot.h"
#include "base/types.h"

namespace ks::playtest {
enum class State : s32 { NewGame = 0, SkipPrologue = 1, RequestStage = 2, AwaitArrival = 3, Done = 4 };

// Game-state locations of the supported build.
namespace loc {
inline constexpr u32 player = 0x1047428C, stage = 0x104741E4, spawn = 0x104741EC, room = 0x104741EE,
                     next_stage = 0x104741F0, next_spawn = 0x104741F8, next_room = 0x104741FA,
                     request = 0x104741FC, actor_list = 0x101F3328;
}

// On after --playtest or when KS_PLAYTEST is set; never switched off.
bool enabled();
void enable();
// Enabled, the game's stage names are known and the drive is not done.
bool active();
// The frame at which the driver reached its ready state; 0 before.
u32 ready_frame();
// While the driver runs it takes over the controller and asks for fast forward.
void override_input(input::InputSnapshot& snap, bool& fast_forward);
// Once per logic tick of the game's main loop.
void tick();
State state();
void set_state(State s, const char* message);
bool point_is_new();
s32 point_number();
// The 8 bytes at address cut at the first zero.
std::string read_stage_name(u32 address);

// The stage names the driver compares; from the game-data file, set directly by tests.
struct StageNames {
  std::string name_entry;    // 4 characters
  std::string title_prefix;  // 5 characters
  std::string sea;           // 3 characters
};
void set_stage_names(const StageNames& names);
// Tests: off, at the start of the drive, no arrival and no stage names, as a fresh process.
void reset_for_test();

// Position tools.
struct Teleport {
  u32 tick = 0;
  f32 x = 0, y = 0, z = 0;
  s32 angle = 0;
};
std::vector<Teleport> parse_teleports(const char* text);
// True when one entry v of the comma list lies in (last, now].
bool actor_dump_due(const char* text, u32 last, u32 now);
// A guest address of the actor walk: in MEM2 and a multiple of 4.
bool accepted_address(u32 address);
void poslog_teleport_tick(bool driver_active);
void actor_dump_tick();
void dump_actors(u32 frame, s32& count);
// Writes one teleport to the actor at player.
void apply_teleport(u32 player, const Teleport& t);
}  // namespace ks::playtest
