/*
 * Draws an ImGui inspector over the running game, with tabs for the scene, actors, draws,
 * multiplayer copies and raw guest memory. handle_event queues input under a mutex; draw reads the
 * settings on its first call, switches the draw capture on or off, and while the window is open
 * drains the queue through pump_input before building the tabs. They all share one State object.
 * Guest values come through range-checked readers that give 0 for a bad address, so a null or
 * stale pointer shows as empty data.
 */
#include "devtools/gpu/explorer.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "devtools/gpu/draw_capture.h"
#include "highfps/uniform_blocks.h"
#include "online/mp.h"
#include "platform/env.h"

namespace ks::explorer {
namespace sdl = platform::sdl;

namespace {
// event_mutex guards only the event queue, and open and labels are atomics. The other fields have
// no lock, so they belong to the thread that calls draw.
struct State {
  std::atomic<bool> open{false};
  std::atomic<bool> labels{false};
  bool settings_read = false;
  std::mutex event_mutex;
  std::vector<sdl::Event> events;
  u32 view_address = 0;
  char address_text[16] = {};
  std::vector<ActorRow> actors;
  double last_refresh = 0;
  // Offset of the list node inside an actor, 0 until find_list_node has found it. It is kept from
  // then on.
  u32 node_offset = 0;
  int sort_mode = 1;
  bool held[kKeyCount] = {};
  // Keys whose release pump_input has put off to its next call.
  bool release_next[kKeyCount] = {};
  bool keys_applied = false;
  DumpRange dump;
};
State& state() {
  // Allocated once and never freed, so it stays valid for callers that run while the process is
  // ending.
  static State* s = new State;
  return *s;
}

u16 guest_u16(u32 a) { return mem::is_guest_range(a, 2) ? mem::load_be<u16>(mem::host_ptr(a)) : 0; }
u8 guest_u8(u32 a) { return mem::is_guest_range(a, 1) ? *mem::host_ptr(a) : 0; }

// The explorer's keys take effect at the next NewFrame; ImGui's named keys point at them
// only while the explorer's window is drawn, so the menu keeps its own mapping.
constexpr std::pair<int, int> kKeyMap[] = {
    {ImGuiKey_Backspace, kKeyBackspace}, {ImGuiKey_Enter, kKeyEnter},           {ImGuiKey_Escape, kKeyEscape},
    {ImGuiKey_Delete, kKeyDelete},       {ImGuiKey_RightArrow, kKeyRightArrow}, {ImGuiKey_LeftArrow, kKeyLeftArrow},
    {ImGuiKey_A, kKeyA + 0},             {ImGuiKey_C, kKeyA + 2},               {ImGuiKey_V, kKeyA + 21},
    {ImGuiKey_X, kKeyA + 23},            {ImGuiKey_Y, kKeyA + 24},              {ImGuiKey_Z, kKeyA + 25},
};

// Passing false releases the explorer's whole key range in ImGui without touching the held array.
void write_held_keys(bool on) {
  ImGuiIO& io = ImGui::GetIO();
  for (int k = 0; k < kKeyCount; ++k) io.KeysDown[kKeyBase + k] = on && state().held[k];
}

void draw_labels(const f32* camera, const std::vector<rr::CopyListEntry>& copies) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  for (const auto& c : copies) {
    f32 sx = 0, sy = 0;
    // project gives fractions of the screen, scaled to pixels below. A copy it rejects gets no
    // label.
    if (!project(camera, c.x, c.y, c.z, sx, sy)) continue;
    // The first match wins, so a hidden copy is grey even when it is also a replayed one or an
    // item.
    const ImU32 colour = c.hidden  ? IM_COL32(150, 150, 150, 200)
                         : c.extra ? IM_COL32(255, 120, 255, 255)
                         : c.kind  ? IM_COL32(255, 230, 60, 255)
                                   : IM_COL32(80, 220, 255, 255);
    const ImVec2 p(sx * size.x, sy * size.y);
    dl->AddCircleFilled(p, 3.5f, colour);
    dl->AddText(ImVec2(p.x + 5, p.y - 7), colour, fmt::format("{:08X}", c.key).c_str());
  }
}

}  // namespace

