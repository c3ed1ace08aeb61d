// The game thread's part: the frame counter, the capture that runs the sharing and fills this
// player's state, and the apply that removes and re-creates actors through the game's code.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "core/guest_context.h"
#include "core/log.h"
#include "core/thunks.h"
#include "online/mp.h"
#include "online/sharing.h"
#include "platform/env.h"

namespace ks::mp {
// Refreshed by capture_local_state before it takes the state mutex; being atomic, it can be read
// without that lock.
std::atomic<bool> event_flag{false};

namespace {
constexpr u32 kDeleteActor = 0x025DE1B8;
constexpr u32 kCreationValue = 0x025EE048;
constexpr u32 kAroundCreation = 0x02756170;
constexpr u32 kCreateActor = 0x025D5928;
constexpr u32 kCreationArgument = 0x101F3AE8;
constexpr u32 kAroundArgument = 0x101F8B4C;
constexpr u32 kAroundValue = 0x1048CED8;

u32 real_guest_call(GuestContext* ctx, u32 address, std::span<const u32> args) { return hle::call_guest(ctx, address, args); }
// Guest calls made through call() go through this pointer, so set_guest_call can replace them;
// null there brings back the real one.
std::atomic<GuestCall> g_guest_call{&real_guest_call};

u32 call(GuestContext* ctx, u32 address, std::initializer_list<u32> args) {
  return g_guest_call.load()(ctx, address, std::span<const u32>(args.begin(), args.size()));
}

// The environment is read once, at the first switches() call. The two frame fields hold the last
// frame checked, which lets a timed switch fire a single time.
struct Switches {
  bool ghost = platform::get_env("KS_MP_GHOST").has_value();
  std::optional<std::string> say = platform::get_env("KS_MP_SAY");
  f32 ship_dx = [] {
    const auto v = platform::get_env("KS_MP_TEST_SHIPDX");
    return v ? std::strtof(v->c_str(), nullptr) : 0.0f;
  }();
  std::optional<std::string> rebuild = platform::get_env("KS_REBUILD");
  std::optional<std::string> set_health = platform::get_env("KS_SET_HEALTH");
  bool said = false;
  u32 rebuild_frame = 0, health_frame = 0;
};
Switches& switches() {
  static Switches s;
  return s;
}

bool in_mem2(u32 p) { return p >= 0x10000000 && p <= 0x4FFFFFFF; }

// KS_MP_SAY is a decimal frame, a colon and the text, with underscores for spaces: "600:hello_all"
// sends "hello all" on the first capture in a room at frame 600 or later.
void say_once() {
  Switches& sw = switches();
  if (sw.said || !sw.say || !in_room()) return;
  const size_t colon = sw.say->find(':');
  if (colon == std::string::npos) return;
  if (game_frame.load() < std::strtoul(sw.say->substr(0, colon).c_str(), nullptr, 10)) return;
  sw.said = true;
  std::string text = sw.say->substr(colon + 1);
  for (char& c : text)
    if (c == '_') c = ' ';
  send_chat(text);
}

// KS_REBUILD lists entries of decimal frame and hexadecimal kind, such as "300:1a,900:2b". The
// caller must not hold the state mutex, which is locked here and is not recursive.
void debug_switches() {
  Switches& sw = switches();
  const u32 frame = game_frame.load();
  if (sw.rebuild) {
    std::stringstream entries(*sw.rebuild);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
      unsigned at = 0, kind = 0;
      if (std::sscanf(entry.c_str(), "%u:%x", &at, &kind) != 2) continue;
      // Fires when the frame count crosses `at`, even if that exact number is skipped: last
      // checked 299 and now 301 fires an entry for 300, once. An entry for frame 0 does not fire.
      if (sw.rebuild_frame < at && frame >= at) {
        std::vector<u32> actors;
        find_actors_of_kind(static_cast<u16>(kind), actors);
        std::lock_guard lock(state_mutex());
        auto& list = sharing().recreations;
        list.insert(list.end(), actors.begin(), actors.end());
      }
    }
    sw.rebuild_frame = frame;
  }
  if (sw.set_health) {
    unsigned at = 0, kind = 0, health = 0;
    if (std::sscanf(sw.set_health->c_str(), "%u:%x:%u", &at, &kind, &health) == 3 && sw.health_frame < at && frame >= at)
      set_health_of_kind(static_cast<u16>(kind), static_cast<u8>(health));
    sw.health_frame = frame;
  }
}
}  // namespace

