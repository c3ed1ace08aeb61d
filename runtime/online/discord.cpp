/*
 * Tells a Discord client on this machine where the player is, from one background thread. start()
 * launches presence_thread, which repeats presence_step: a step connects and shakes hands if
 * needed, builds the activity text from guest memory and the room, and writes it when it differs
 * from the last one sent. The state is in one Presence record; its mutex guards the stopping flag,
 * while the loop uses pipe, nonce and last activity without it. stop() raises the flag, wakes the
 * sleep, interrupts a blocked read and joins, in that order.
 */
#include "online/discord.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "online/location_names.h"
#include "online/mp.h"
#include "platform/env.h"
#include "platform/local_socket.h"
#include "settings/settings.h"

#ifndef KS_DISCORD_APP_ID
#define KS_DISCORD_APP_ID "0000000000000000000"
#endif

namespace ks::discord {
namespace {
// Largest reply body accepted, 65536 bytes; read_frame refuses a longer one before it sizes a
// buffer for it.
constexpr u32 kMaxFrame = 0x10000;
constexpr u32 kStageAddress = 0x104741E4;
constexpr u32 kRoomAddress = 0x104741EE;
constexpr u32 kPlayerPointer = 0x1047428C;

std::atomic<int> g_threads_started{0};

struct Presence {
  platform::LocalSocket pipe;
  s64 start_time = 0;
  u64 nonce = 0;
  // The activity JSON last written in full; while empty, the next step sends whatever it builds.
  std::string last_activity;
  // The thread is joined before this record goes (at exit or by stop()), never left running
  // into the destruction of what it uses.
  std::mutex mutex;
  // Lets stop() cut short a sleep of up to 15 seconds.
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};
Presence& presence() {
  static Presence p;
  return p;
}

bool presence_enabled() {
  // The flag is copied out under the settings mutex, so that lock is not held during pipe traffic.
  std::lock_guard lock(settings::mutex());
  return settings::live().game.discord_presence;
}

// The 8 stage bytes, or none when guest memory is not there.
bool read_stage(char (&stage)[8]) {
  if (!mem::guest_base || !mem::is_guest_range(kStageAddress, 8)) return false;
  std::memcpy(stage, mem::host_ptr(kStageAddress), 8);
  return true;
}

// The name-entry stage's name with its terminating zero, and the title stage's first five.
bool on_title_pattern(const char (&stage)[8]) {
  const auto& names = game_data::names();
  // The zero is compared too, so a longer stage name that merely begins with these four letters
  // does not match.
  if (names.name_entry_stage.size() == 4 && std::memcmp(stage, names.name_entry_stage.c_str(), 5) == 0) return true;
  if (names.title_stage.size() >= 5 && std::memcmp(stage, names.title_stage.data(), 5) == 0) return true;
  return false;
}
}  // namespace

std::string endpoint_name(int n) { return fmt::format("{}/discord-ipc-{}", platform::local_service_folder(), n); }

bool connect_pipe() {
  for (int n = 0; n < 10; ++n)
    if (presence().pipe.connect(endpoint_name(n))) return true;
  return false;
}

bool pipe_open() { return presence().pipe.is_open(); }

// A frame is the opcode and the body length, both little-endian, then the body: opcode 1 with 300
// bytes starts 01 00 00 00 2C 01 00 00.
bool write_frame(u32 opcode, std::string_view body) {
  std::string frame(8 + body.size(), '\0');
  const u32 length = static_cast<u32>(body.size());
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<char>(opcode >> (8 * i));
    frame[4 + i] = static_cast<char>(length >> (8 * i));
  }
  std::memcpy(frame.data() + 8, body.data(), body.size());
  return presence().pipe.write_all(frame.data(), frame.size());
}

bool read_frame(std::string& body) {
  u8 header[8];
  if (!presence().pipe.read_exact(header, 8)) return false;
  // The top byte is made unsigned first, because a value of 128 or more shifted by 24 would reach
  // an int's sign bit.
  const u32 length = header[4] | header[5] << 8 | header[6] << 16 | static_cast<u32>(header[7]) << 24;
  if (length > kMaxFrame) return false;
  body.resize(length);
  return length == 0 || presence().pipe.read_exact(body.data(), length);
}

// Throws away the client's replies so they don't pile up. A read starts only once a whole 8-byte
// header is waiting, so an idle connection returns at once.
void drain() {
  std::string dropped;
  while (presence().pipe.bytes_waiting() > 7)
    if (!read_frame(dropped)) return;
}

void close_pipe() { presence().pipe.close(); }

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // JSON forbids raw control bytes in strings. Without the cast, UTF-8 bytes would be negative
    // where char is signed, and dropped.
    if (static_cast<u8>(c) < 0x20) continue;
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string location_text() {
  char stage[8];
  if (!read_stage(stage) || !mem::is_guest_range(kRoomAddress, 1)) return "";
  return mp::location_name(stage, mem::load_be<u8>(mem::host_ptr(kRoomAddress)));
}

std::string details_text() {
  char stage[8] = {};
  const bool readable = read_stage(stage);
  if (!readable || stage[0] == 0 || on_title_pattern(stage)) return "On the title screen";
  std::string location = location_text();
  const u32 player = mem::is_guest_range(kPlayerPointer, 4) ? mem::load_be<u32>(mem::host_ptr(kPlayerPointer)) : 0;
  // Without a player, or in a place without a name, the first sea place stands in; with no such
  // names the text is just "Exploring ".
  if (player == 0 || location.empty()) {
    const auto& names = game_data::names();
    location = names.sea_places.empty() ? "" : names.sea_places[0];
  }
  return "Exploring " + location;
}