void draw_scene_tab(bool has_camera, const f32* camera) {
  // The ninth byte stays zero and ends the text when the name fills all eight.
  char stage[9] = {};
  for (int i = 0; i < 8; ++i) stage[i] = static_cast<char>(guest_u8(kStageName + i));
  ImGui::Text("stage %s  room %d  point %d", stage, static_cast<s8>(guest_u8(kRoom)),
              static_cast<s16>(guest_u16(kStartPoint)));
  const u32 player = guest_u32(kPlayerPointer);
  if (in_mem2(player, 0x400)) {
    ImGui::Text("player actor %08X", player);
    ImGui::Text("pos   %.1f %.1f %.1f", guest_f32(player + 0x314), guest_f32(player + 0x318), guest_f32(player + 0x31C));
    ImGui::Text("angle %d %d %d  shape %d  room %d", static_cast<s16>(guest_u16(player + 0x320)),
                static_cast<s16>(guest_u16(player + 0x322)), static_cast<s16>(guest_u16(player + 0x324)),
                static_cast<s16>(guest_u16(player + 0x32A)), static_cast<s8>(guest_u8(player + 0x326)));
    if (ImGui::SmallButton("inspect player memory")) state().view_address = player;
  } else {
    ImGui::TextDisabled("no player actor");
  }
  // Element 5 of the projection is the cotangent of half the vertical field of view, so a value of
  // 1 gives 2 * atan(1), or 90 degrees.
  if (has_camera)
    ImGui::Text("camera %.1f %.1f %.1f  fov y %.1f deg", camera[3], camera[7], camera[11],
                2.0f * std::atan(1.0f / camera[16 + 5]) * 57.29578f);
  ImGui::Text("game frame %u  multiplayer %s", mp::game_frame.load(std::memory_order_relaxed),
              mp::in_room() ? "connected" : "off");
}

constexpr ImGuiTableFlags kTableFlags =
    ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;

