// The room connection: join and disconnect, the network thread with its send rates, UDP
// with its receive loop, and the readers the menu uses.
#include <utility>
// Boost 1.74's Asio needs <utility> before its headers under C++20.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "core/guest_memory.h"
#include "core/log.h"
#include "online/location_names.h"
#include "online/lookup.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"
#include "online/websocket.h"
#include "online/world_inbox.h"
#include "platform/env.h"
#include "settings/rando_game.h"
#include "settings/settings.h"

namespace ks::mp {
namespace asio = boost::asio;
using udp = asio::ip::udp;

std::atomic<bool> joined{false};
std::atomic<bool> running{false};
std::atomic<s32> own_index{-1};
std::atomic<s32> own_colour_slot{0};
std::atomic<u32> game_frame{0};
std::atomic<bool> inventory_unsent{true};

namespace {
struct Connection {
  std::mutex state_mutex;
  std::mutex status_mutex;
  std::string status = "Not connected";
  std::string room = "PUBLIC";
  std::string name = "Pell";
  std::map<s32, RemotePlayer> roster;
  PlayerStateBytes local_state{};
  bool local_state_valid = false;
  std::map<u16, SkinRecord> skin;
  std::map<u32, RigidRecord> rigid;
  std::vector<std::string> chat_out;
  std::vector<std::vector<u8>> events_out;
  PendingInventory inventory;
  std::vector<ChatLine> chat;
  WorldInbox inbox;

