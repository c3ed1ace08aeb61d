// Online play: the one room connection of the process, what was received from the other
// players of the room, and the local state the network thread sends. Everything but the
// atomics and the status text is guarded by state_mutex().
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "online/protocol.h"
#include "online/ring.h"

namespace ks::mp {
struct StateSample {
  f64 time = 0;
  PlayerStateBytes state{};
};
struct SkinSample {
  f64 time = 0;
  std::vector<PackedMatrix> matrices;
  std::vector<u32> draw_keys;
};
struct RigidSample {
  f64 time = 0;
  std::vector<PackedMatrix> matrices;
};

inline constexpr size_t kStateRing = 64;
inline constexpr size_t kPartRing = 16;
// What one peer can make us keep; a new key past these replaces the one received longest ago.
inline constexpr size_t kMaxSkinParts = 64;
inline constexpr size_t kMaxRigidParts = 512;
// And all received parts of one player together, counted by their matrices and draw keys: the
// key caps alone let a full room of flooding players hold about 35 MB. Past it the rings
// received longest ago are emptied.
inline constexpr size_t kMaxPartBytes = 1u << 20;
inline constexpr f64 kNoSample = -1e300;
// A StateMessage is applied this many parts at a time, the state mutex released between
// steps, so the game thread and the draw hooks get it between the steps of a large message.
inline constexpr size_t kPartsPerStep = 32;

struct RemotePlayer {
  std::string name;
  u8 colour_slot = 0;
  Ring<StateSample, kStateRing> states;
  std::map<u16, Ring<SkinSample, kPartRing>> skin_palettes;
  std::map<u32, Ring<RigidSample, kPartRing>> rigid_parts;
  size_t part_bytes = 0;  // what skin_palettes and rigid_parts hold, as kMaxPartBytes counts it
  // Every ring of skin_palettes and rigid_parts by the receive time of its newest sample (an
  // empty ring at kNoSample), so the one received longest ago is found without a walk.
  std::set<std::pair<f64, u16>> skin_age;
  std::set<std::pair<f64, u32>> rigid_age;
  std::string world_text;
};

// One row of the menu's player list.
struct PlayerInfo {
  std::string name;
  u32 colour_slot = 0;
  bool is_self = false;
  std::string location;
  std::string world_text;
  bool same_world = false;
};

struct ChatLine {
  std::string name;
  std::string text;
  f64 time = 0;
  s32 slot = -1;
};
struct ChatLineView {
  std::string name;
  std::string text;
  s32 slot = -1;
  f64 age = 0;
};

// The local records the capture fills (plain maps here; the remote-player rendering owns them).
struct SkinRecord {
  u32 written_frame = 0;
  u32 drawn_frame = 0;
  std::vector<PackedMatrix> matrices;
  std::map<u32, u32> draw_keys;  // key -> written frame of the palette the draw used
};
struct RigidRecord {
  u32 frame = 0;
  std::vector<PackedMatrix> matrices;
};

std::mutex& state_mutex();
std::mutex& status_mutex();
// state_mutex() for the draw hooks, taken only when it is free: a holder the system sets
// aside must never stall a frame, so without the lock the hook draws its last copies.
std::unique_lock<std::mutex> try_lock_state_for_draw();
// Between the steps of a large message: once after a draw hook found the mutex held, waits
// (at most kDrawTurnWait) until a draw hook had it, so a long stream of steps cannot keep the
// copies old. The waits of one dispatching thread take at most kDrawTurnBudget in any second,
// so a busy room loses no more than a frame's worth of its message rate.
void give_draw_a_turn();
inline constexpr f64 kDrawTurnWait = 0.05;
inline constexpr f64 kDrawTurnBudget = 1.0 / 60;

// Connection state; the atomics are read without a lock from any thread.
extern std::atomic<bool> joined;
extern std::atomic<bool> running;
extern std::atomic<s32> own_index;
extern std::atomic<s32> own_colour_slot;
// Logic ticks and draw-only frames counted by the game thread's task hook.
extern std::atomic<u32> game_frame;

// Under state_mutex().
std::map<s32, RemotePlayer>& roster();
PlayerStateBytes& local_player_state();
bool& local_player_state_valid();
std::map<u16, SkinRecord>& skin_records();
std::map<u32, RigidRecord>& rigid_records();
std::vector<std::string>& outgoing_chat();
// Each entry begins with its EventKind byte.
std::vector<std::vector<u8>>& outgoing_events();
struct PendingInventory {
  InventorySnapshot snapshot{};
  bool send = false;
};
PendingInventory& pending_inventory();
// True until the first inventory snapshot of a connection went out.
extern std::atomic<bool> inventory_unsent;

// With state_mutex() held: the StateMessage of this pass from the local records.
std::vector<u8> build_state_message(s32 own, u32 sequence);

// Entry points. Neither join nor disconnect waits for the connection it ends: that one
// closes on its own thread, and a new one starts once it has ended.
void start();
void join(const std::string& server, const std::string& room, const std::string& name);
void disconnect();
// Disconnects and waits until every connection's thread has ended (the leave sent, the
// socket closed): a program that ends with online play calls it before it returns.
void wait_until_left();
void send_message(const u8* bytes, size_t length);
// From a thread of a connection that is no longer current, nothing changes.
void set_status(const std::string& text);
// With status_mutex() held.
void set_status_locked(const std::string& text);

// Each join is a connection of its own number; its network and receive threads call
// serve_connection once. Other threads serve none, and for them the connection is current.
void serve_connection(u64 number);
u64 served_connection();
// Whether the calling thread's connection is still the one joined last.
bool connection_current();
// running and connection_current(): whether the calling thread's connection goes on.
bool connection_live();
// status_mutex(), held only when the calling thread's connection is current.
std::unique_lock<std::mutex> lock_status_if_current();
// Out of the room, if the calling thread's connection is current; a non-empty status says why.
void end_connection(const std::string& status);
// With lock_status_if_current() held, at a welcome: the index the leave goes out under.
void note_welcomed(s32 index);
std::string status_text();
std::vector<PlayerInfo> players();
u32 slot_color(s32 slot);
u32 player_color(s32 slot);
f64 now_seconds();
// Tests: a clock in place of the steady clock (null for the real one).
void set_test_clock(f64 (*clock)());
bool in_room();
// From a join until the room welcomes this player or the attempt ends.
bool connecting();
std::string room_code();
std::string player_name();
int player_count();
// The lowest index among this player and the roster players of the same world.
s32 story_host();
// With state_mutex() held: the world-sharing state back to its start values.
void reset_world_state();
// With state_mutex() held, at a join: the roster line and the oversized-roster warning are
// written again for the new room.
void reset_roster_log();
// A room holds this many players, this one included; a longer roster from the server is cut
// to kRoomSize - 1 others after this player's own entry is taken out.
inline constexpr int kRoomSize = 8;

// Chat.
void send_chat(const std::string& text);
std::vector<ChatLineView> chat_lines(size_t n);
// Under state_mutex(): the 50 newest received lines, oldest first.
std::vector<ChatLine>& chat_history();
inline constexpr size_t kChatHistory = 50;

// Every message from the server, on either transport.
void handle_message(const u8* bytes, s32 length);
// The longest time one step of the dispatcher held state_mutex since the last call, in
// seconds; tests and benchmarks read it.
f64 take_max_state_hold();

// Connection steps (resolve, connect, TLS, upgrade) each give up after this long.
void set_connect_timeout_ms(int ms);
int connect_timeout_ms();
// Tests: the UDP connect fails, as it can on some hosts, and the socket stays unconnected.
void set_udp_connect_fails_for_test(bool fail);
}  // namespace ks::mp