// Answers 1 while presence is off, 15 after a failed connection or handshake, 0 when the
// connection broke during a write, and 5 otherwise.
f64 presence_step() {
  Presence& p = presence();
  if (!presence_enabled()) {
    if (p.pipe.is_open()) {
      ++p.nonce;
      // A command without an activity clears what the client shows. Its result is not checked, as
      // the pipe closes either way.
      write_frame(1, fmt::format("{{\"cmd\":\"SET_ACTIVITY\",\"args\":{{\"pid\":{}}},\"nonce\":\"{}\"}}", ::getpid(), p.nonce));
      drain();
      close_pipe();
      log::info("discord: rich presence off");
    }
    p.last_activity.clear();
    return 1;
  }
  if (!p.pipe.is_open()) {
    if (!connect_pipe()) return 15;
    std::string reply;
    // The handshake must be answered before any command is sent; any frame that can be read counts
    // as the answer.
    if (!write_frame(0, fmt::format("{{\"v\":1,\"client_id\":\"{}\"}}", KS_DISCORD_APP_ID)) || !read_frame(reply)) {
      close_pipe();
      return 15;
    }
    log::info("discord: rich presence connected");
    // A new connection has been told nothing yet, so the same activity has to be sent again.
    p.last_activity.clear();
  }
  const std::string details = details_text();
  std::string state = "Playing solo";
  std::string party;
  if (mp::in_room()) {
    const std::string room = mp::room_code();
    state = "Co-op in room " + room;
    party = fmt::format(",\"party\":{{\"id\":\"kestrel-{}\",\"size\":[{},8]}}", json_escape(room), mp::player_count());
  }
  const std::string activity = fmt::format(
      "{{\"details\":\"{}\",\"state\":\"{}\",\"timestamps\":{{\"start\":{}}},\"assets\":{{\"large_image\":\"kestrelicon\","
      "\"large_text\":\"Kestrel: The Starfold HD on PC\"}}{}}}",
      json_escape(details), json_escape(state), p.start_time, party);
  if (activity != p.last_activity) {
    ++p.nonce;
    const std::string command = fmt::format("{{\"cmd\":\"SET_ACTIVITY\",\"args\":{{\"pid\":{},\"activity\":{}}},\"nonce\":\"{}\"}}",
                                            ::getpid(), activity, p.nonce);
    drain();
    if (!write_frame(1, command)) {
      log::info("discord: connection lost");
      // The activity is not recorded as sent; the next step, run at once, reconnects and sends it.
      close_pipe();
      return 0;
    }
    p.last_activity = activity;
  }
  drain();
  return 5;
}

bool stop_requested() {
  Presence& p = presence();
  std::lock_guard lock(p.mutex);
  return p.stopping;
}

void presence_thread() {
  Presence& p = presence();
  while (!stop_requested()) {
    const f64 seconds = presence_step();
    if (seconds <= 0) continue;
    std::unique_lock lock(p.mutex);
    // The predicate catches a stop() that came before this wait began, and ignores spurious
    // wake-ups.
    p.wake.wait_for(lock, std::chrono::duration<f64>(seconds), [&] { return p.stopping; });
  }
  // The connection goes with the thread, so the record's destruction closes nothing.
  close_pipe();
}

void stop() {
  Presence& p = presence();
  if (!p.thread.joinable()) return;
  // A thread cannot join itself.
  if (p.thread.get_id() == std::this_thread::get_id()) {
    // The process ends from the presence thread itself: nothing else runs the loop.
    p.thread.detach();
    return;
  }
  {
    std::lock_guard lock(p.mutex);
    p.stopping = true;
  }
  p.wake.notify_all();
  p.pipe.interrupt();  // a read waiting on a client that never answers
  p.thread.join();
  // Cleared only after the join, so the old thread still sees the interrupt and the next one
  // starts without it.
  p.pipe.clear_interrupt();
  std::lock_guard lock(p.mutex);
  p.stopping = false;
}

void start() {
  if (const auto v = platform::get_env("KS_NO_DISCORD"); v && v->rfind('1', 0) == 0) return;
  Presence& p = presence();
  if (p.thread.joinable()) return;  // one loop per process: two would share the connection
  // Set once, so the elapsed time shown carries on through stop() and start().
  if (p.start_time == 0)
    p.start_time = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // What the loop reads exists before the exit handler is registered, so it is destroyed
  // only after the handler has joined the thread; every path through exit() runs it.
  presence_enabled();
  game_data::names();
  // A static, so repeated starts register the handler once.
  static const bool at_exit = std::atexit([] { stop(); }) == 0;
  (void)at_exit;
  try {
    p.thread = std::thread([] { log::guard_thread("discord presence", [] { presence_thread(); }); });
    g_threads_started.fetch_add(1);
  } catch (const std::system_error& e) {
    log::info("discord: no presence thread ({}), running without presence", e.what());
  }
}

void set_start_time(s64 unix_seconds) { presence().start_time = unix_seconds; }
int threads_started() { return g_threads_started.load(); }
void reset_for_test() {
  Presence& p = presence();
  p.pipe.close();
  p.nonce = 0;
  p.last_activity.clear();
}
}  // namespace ks::discord