void set_guest_call(GuestCall call) { g_guest_call.store(call ? call : &real_guest_call); }

void count_game_frame() { game_frame.fetch_add(1); }

// Runs the sharing first, then publishes the player's state, under one hold of the state mutex.
// The sharing also runs without a player, so share_inventory can drop what arrived meanwhile.
void capture_local_state() {
  if (!running.load() && !switches().ghost) return;
  say_once();
  event_flag.store(event_running());
  std::lock_guard lock(state_mutex());
  const u32 player = guest::r32(kPlayerPointer);
  share_inventory(player != 0);
  share_story(player != 0);
  // Cleared before the early return, so a missing player does not leave the previous state marked
  // valid.
  local_player_state_valid() = false;
  if (!in_mem2(player) || !guest::valid_pointer(player, kActorExtent)) return;
  // Starts from the stored state, so fields not set below keep their values.
  PlayerState st = decode_player_state(local_player_state());
  // Index 2 gives 201; a negative index counts as 0 and gives 1.
  st.block_id = static_cast<u16>(std::max(own_index.load(), 0) * 100 + 1);
  const StageName stage = guest::stage();
  std::memcpy(st.stage, stage.data(), 8);
  st.room = guest::r8(player + 806);
  st.flags = 0;
  st.position[0] = guest::rf32(player + 788);
  st.position[1] = guest::rf32(player + 792);
  st.position[2] = guest::rf32(player + 796);
  st.angle_a = guest::r16(player + 802);
  st.angle_b = guest::r16(player + 810);
  const u32 ship = guest::r32(kShipPointer);
  if (in_mem2(ship) && guest::valid_pointer(ship, kActorExtent)) {
    // The test offset moves only the reported ship, not the actor in the game.
    st.ship_position[0] = guest::rf32(ship + 788) + switches().ship_dx;
    st.ship_position[1] = guest::rf32(ship + 792);
    st.ship_position[2] = guest::rf32(ship + 796);
    for (int i = 0; i < 3; ++i) st.ship_angle[i] = guest::r16(ship + 808 + 2 * i);
    // Bit 0 marks the ship fields as filled in this pass. The flags were zeroed above, so a ship
    // position left from an earlier pass is not marked.
    if (std::isfinite(st.ship_position[0]) && std::isfinite(st.ship_position[1]) && std::isfinite(st.ship_position[2]))
      st.flags |= 1;
  }
  local_player_state() = encode_player_state(st);
  local_player_state_valid() =
      std::isfinite(st.position[0]) && std::isfinite(st.position[1]) && std::isfinite(st.position[2]);
}

