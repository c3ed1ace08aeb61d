/*
 * Drives a new game to a spawn point by faking controller input and then writing a stage request
 * into guest memory. tick advances the state machine from the stage names and flags it reads
 * there, while override_input picks the buttons for the current state. Both do their driving only
 * while active() holds, which needs known stage names. With the driver off, tick still runs the
 * position tools and works out the ready frame by watching for steady play.
 */
#include "devtools/playtest.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "platform/env.h"

namespace ks::playtest {
namespace {
std::atomic<bool> g_enabled{false};
std::atomic<s32> g_state{0};
std::atomic<u32> g_ready_frame{0};
// Consecutive ticks that looked like play; one tick that doesn't sets it back to 0.
s32 g_in_game = 0;
u32 g_settle = 0;

std::mutex g_names_mutex;
bool g_names_set = false;
StageNames g_names;

constexpr u32 kA = 0x10, kPlus = 0x400;

// The names come from the user's game-data file; without them the driver never starts.
const StageNames* stage_names() {
  std::lock_guard lock(g_names_mutex);
  if (!g_names_set) {
    const auto& n = game_data::names();
    g_names = {n.name_entry_stage, n.title_stage.substr(0, 5), n.sea_stage};
    // Set even if the names turn out unusable, so the file is asked once and the message below
    // can't repeat.
    g_names_set = true;
    if (g_names.name_entry.empty() || g_names.title_prefix.size() != 5 || g_names.sea.empty())
      if (enabled()) log::info("playtest: the game-data file names no stages; the driver stays off");
  }
  if (g_names.name_entry.empty() || g_names.title_prefix.size() != 5 || g_names.sea.empty()) return nullptr;
  // Points at g_names itself and outlives the lock, so the names must not be replaced while a
  // caller still reads them.
  return &g_names;
}
}  // namespace

bool enabled() { return g_enabled.load() || platform::has_env("KS_PLAYTEST"); }
void enable() { g_enabled.store(true); }
State state() { return static_cast<State>(g_state.load()); }
bool active() { return enabled() && state() != State::Done && stage_names() != nullptr; }
u32 ready_frame() { return g_ready_frame.load(); }

void reset_for_test() {
  g_enabled.store(false);
  g_state.store(0);
  g_ready_frame.store(0);
  g_in_game = 0;
  g_settle = 0;
  std::lock_guard lock(g_names_mutex);
  g_names_set = false;
  g_names = {};
}

void set_stage_names(const StageNames& names) {
  std::lock_guard lock(g_names_mutex);
  g_names = names;
  g_names_set = true;
}

void set_state(State s, const char* message) {
  g_state.store(static_cast<s32>(s));
  log::info("playtest: {}", message);
}

bool point_is_new() {
  static const bool is_new = [] {
    auto v = platform::get_env("KS_PLAYTEST_POINT");
    return v && *v == "new";
  }();
  return is_new;
}

s32 point_number() {
  static const auto text = platform::get_env("KS_PLAYTEST_POINT");
  // Text that doesn't start with a number, "new" included, gives 0.
  return text ? std::atoi(text->c_str()) : 0;
}

std::string read_stage_name(u32 address) {
  const u8* p = mem::host_ptr(address);
  size_t n = 0;
  while (n < 8 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void override_input(input::InputSnapshot& snap, bool& fast_forward) {
  if (!active()) return;
  fast_forward = true;
  // Clears whatever the real controller reported, so the user's input can't disturb the drive.
  snap = {};
  snap.connected = 1;
  const u32 f = debug::frame_number();
  // Lets frames 0 to 3 of every 16 through. The buttons stay released for the other 12, so the
  // game sees separate presses instead of one long hold.
  if (f & 0xC) return;
  switch (state()) {
    // Two presses of kA, then one of kPlus: frames 0-3 and 16-19 send kA, 32-35 send kPlus, and 48
    // starts over.
    case State::NewGame: snap.buttons = (f / 16) % 3 == 2 ? kPlus : kA; break;
    case State::SkipPrologue: snap.buttons = kPlus; break;
    default: break;
  }
}

void tick() {
  // Runs before the early return below, so the position tools also work when the driver is off or
  // done.
  poslog_teleport_tick(active());
  actor_dump_tick();
  const StageNames* names = stage_names();
  if (!enabled() && g_ready_frame.load() == 0) {
    const std::string c = read_stage_name(loc::stage);
    const bool in_game = mem::load_be<u32>(mem::host_ptr(loc::player)) != 0 && !c.empty() && names &&
                         c != names->name_entry && !c.starts_with(names->title_prefix);
    if (!in_game) {
      // Stage changes can look like play for a moment, so 60 ticks in a row are required. The
      // frame is then stored and this block is not entered again while it is nonzero.
      g_in_game = 0;
    } else if (++g_in_game == 60) {
      g_ready_frame.store(debug::frame_number());
    }
  }
  // Past this line names is not null, because active() requires the stage names.
  if (!active()) return;
  const std::string c = read_stage_name(loc::stage), n = read_stage_name(loc::next_stage);
  const u16 point = static_cast<u16>(point_number());
  switch (state()) {
    case State::NewGame:
      if (c == names->name_entry && n == names->sea)
        set_state(State::SkipPrologue, "new game created, skipping the prologue");
      break;
    case State::SkipPrologue:
      if (c != names->sea) break;
      if (point_is_new())
        set_state(State::Done, "the hero stands on the first island at the new game's start; play can begin");
      else
        set_state(State::RequestStage, "the hero is on the first island; going to the spawn point");
      break;
    case State::RequestStage:
      // A request is still pending; its fields are left alone until the flag returns to zero.
      if (mem::host_ptr(loc::request)[0] != 0) break;
      mem::store_be<u16>(mem::host_ptr(loc::next_spawn), point);
      // Stored big-endian, so 0x2C lands at next_room, the room number that AwaitArrival looks
      // for, and 0xFF in the byte after it.
      mem::store_be<u16>(mem::host_ptr(loc::next_room), 0x2CFF);
      // Raised last, once the spawn and room it refers to are in place.
      mem::host_ptr(loc::request)[0] = 1;
      g_settle = 0;
      set_state(State::AwaitArrival, "stage change requested");
      break;
    case State::AwaitArrival: {
      const bool match = c == names->sea && mem::load_be<u16>(mem::host_ptr(loc::spawn)) == point &&
                         static_cast<s8>(mem::host_ptr(loc::room)[0]) == 0x2C && mem::host_ptr(loc::request)[0] == 0;
      if (!match) {
        g_settle = 0;
        break;
      }
      // Records the first matching tick, while Done waits for 45 in a row. If the match breaks,
      // the count restarts and the next match overwrites the frame.
      if (g_settle++ == 0) g_ready_frame.store(debug::frame_number());
      if (g_settle >= 45) set_state(State::Done, "the hero is ready at the spawn point on the first island; play can begin");
      break;
    }
    case State::Done: break;
  }
}
}  // namespace ks::playtest