  asio::io_context udp_io;
  std::optional<udp::socket> socket;
  udp::endpoint server;
  bool connect_failed = false;
  std::array<u8, 65536> receive_buffer{};
  std::thread network;
  f64 last_world_text = 0;
  std::atomic<int> timeout_ms{10000};
};
Connection& conn() {
  static Connection c;
  return c;
}
std::atomic<bool> g_fail_udp_connect{false};

// Every join and disconnect starts a new connection number; the threads of an older one see
// that they are no longer current, drop what they still receive and end by themselves.
std::atomic<u64> g_connection{0};
thread_local u64 t_connection = 0;
// The connection number and room index of the last welcome, so a connection that ends says
// goodbye under the index it was given even after a new join reset own_index.
std::atomic<u64> g_welcomed{0};

// What one connection's thread works with, copied at the join.
struct Link {
  std::string room, name, ws_url, udp_server, udp_host, udp_port;
};

void send_udp(const u8* bytes, size_t length) {
  Connection& c = conn();
  if (!c.socket) return;
  boost::system::error_code ec;
  c.socket->send_to(asio::buffer(bytes, length), c.server, 0, ec);
}

void send(const std::vector<u8>& m) { send_message(m.data(), m.size()); }

// One pass takes at most this many datagrams or this long, so a flood never keeps the
// thread from sending, joining or seeing that it should stop.
constexpr int kDatagramsPerPass = 64;
constexpr auto kPassTime = std::chrono::milliseconds(5);

void drain_udp() {
  Connection& c = conn();
  const auto end = std::chrono::steady_clock::now() + kPassTime;
  for (int taken = 0; taken < kDatagramsPerPass && connection_live(); ++taken) {
    boost::system::error_code ec;
    udp::endpoint from;
    const size_t n = c.socket->receive_from(asio::buffer(c.receive_buffer), from, 0, ec);
    if (ec || n == 0) return;
    // An unconnected socket hears anyone; only the server's datagrams count.
    if (c.connect_failed && from != c.server) continue;
    handle_message(c.receive_buffer.data(), static_cast<s32>(n));
    if (std::chrono::steady_clock::now() >= end) return;
  }
}

// Waits up to 5 ms for a datagram, then takes every one already waiting.
void wait_udp(bool& armed, bool& readable) {
  Connection& c = conn();
  if (!c.socket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  if (!armed) {
    armed = true;
    c.socket->async_wait(udp::socket::wait_read, [&](const boost::system::error_code& ec) {
      armed = false;
      readable = !ec;
    });
  }
  c.udp_io.restart();
  c.udp_io.run_for(std::chrono::milliseconds(5));
  if (readable) {
    readable = false;
    drain_udp();
  }
}

void rigid_log(const std::vector<u8>& message) {
  static const bool enabled = platform::has_env("KS_RR_RIGIDLOG");
  static u64 count = 0;
  if (!enabled) return;
  // The rigid block, when there is one, follows the optional PlayerState block.
  size_t offset = 7;
  int parts = 0;
  for (int b = 0; b < message[6] && offset + 5 <= message.size(); ++b) {
    const u16 L = read_u16(&message[offset + 3]);
    if (message[offset + 2] == static_cast<u8>(StateBlockType::RigidParts) && L >= 1) parts = message[offset + 5];
    offset += 5 + L;
  }
  if (parts == 0) return;
  if (count++ % 300 != 0) return;
  std::string list;
  const u32 frame = game_frame.load();
  for (const auto& [key, r] : rigid_records()) list += fmt::format(" {:08X}/{}/{}", key, frame - r.frame, r.matrices.size());
  log::info("mp rigid send: {} of{}", parts, list);
}

void network_loop(const Link& link);
bool open_udp(const Link& link);

void close_udp() {
  Connection& c = conn();
  if (!c.socket) return;
  boost::system::error_code ec;
  c.socket->close(ec);
  c.socket.reset();
}

// Nothing of online play is thrown to a caller; a failure here ends the connection.
void network_thread(const Link& link) {
  try {
    if (link.ws_url.empty() && !open_udp(link)) {
      end_connection("");
      close_udp();
      return;
    }
    network_loop(link);
  } catch (const std::exception& e) {
    log::error("mp: the connection failed: {}", e.what());
    end_connection("Connection to the server lost");
    ws_close();
  }
  close_udp();
  // Refused or lost: the status says why, and the player is no longer in a room, so the
  // menu offers a new join and no chat line waits for a thread that has ended.
  end_connection("");
}

void network_loop(const Link& link) {
  Connection& c = conn();
  if (!link.ws_url.empty()) {
    std::string why;
    if (!ws_connect(link.ws_url, why)) {
      if (connection_live()) {
        log::error("mp: can't connect to {} ({})", link.ws_url, why);
        end_connection("Can't reach " + link.ws_url);
      }
      end_connection("");
      return;
    }
    ws_start_receive_thread();
  }
  u32 sequence = 0;
  f64 last_join = 0, last_state = 0;
  bool armed = false, readable = false;
  while (connection_live()) {
    const f64 now = now_seconds();
    if (!joined.load() && now - last_join > 0.5) {
      send(build_join(link.room, link.name));
      last_join = now;
    }
    if (joined.load() && now - last_state >= 1.0 / 30) {
      std::lock_guard lock(c.state_mutex);
      const auto message = build_state_message(own_index.load(), ++sequence);
      rigid_log(message);
      send(message);
      last_state = now;
    }
    if (joined.load()) {
      std::vector<std::string> chat;
      PendingInventory inventory;
      std::vector<std::vector<u8>> events;
      {
        std::lock_guard lock(c.state_mutex);
        chat.swap(c.chat_out);
        inventory = c.inventory;
        c.inventory.send = false;
        events.swap(c.events_out);
      }
      const s32 own = own_index.load();
      for (const auto& line : chat) send(build_chat(own, line));
      if (inventory.send) {
        std::vector<u8> payload{static_cast<u8>(EventKind::Inventory)};
        payload.insert(payload.end(), inventory.snapshot.begin(), inventory.snapshot.end());
        send(build_event(own, ++sequence, payload));
      }
      for (const auto& e : events) send(build_event(own, ++sequence, e));
      if (now - c.last_world_text > 3) {
        c.last_world_text = now;
        std::vector<u8> payload{static_cast<u8>(EventKind::WorldText)};
        const std::string_view text = cut_utf8(rando::world_text(), kMaxWorldText);
        payload.insert(payload.end(), text.begin(), text.end());
        send(build_event(own, ++sequence, payload));
      }
    }
    flush_peer_lines(now);
    if (ws_open()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    else wait_udp(armed, readable);
  }
  // Only a welcomed connection says goodbye, under the index it was given.
  if (const u64 w = g_welcomed.load(); w >> 8 == t_connection) send(build_leave(static_cast<s32>(w & 0xFF)));
  if (c.socket && armed) {
    boost::system::error_code ec;
    c.socket->cancel(ec);
    c.udp_io.restart();
    c.udp_io.run();
  }
  ws_close();
}

bool resolve_udp(const std::string& host, const std::string& port, udp::endpoint& out) {
  LookupAnswer answer;
  std::string error;
  if (lookup(host, port, answer, error) != LookupEnd::found) return false;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(answer.addresses.front(), ec);
  if (ec) return false;
  out = udp::endpoint(address, answer.port);
  return true;
}

// On the network thread; the name lookup under it never holds a join or a disconnect.
bool open_udp(const Link& link) {
  Connection& c = conn();
  const std::string &host = link.udp_host, &port = link.udp_port;
  try {
    udp::endpoint endpoint;
    if (!resolve_udp(host, port, endpoint)) {
      if (!connection_live()) return false;
      log::error("mp: can't resolve the server {}:{}", host, port);
      set_status("Can't find the server " + link.udp_server);
      return false;
    }
    boost::system::error_code ec;
    c.socket.emplace(c.udp_io);
    c.socket->open(endpoint.protocol(), ec);
    if (ec) {
      c.socket.reset();
      log::error("mp: no UDP socket");
      set_status("No network socket");
      return false;
    }
    c.socket->non_blocking(true, ec);
    c.server = endpoint;
    c.connect_failed = false;
    if (g_fail_udp_connect.load()) ec = asio::error::network_unreachable;
    else c.socket->connect(endpoint, ec);
    if (ec) {
      c.connect_failed = true;
      log::warn("mp: connect() failed ({})", ec.value());
    }
  } catch (const std::exception& e) {
    c.socket.reset();
    log::error("mp: no UDP socket");
    set_status("No network socket");
    return false;
  }
  log::info("mp: joining room {} on {}:{} as {}", link.room, host, port, printable(link.name));
  return true;
}
}  // namespace

std::mutex& state_mutex() { return conn().state_mutex; }

namespace {
std::atomic<bool> g_draw_missed{false};
std::atomic<u64> g_draw_turns{0};
}  // namespace
std::unique_lock<std::mutex> try_lock_state_for_draw() {
  std::unique_lock lock(conn().state_mutex, std::try_to_lock);
  if (lock.owns_lock()) g_draw_turns.fetch_add(1);
  else g_draw_missed.store(true);
  return lock;
}
void give_draw_a_turn() {
  if (!g_draw_missed.load()) return;
  using clock = std::chrono::steady_clock;
  // Per dispatching thread: the second the budget counts in, and what it spent of it.
  thread_local clock::time_point window{};
  thread_local clock::duration spent{};
  const auto start = clock::now();
  if (start - window >= std::chrono::seconds(1)) {
    window = start;
    spent = {};
  }
  const auto budget = std::chrono::duration_cast<clock::duration>(std::chrono::duration<f64>(kDrawTurnBudget));
  // Spent: the miss waits for the next second (the flag stays set).
  if (spent >= budget) return;
  g_draw_missed.store(false);
  const u64 turns = g_draw_turns.load();
  const auto wait = std::min(budget - spent,
                             std::chrono::duration_cast<clock::duration>(std::chrono::duration<f64>(kDrawTurnWait)));
  while (g_draw_turns.load() == turns && clock::now() - start < wait)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  spent += clock::now() - start;
}
std::mutex& status_mutex() { return conn().status_mutex; }
std::map<s32, RemotePlayer>& roster() { return conn().roster; }
PlayerStateBytes& local_player_state() { return conn().local_state; }
bool& local_player_state_valid() { return conn().local_state_valid; }
std::map<u16, SkinRecord>& skin_records() { return conn().skin; }
std::map<u32, RigidRecord>& rigid_records() { return conn().rigid; }
std::vector<std::string>& outgoing_chat() { return conn().chat_out; }
std::vector<std::vector<u8>>& outgoing_events() { return conn().events_out; }
PendingInventory& pending_inventory() { return conn().inventory; }
std::vector<ChatLine>& chat_history() { return conn().chat; }
WorldInbox& world_inbox() { return conn().inbox; }

void set_connect_timeout_ms(int ms) { conn().timeout_ms = ms; }
void set_udp_connect_fails_for_test(bool fail) { g_fail_udp_connect = fail; }
int connect_timeout_ms() { return conn().timeout_ms.load(); }

namespace {
std::atomic<f64 (*)()> g_test_clock{nullptr};
}

f64 now_seconds() {
  if (auto clock = g_test_clock.load(std::memory_order_relaxed)) return clock();
  using namespace std::chrono;
  return duration<f64>(steady_clock::now().time_since_epoch()).count();
}

void set_test_clock(f64 (*clock)()) { g_test_clock.store(clock); }

void set_status(const std::string& text) {
  std::lock_guard lock(conn().status_mutex);
  if (t_connection == 0 || t_connection == g_connection.load()) conn().status = text;
}
void set_status_locked(const std::string& text) { conn().status = text; }

void serve_connection(u64 number) { t_connection = number; }
u64 served_connection() { return t_connection; }
bool connection_current() { return t_connection == 0 || t_connection == g_connection.load(); }
bool connection_live() { return running.load() && connection_current(); }
std::unique_lock<std::mutex> lock_status_if_current() {
  std::unique_lock lock(conn().status_mutex);
  if (!connection_current()) lock.unlock();
  return lock;
}
void end_connection(const std::string& status) {
  const auto lock = lock_status_if_current();
  if (!lock.owns_lock()) return;
  if (!status.empty()) conn().status = status;
  joined = false;
  running = false;
}
void note_welcomed(s32 index) {
  const u64 number = t_connection ? t_connection : g_connection.load();
  g_welcomed = number << 8 | static_cast<u8>(index);
}
std::string status_text() {
  std::lock_guard lock(conn().status_mutex);
  return conn().status;
}

bool in_room() { return joined.load(); }
bool connecting() { return running.load() && !joined.load(); }
std::string room_code() {
  std::lock_guard lock(conn().status_mutex);
  return conn().room;
}
std::string player_name() {
  std::lock_guard lock(conn().status_mutex);
  return conn().name;
}
int player_count() {
  std::lock_guard lock(conn().state_mutex);
  return static_cast<int>(conn().roster.size()) + 1;
}

u32 slot_color(s32 slot) {
  static constexpr u8 rgb[8][3] = {{40, 170, 70},  {215, 45, 45},  {45, 100, 225}, {150, 70, 205},
                                   {235, 195, 40}, {240, 130, 30}, {40, 200, 210}, {235, 110, 175}};
  const auto& c = rgb[slot & 7];
  return 0xFF000000u | static_cast<u32>(c[2]) << 16 | static_cast<u32>(c[1]) << 8 | c[0];
}
u32 player_color(s32 slot) { return slot_color(slot); }

s32 story_host() {
  s32 host = own_index.load();
  for (const auto& [index, player] : conn().roster)
    if (player.world_text == rando::world_text() && (host < 0 || index < host)) host = index;
  return host;
}

void reset_world_state() {
  reset_sharing_state();
  WorldInbox& w = conn().inbox;
  w.full_story.reset();
  w.story_bits.clear();
  w.switch_records.clear();
  w.enemy_health.clear();
  w.follow_tables.clear();
  w.boss_warp = {};
  w.boss_warp_pending = false;
  w.cutscene.reset();
  w.handled.clear();
  w.handled_order.clear();
  conn().events_out.clear();
}

void send_message(const u8* bytes, size_t length) {
  if (ws_open()) ws_send(bytes, length);
  else send_udp(bytes, length);
}

// The connection ends on its own thread: the leave, the close and the server's answer never
// hold the caller (the menu, on the drawing thread).
void disconnect() {
  std::lock_guard lock(conn().status_mutex);
  g_connection.fetch_add(1);
  const bool was_running = running.exchange(false);
  joined = false;
  // A connection that ended by itself (refused, lost, not found) keeps the status that says why.
  if (was_running) conn().status = "Not connected";
}

void wait_until_left() {
  disconnect();
  if (conn().network.joinable()) conn().network.join();
}

void join(const std::string& server, const std::string& room, const std::string& name) {
  disconnect();
  if (server.empty()) return;
  Connection& c = conn();
  Link link;
  link.room = room.empty() ? "PUBLIC" : room;
  for (char& ch : link.room) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  link.name = name.empty() ? "Pell" : name;
  if (server.rfind("ws://", 0) == 0 || server.rfind("wss://", 0) == 0) {
    link.ws_url = server;
  } else {
    const size_t colon = server.find(':');
    link.udp_server = server;
    link.udp_host = server.substr(0, colon);
    link.udp_port = colon == std::string::npos ? "27015" : server.substr(colon + 1);
  }
  u64 number;
  {
    std::lock_guard lock(c.status_mutex);
    number = g_connection.fetch_add(1) + 1;
    c.room = link.room;
    c.name = link.name;
    joined = false;
    own_index = -1;
    inventory_unsent = true;
    running = true;
    c.status = "Connecting to " + server + "...";
  }
  {
    std::lock_guard lock(c.state_mutex);
    c.roster.clear();
    c.chat_out.clear();
    reset_world_state();
    reset_roster_log();
  }
  if (!link.ws_url.empty()) log::info("mp: joining room {} on {} as {}", link.room, link.ws_url, printable(link.name));
  // The connection before this one may still be closing: this one starts once it has ended,
  // on its own thread, so the caller never waits for it.
  c.network = std::thread([previous = std::move(c.network), number, link = std::move(link)]() mutable {
    if (previous.joinable()) previous.join();
    serve_connection(number);
    if (connection_live()) network_thread(link);
  });
}

void start() {
  const auto server = platform::get_env("KS_MP_SERVER");
  if (server && !server->empty()) {
    join(*server, platform::get_env("KS_MP_ROOM").value_or(""), platform::get_env("KS_MP_NAME").value_or(""));
    return;
  }
  Settings::Multiplayer mp;
  {
    std::lock_guard lock(settings::mutex());
    mp = settings::live().multiplayer;
  }
  if (mp.auto_connect && !mp.server.empty()) join(mp.server, mp.room, mp.name);
}

std::vector<PlayerInfo> players() {
  char stage[8]{};
  u8 room = 0;
  if (mem::guest_base && mem::is_guest_range(0x104741E4, 8) && mem::is_guest_range(0x104741EE, 1)) {
    std::memcpy(stage, mem::host_ptr(0x104741E4), 8);
    room = *mem::host_ptr(0x104741EE);
  }
  std::vector<PlayerInfo> rows;
  // The menu draws these rows: while the state mutex is held elsewhere it gets the last ones.
  static std::mutex shown_mutex;
  static std::vector<PlayerInfo> shown;
  auto lock = try_lock_state_for_draw();
  if (!lock.owns_lock()) {
    std::lock_guard shown_lock(shown_mutex);
    if (joined.load()) rows = shown;
    return rows;
  }
  if (!joined.load()) return rows;
  const std::string& own_world = rando::world_text();
  rows.push_back({player_name(), static_cast<u32>(own_colour_slot.load()), true, location_name(stage, room), own_world, true});
  for (const auto& [index, p] : conn().roster) {
    PlayerInfo row{p.name, p.colour_slot, false, "", p.world_text, p.world_text == own_world};
    if (!p.states.empty()) {
      const PlayerState s = decode_player_state(p.states.back().state);
      row.location = location_name(s.stage, s.room);
    }
    rows.push_back(std::move(row));
  }
  lock.unlock();
  std::lock_guard shown_lock(shown_mutex);
  shown = rows;
  return rows;
}

void send_chat(const std::string& text) {
  if (text.empty() || !in_room()) return;
  std::lock_guard lock(conn().state_mutex);
  conn().chat_out.push_back(text);
}

std::vector<ChatLineView> chat_lines(size_t n) {
  // The menu draws these: while the state mutex is held elsewhere it gets the last history.
  static std::mutex shown_mutex;
  static std::vector<ChatLine> shown;
  std::lock_guard shown_lock(shown_mutex);
  if (const auto lock = try_lock_state_for_draw(); lock.owns_lock()) shown = conn().chat;
  const auto& h = shown;
  const f64 now = now_seconds();
  std::vector<ChatLineView> out;
  for (size_t i = h.size() > n ? h.size() - n : 0; i < h.size(); ++i)
    out.push_back({h[i].name, h[i].text, h[i].slot, now - h[i].time});
  return out;
}
}  // namespace ks::mp