// Deletes the actor and creates it again from its own fields. These are copied out first, since
// its memory cannot be relied on after the delete, and the new actor may have another address.
void recreate_actor(GuestContext* ctx, u32 actor) {
  const u16 kind = guest::r16(actor + 14);
  const u32 params = guest::r32(actor + 176);
  const s8 room = static_cast<s8>(guest::r8(actor + 766));
  const u8 argument = guest::r8(actor + 733);
  u8 position[12], angles[6], block[12];
  for (u32 i = 0; i < 12; ++i) position[i] = guest::r8(actor + 748 + i), block[i] = guest::r8(actor + 816 + i);
  for (u32 i = 0; i < 6; ++i) angles[i] = guest::r8(actor + 760 + i);
  const u32 pointer = guest::r32(actor + 44);
  const u16 carried = guest::r16(actor + 728);

  call(ctx, kDeleteActor, {actor});
  // Builds a 0x60-byte frame below the guest stack pointer, with the old pointer in its first
  // word. Position is at S-0x40, angles at S-0x34 with a zero halfword after them, and the block
  // at S-0x2C. Moving r1 down keeps the frames of the called functions below this data.
  const u32 S = ctx->gpr[1];
  guest::w32(S - 0x60, S);
  guest::w32(S - 0x58, 0);
  for (u32 i = 0; i < 12; ++i) guest::w8(S - 0x40 + i, position[i]), guest::w8(S - 0x2C + i, block[i]);
  for (u32 i = 0; i < 6; ++i) guest::w8(S - 0x34 + i, angles[i]);
  guest::w16(S - 0x2E, 0);
  ctx->gpr[1] = S - 0x60;

  // The actor's own pointer stands in for the global argument during the creation, and the old
  // value is put back afterwards.
  const u32 saved_argument = guest::r32(kCreationArgument);
  if (guest::valid_pointer(pointer, 4)) guest::w32(kCreationArgument, pointer);
  const u32 E = call(ctx, kCreationValue, {});
  const u32 saved_value = guest::r32(kAroundValue);
  u32 v = 0;
  // With a nonzero E, the value returned here stays in kAroundValue while the actor is created.
  // Afterwards it is passed to the same function, if still in place, and the earlier value
  // returns. With E zero both steps are skipped.
  if (E) {
    v = call(ctx, kAroundCreation, {guest::r32(kAroundArgument), E});
    guest::w32(kAroundValue, v);
  }
  // The room is sign-extended to a full register, so 0xFF is passed as 0xFFFFFFFF.
  const u32 created = call(ctx, kCreateActor,
                           {kind, params, S - 0x40, static_cast<u32>(static_cast<s32>(room)), S - 0x34, S - 0x2C, argument, 0});
  if (E) {
    if (guest::r32(kAroundValue) == v) call(ctx, kAroundCreation, {guest::r32(kAroundArgument), v});
    guest::w32(kAroundValue, saved_value);
  }
  guest::w32(kCreationArgument, saved_argument);
  ctx->gpr[1] = S;
  // This halfword is not among the creation arguments, so it is copied over once the result proves
  // a valid address.
  if (guest::valid_pointer(created, kActorExtent)) guest::w16(created + 728, carried);
  log::info("mp: made actor {:04X} again ({:08X}) as {:08X}", kind, params, created);
}

// Takes the queued actors under the lock but runs guest code without it, so other threads are not
// held up by the game's functions.
void apply_on_game_thread(GuestContext* ctx) {
  std::vector<u32> removals, recreations;
  {
    std::lock_guard lock(state_mutex());
    removals.swap(sharing().removals);
    recreations.swap(sharing().recreations);
  }
  debug_switches();
  {
    // Collects what debug_switches just queued, so it is handled in this same call.
    std::lock_guard lock(state_mutex());
    auto& more = sharing().recreations;
    recreations.insert(recreations.end(), more.begin(), more.end());
    more.clear();
  }
  if (removals.empty() && recreations.empty()) return;
  // Guest code runs on this context; everything it may change but lr goes back afterwards.
  GuestContext saved;
  std::memcpy(saved.gpr, ctx->gpr, sizeof saved.gpr);
  saved.ctr = ctx->ctr;
  std::memcpy(saved.cr, ctx->cr, sizeof saved.cr);
  saved.xer_so = ctx->xer_so, saved.xer_ov = ctx->xer_ov, saved.xer_ca = ctx->xer_ca;
  saved.xer_byte_count = ctx->xer_byte_count;
  saved.fpscr = ctx->fpscr;
  std::memcpy(saved.fpr, ctx->fpr, sizeof saved.fpr);

  // Addresses were queued earlier and the actor may be gone by now, so the list is checked right
  // before each use. Removals go first; the byte at 929 is signed, so 0xFF counts as -1 and
  // passes.
  for (const u32 actor : removals)
    if (actor_listed(actor) && static_cast<s8>(guest::r8(actor + 929)) < 1) call(ctx, kDeleteActor, {actor});
  for (const u32 actor : recreations)
    if (actor_listed(actor)) recreate_actor(ctx, actor);

  std::memcpy(ctx->gpr, saved.gpr, sizeof saved.gpr);
  ctx->ctr = saved.ctr;
  std::memcpy(ctx->cr, saved.cr, sizeof saved.cr);
  ctx->xer_so = saved.xer_so, ctx->xer_ov = saved.xer_ov, ctx->xer_ca = saved.xer_ca;
  ctx->xer_byte_count = saved.xer_byte_count;
  ctx->fpscr = saved.fpscr;
  std::memcpy(ctx->fpr, saved.fpr, sizeof saved.fpr);
}
}  // namespace ks::mp