void draw_actors_tab() {
  State& s = state();
  const double now = ImGui::GetTime();
  // The list is walked and sorted at most twice a second. A change of sort mode therefore shows at
  // the next refresh, and the rows in between may describe actors as they were up to half a second
  // ago.
  if (now - s.last_refresh > 0.5) {
    collect_actors(s.actors);
    if (s.sort_mode == 1)
      std::sort(s.actors.begin(), s.actors.end(),
                [](const ActorRow& a, const ActorRow& b) { return a.distance < b.distance; });
    s.last_refresh = now;
  }
  ImGui::RadioButton("list order", &s.sort_mode, 0);
  ImGui::SameLine();
  ImGui::RadioButton("nearest first", &s.sort_mode, 1);
  ImGui::SameLine();
  ImGui::TextDisabled("%zu actors (list node at +%X)", s.actors.size(), s.node_offset);
  // A table with ScrollY scrolls inside a given outer height, so it takes what is left of the
  // window.
  const ImVec2 outer(0, ImGui::GetContentRegionAvail().y - 4);
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("actors", 5, kTableFlags, outer)) return;
  for (const char* h : {"actor", "proc", "position", "distance", ""}) ImGui::TableSetupColumn(h);
  ImGui::TableHeadersRow();
  const u32 player = guest_u32(kPlayerPointer);
  for (const auto& r : s.actors) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%08X%s", r.actor, r.actor == player ? " (player)" : "");
    ImGui::TableNextColumn();
    ImGui::Text("%04X", r.proc);
    ImGui::TableNextColumn();
    if (std::isfinite(r.x)) ImGui::Text("%.0f %.0f %.0f", r.x, r.y, r.z);
    ImGui::TableNextColumn();
    if (std::isfinite(r.distance)) ImGui::Text("%.0f", r.distance);
    ImGui::TableNextColumn();
    // The buttons of all rows have the same label, so the actor's address gives each its own ImGui
    // ID.
    ImGui::PushID(static_cast<int>(r.actor));
    if (ImGui::SmallButton("memory")) s.view_address = r.actor;
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void draw_multiplayer_tab(bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                          s32 copy_frame) {
  ImGui::Text("copies drawn in frame %u: %zu", static_cast<u32>(copy_frame), copies.size());
  ImGui::TextDisabled("hide a key to stop drawing that copy; labels: yellow item, cyan skinned, pink replayed, grey hidden");
  const ImVec2 outer(0, ImGui::GetContentRegionAvail().y - 4);
  if (!ImGui::BeginTable("copies", 7, kTableFlags, outer)) return;
  for (const char* h : {"key", "kind", "player", "target", "world", "screen", "hide"}) ImGui::TableSetupColumn(h);
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  int i = 0;
  for (const auto& c : copies) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%08X", c.key);
    ImGui::TableNextColumn();
    const std::string kind = c.extra ? "replay" : c.kind ? "item" : fmt::format("skin +{:X}", c.part);
    ImGui::Text("%s%s", kind.c_str(), c.hidden ? " (hidden)" : "");
    ImGui::TableNextColumn();
    ImGui::Text("%d", static_cast<s32>(c.copy_index));
    ImGui::TableNextColumn();
    ImGui::Text("%08X", c.render_target);
    ImGui::TableNextColumn();
    ImGui::Text("%.0f %.0f %.0f", c.x, c.y, c.z);
    ImGui::TableNextColumn();
    f32 sx = 0, sy = 0;
    if (has_camera && project(camera, c.x, c.y, c.z, sx, sy)) ImGui::Text("%.0f, %.0f", sx * size.x, sy * size.y);
    ImGui::TableNextColumn();
    // The row number, not the key, makes the ID, so two rows with the same key still have separate
    // check boxes.
    ImGui::PushID(i++);
    bool hidden = rr::is_hidden(c.key);
    // Checkbox returns true only in the frame of a click, so the hidden set is written on a change
    // and otherwise just read.
    if (ImGui::Checkbox("##h", &hidden)) rr::set_hidden(c.key, hidden);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

namespace {
void draw_window(u32 frame, bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                 s32 copy_frame) {
  State& s = state();
  ImGui::SetNextWindowPos(ImVec2(20, 60), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(760, 620), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.9f);
  bool keep = true;
  const bool visible = ImGui::Begin("Kestrel Explorer (F3)", &keep);
  // The close box only clears the flag. This frame is still drawn to its end, and the next draw
  // call releases the held keys.
  if (!keep) s.open.store(false);
  if (!visible) {
    // Unlike tables and tabs, a window needs its End even when Begin returned false, as for a
    // collapsed one.
    ImGui::End();
    return;
  }
  bool labels = s.labels.load();
  if (ImGui::Checkbox("labels on screen", &labels)) s.labels.store(labels);
  ImGui::SameLine();
  ImGui::Checkbox("freeze draws", &freeze_draws);
  ImGui::SameLine();
  ImGui::TextDisabled("gpu frame %u", frame);
  if (ImGui::BeginTabBar("tabs")) {
    if (ImGui::BeginTabItem("Scene")) {
      draw_scene_tab(has_camera, camera);
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Actors")) {
      draw_actors_tab();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Draws")) {
      draw_draws_tab();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Multiplayer")) {
      draw_multiplayer_tab(has_camera, camera, copies, copy_frame);
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Memory")) {
      draw_memory_view();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::End();
}
}  // namespace

bool in_mem2(u32 address, u32 length) {
  // The sum is made in 64 bits: 0xFFFFFFF0 + 0x400 would wrap to 0x3F0 in 32 bits and pass the
  // upper limit.
  return address >= 0x10000000u && u64{address} + length <= 0x50000000ull;
}

u32 guest_u32(u32 a) { return mem::is_guest_range(a, 4) ? mem::load_be<u32>(mem::host_ptr(a)) : 0; }

f32 guest_f32(u32 a) { return mem::is_guest_range(a, 4) ? mem::load_be<f32>(mem::host_ptr(a)) : 0.0f; }

// Turns an SDL keycode into an index of the held array, or -1 for a key the explorer doesn't use.
// Letters arrive in lower case: 'c' is 99, which gives kKeyA + 2, the entry kKeyMap ties to
// ImGuiKey_C. Codes from 0x40000000 up are scancodes with SDL's mask bit; 0x40000058 is the
// keypad's Enter.
int key_for_keycode(s32 k) {
  if (k >= '0' && k <= '9') return kKey0 + (k - '0');
  if (k >= 'a' && k <= 'z') return kKeyA + (k - 'a');
  switch (k) {
    case 8: return kKeyBackspace;
    case 13:
    case 0x40000058: return kKeyEnter;
    case 27: return kKeyEscape;
    case 127: return kKeyDelete;
    case 0x4000004F: return kKeyRightArrow;
    case 0x40000050: return kKeyLeftArrow;
    default: return -1;
  }
}

bool key_held(int key) { return key >= 0 && key < kKeyCount && state().held[key]; }
bool is_open() { return state().open.load(); }
u32 list_node_offset() { return state().node_offset; }

void toggle() {
  const bool now = !state().open.load();
  state().open.store(now);
  log::info("explorer: {}", now ? "open (F3 closes)" : "closed");
}

void handle_event(const sdl::Event& e) {
  // This comes before the open test, as the key must also work while the window is closed. Repeats
  // are left out, or holding the key would flip the window over and over.
  if (e.type == sdl::kKeyDown && !e.repeat && e.key == sdl::kKeyF3) {
    toggle();
    return;
  }
  // Nothing is queued while the window is closed, since only an open window drains the queue.
  if (!state().open.load()) return;
  if (e.type == sdl::kKeyDown || e.type == sdl::kKeyUp || e.type == sdl::kTextInput || e.type == sdl::kMouseWheel) {
    std::lock_guard lock(state().event_mutex);
    state().events.push_back(e);
  }
}

void pump_input() {
  State& s = state();
  std::vector<sdl::Event> events;
  {
    std::lock_guard lock(s.event_mutex);
    // The swap keeps the lock short: events are handled below without it, and new ones collect in
    // the emptied queue.
    events.swap(s.events);
  }
  // A key pressed and let go in one batch stays down for one frame so ImGui sees it.
  bool batch_down[kKeyCount] = {};
  // Put-off releases come before the new events, so a key pressed again in this batch ends up
  // held.
  for (int k = 0; k < kKeyCount; ++k)
    if (s.release_next[k]) s.held[k] = s.release_next[k] = false;
  ImGuiIO& io = ImGui::GetIO();
  for (const auto& e : events) {
    switch (e.type) {
      case sdl::kKeyDown:
      case sdl::kKeyUp: {
        const int k = key_for_keycode(e.key);
        if (k < 0) break;
        if (e.type == sdl::kKeyDown) {
          s.held[k] = batch_down[k] = true;
        } else if (batch_down[k]) {
          // With key-down and key-up in one batch, held stays true for this frame and the next
          // call clears it. Clearing it here would hide the tap from ImGui, which sees only the
          // state after the whole batch.
          s.release_next[k] = true;
        } else {
          s.held[k] = false;
        }
        break;
      }
      case sdl::kTextInput: {
        // The length is bounded by the array, so text that fills it without a terminator is not
        // read past its end.
        const std::string text(e.text, strnlen(e.text, sizeof e.text));
        io.AddInputCharactersUTF8(text.c_str());
        break;
      }
      case sdl::kMouseWheel:
        // Added, not assigned, so several wheel events in one batch all count.
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        break;
      default:
        break;
    }
  }
  write_held_keys(true);
  s.keys_applied = true;
}

// Projects a world point to screen fractions with (0, 0) at the top left. cam holds 32 floats: a
// row-major camera-to-world matrix, whose fourth column is the eye position, then the projection
// at 16. Subtracting the eye and multiplying by the transposed rotation takes the point into view
// space.
bool project(const f32* cam, f32 x, f32 y, f32 z, f32& sx, f32& sy) {
  const f32* C = cam;
  const f32* P = cam + 16;
  const f32 dx = x - C[3], dy = y - C[7], dz = z - C[11];
  const f32 vx = dx * C[0] + dy * C[4] + dz * C[8];
  const f32 vy = dx * C[1] + dy * C[5] + dz * C[9];
  const f32 vz = dx * C[2] + dy * C[6] + dz * C[10];
  const f32 w = P[12] * vx + P[13] * vy + P[14] * vz + P[15];
  // Rejects points behind the camera or too near it, before the division. Written as a negated
  // test, it also rejects a NaN.
  if (!(w >= 1.0f)) return false;
  sx = 0.5f + 0.5f * (P[0] * vx + P[1] * vy + P[2] * vz + P[3]) / w;
  // Clip y points up and screen y down, hence the minus: a clip y equal to w gives 0, the top
  // edge, and one of 0 gives the middle.
  sy = 0.5f - 0.5f * (P[4] * vx + P[5] * vy + P[6] * vz + P[7]) / w;
  return true;
}

// Finds the offset of the list node embedded in an actor, or 0 when there is none. A node is
// recognised by its word at +12 pointing back to the actor, with the previous node at +0 and the
// next at +8. The last offset tried, 764, reads up to +0x308, well inside the 0x400 bytes checked
// first.
u32 find_list_node(u32 actor) {
  if (!in_mem2(actor, 0x400)) return 0;
  for (u32 off = 0; off <= 764; off += 4) {
    if (guest_u32(actor + off + 12) != actor) continue;
    const u32 next = guest_u32(actor + off + 8);
    const u32 prev = guest_u32(actor + off);
    // At least one link must be set, and each link that is set must point into MEM2. A match with
    // two null links is passed over, as nothing then shows that it is a node.
    if (next != 0 ? in_mem2(next, 16) && (prev == 0 || in_mem2(prev, 16)) : prev != 0 && in_mem2(prev, 16))
      return off;
  }
  return 0;
}

void collect_actors(std::vector<ActorRow>& out) {
  out.clear();
  State& s = state();
  const u32 player = guest_u32(kPlayerPointer);
  if (!in_mem2(player, 0x400)) return;
  // The search runs on the player alone. Other actors are reached through their node's +12 word,
  // so their own offset is never needed.
  if (s.node_offset == 0) s.node_offset = find_list_node(player);
  if (s.node_offset == 0) return;
  const f32 px = guest_f32(player + 0x314), py = guest_f32(player + 0x318), pz = guest_f32(player + 0x31C);
  u32 node = player + s.node_offset;
  // Goes back from the player to the head of the list. The step limit ends the walk if the links
  // form a ring.
  for (u32 i = 0; i < kMaxWalk; ++i) {
    const u32 prev = guest_u32(node);
    if (!in_mem2(prev, 16)) break;
    node = prev;
  }
  std::unordered_set<u32> visited;
  // Follows the next links from the head. insert fails on a node seen before, which ends the walk
  // on a loop, and the range test comes first so that a bad link is never entered in the set.
  while (node != 0 && visited.size() < kMaxWalk && in_mem2(node, 16) && visited.insert(node).second) {
    const u32 actor = guest_u32(node + 12);
    // A node with a bad actor pointer is skipped, but the walk goes on through its next link.
    if (in_mem2(actor, 0x400)) {
      ActorRow r;
      r.actor = actor;
      r.proc = guest_u16(actor + 8);
      r.x = guest_f32(actor + 0x314);
      r.y = guest_f32(actor + 0x318);
      r.z = guest_f32(actor + 0x31C);
      // An unusable position becomes NaN, which the table leaves blank, and an infinite distance,
      // which sorts the actor last.
      if (!std::isfinite(r.x) || std::fabs(r.x) > 1000000.0f) {
        r.x = r.y = r.z = std::numeric_limits<f32>::quiet_NaN();
        r.distance = std::numeric_limits<f32>::infinity();
      } else {
        r.distance = std::hypot(r.x - px, r.y - py, r.z - pz);
      }
      out.push_back(r);
    }
    node = guest_u32(node + 8);
  }
}

void draw_memory_view() {
  State& s = state();
  ImGui::SetNextItemWidth(120);
  if (ImGui::InputText("address", s.address_text, sizeof s.address_text,
                       ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue))
    s.view_address = static_cast<u32>(std::strtoul(s.address_text, nullptr, 16)) & ~3u;
  ImGui::SameLine();
  if (ImGui::Button("player")) s.view_address = guest_u32(kPlayerPointer);
  ImGui::SameLine();
  if (ImGui::Button("-0x100")) s.view_address -= 0x100;
  ImGui::SameLine();
  if (ImGui::Button("+0x100")) s.view_address += 0x100;
  // Read after the buttons, so a click shows its new address in the same frame. The steps may
  // leave MEM2 or wrap around zero; the test below covers both.
  const u32 base = s.view_address;
  if (!in_mem2(base, 0x100)) {
    ImGui::TextDisabled("not a readable guest address (MEM2 %08X-%08X)", 0x10000000u, 0x50000000u);
    return;
  }
  ImGui::TextDisabled("click a word that looks like a pointer to follow it");
  for (u32 r = 0; r < 16; ++r) {
    const u32 row = base + 16 * r;
    ImGui::Text("%08X", row);
    f32 floats[4];
    for (u32 w = 0; w < 4; ++w) {
      const u32 a = row + 4 * w;
      const u32 v = guest_u32(a);
      // guest_u32 has already put the word in host byte order, so copying its bits gives the float
      // the guest would read.
      std::memcpy(&floats[w], &v, 4);
      ImGui::SameLine();
      // The address is the ID because equal words have equal labels.
      ImGui::PushID(static_cast<int>(a));
      const bool pointer = in_mem2(v, 4);
      if (pointer) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(120, 200, 255, 255));
      // The button comes first in the condition so that it is drawn for every word; pointer then
      // decides whether a click is followed.
      if (ImGui::SmallButton(fmt::format("{:08X}", v).c_str()) && pointer) s.view_address = v & ~3u;
      if (pointer) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("+%X  u32 %u  s32 %d  f32 %g  s16 %d %d", a - base, v, static_cast<s32>(v),
                          static_cast<double>(floats[w]), static_cast<s16>(v >> 16), static_cast<s16>(v & 0xFFFF));
      ImGui::PopID();
    }
    ImGui::SameLine();
    ImGui::TextDisabled("%9.2f %9.2f %9.2f %9.2f", floats[0], floats[1], floats[2], floats[3]);
  }
}

void read_settings() {
  State& s = state();
  const auto first_is_1 = [](const char* name) {
    const auto v = platform::get_env(name);
    return v && !v->empty() && (*v)[0] == '1';
  };
  if (first_is_1("KS_EXPLORER")) s.open.store(true);
  if (first_is_1("KS_EXPLORER_LABELS")) s.labels.store(true);
  if (const auto v = platform::get_env("KS_EXPLORER_HIDE")) {
    const char* p = v->c_str();
    while (*p) {
      char* end = nullptr;
      // Keys are hex with one separating character between them, so "1A2B,3C" hides 0x1A2B and
      // 0x3C. Stepping over a character after each number also moves the loop on where strtoul
      // read no digits.
      const u32 key = static_cast<u32>(std::strtoul(p, &end, 16));
      hide_draw(key, true);
      p = end;
      if (*p) ++p;
    }
  }
  if (const auto v = platform::get_env("KS_EXPLORER_DUMP")) parse_dump_setting(v->c_str());
}

void draw() {
  State& s = state();
  // The environment is read at the first draw, before the open flag is tested, so a variable can
  // open the window from the first image.
  if (!s.settings_read) {
    s.settings_read = true;
    read_settings();
  }
  const u32 frame = debug::frame_number();
  const DumpRange& d = s.dump;
  // Recording starts two frames ahead, as a frame's records are shown only once a later frame's
  // draw arrives. For a range that begins at 100, capture is on from frame 98. A last frame of 0
  // means no dump.
  const bool dump_soon = d.last != 0 && frame <= d.last && u64{frame} + 2 >= d.first;
  // Hidden meshes need the capture even with the window closed, since the filter drops draws only
  // while it is active.
  capture_active.store(hidden_draw_count() != 0 || s.open.load() || dump_soon);
  f32 camera[32] = {};
  const bool has_camera = fps60::camera_matrices(camera);
  std::vector<rr::CopyListEntry> copies;
  const s32 copy_frame = rr::copy_list(copies);
  if (d.last != 0 && d.first <= frame && frame <= d.last) write_frame_dump(frame, has_camera, camera, copies, copy_frame);
  if (s.labels.load() && has_camera) draw_labels(camera, copies);
  if (!s.open.load()) {
    // Keys held when the window closed are let go: their key-up events are not queued.
    if (s.keys_applied) {
      write_held_keys(false);
      s.keys_applied = false;
      std::fill(std::begin(s.held), std::end(s.held), false);
      std::fill(std::begin(s.release_next), std::end(s.release_next), false);
    }
    return;
  }
  pump_input();
  // Must stay a named local: its destructor puts the former key map back after the window is
  // drawn.
  const ExplorerKeyMap keys;
  draw_window(frame, has_camera, camera, copies, copy_frame);
}

static_assert(ImGuiKey_COUNT <= 32);
ExplorerKeyMap::ExplorerKeyMap() {
  ImGuiIO& io = ImGui::GetIO();
  // The whole map is saved before any entry changes, so the destructor can restore it exactly.
  std::copy(std::begin(io.KeyMap), std::end(io.KeyMap), saved_);
  for (const auto& [imgui_key, k] : kKeyMap) io.KeyMap[imgui_key] = kKeyBase + k;
}
ExplorerKeyMap::~ExplorerKeyMap() {
  ImGuiIO& io = ImGui::GetIO();
  std::copy(saved_, saved_ + ImGuiKey_COUNT, io.KeyMap);
}

u32 view_address() { return state().view_address; }

void reset_for_test() {
  State& s = state();
  s.open.store(false);
  s.labels.store(false);
  // Makes the next draw read the environment again. Meshes hidden through it live in the draw
  // capture and have a reset of their own.
  s.settings_read = false;
  s.events.clear();
  s.view_address = 0;
  std::memset(s.address_text, 0, sizeof s.address_text);
  s.actors.clear();
  s.last_refresh = 0;
  s.node_offset = 0;
  s.sort_mode = 1;
  std::fill(std::begin(s.held), std::end(s.held), false);
  std::fill(std::begin(s.release_next), std::end(s.release_next), false);
  s.keys_applied = false;
  s.dump = DumpRange{};
}

// Gives the live range, not a copy, so a change through it takes effect at the next draw.
DumpRange& dump_range() { return state().dump; }
}  // namespace ks::explorer
