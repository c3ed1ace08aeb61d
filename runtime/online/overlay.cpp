/*
 * Draws the multiplayer overlay for a frame: name tags over the other players, then the chat box.
 * For the tags, each roster entry's received states are sampled at a time slightly in the past,
 * the result is projected through the game camera, and the layout becomes a list of plain shapes
 * that a last loop hands to ImGui. Layout reads shared state and happens only when the state mutex
 * is free; otherwise the previous list is drawn again. The camera and menu callbacks must be set
 * before any tag can appear or an open menu can hide them.
 */
#include "online/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "online/chat.h"
#include "online/sharing.h"
#include "platform/env.h"
#include "settings/settings.h"

namespace ks::mp {
namespace {
// Atomic because they may be replaced while a frame is drawn. Readers load the pointer once into a
// local, so the null test and the call see the same function.
std::atomic<bool (*)(f32*)> g_camera{nullptr};
std::atomic<bool (*)()> g_menu_open{nullptr};
f64 g_last_debug = 0;
// The tags of the last frame that had the state mutex, drawn again while it is held elsewhere
// (GPU thread only).
std::vector<TagShape> g_tags;

bool debug_enabled() {
  // Read once, on the first call; later changes to the environment have no effect.
  static const bool on = platform::get_env("KS_MP_DEBUG").has_value();
  return on;
}

u16 blend_angle(u16 a, u16 b, f64 f) {
  // The wrapped difference read as signed gives the shorter way round the circle: from 65000 to
  // 500 it is +1036, not -64500, so f = 0.5 gives 65518 and f = 1 wraps to 500.
  const s16 d = static_cast<s16>(static_cast<u16>(b - a));
  return static_cast<u16>(a + static_cast<s32>(f * d));
}

// A peer's stage name is the peer's text: escaped like every other.
std::string stage_of(const char (&stage)[8]) { return printable(std::string_view(stage, strnlen(stage, 8))); }

bool menu_open() {
  const auto f = g_menu_open.load();
  return f && f();
}
}  // namespace

void set_overlay_sources(OverlaySources sources) {
  g_camera.store(sources.camera);
  g_menu_open.store(sources.menu_open);
}

bool camera_record(f32 out[32]) {
  const auto camera = g_camera.load();
  return camera && camera(out);
}

bool show_names() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.show_names;
}

bool sample_player_state(const Ring<StateSample, kStateRing>& states, f64 t, PlayerState& out) {
  if (states.empty()) return false;
  // A player whose newest state is more than 3.1 seconds older than t yields no sample, so the tag
  // disappears instead of standing still for good.
  if (t - states.back().time > 3.1) return false;
  if (t <= states[0].time) {
    out = decode_player_state(states[0].state);
    return true;
  }
  size_t i = 0;
  while (i < states.size() && states[i].time < t) ++i;
  // t is past the newest state: hold that state, without extrapolating. Beyond this point i is at
  // least 1, because t is also later than states[0].
  if (i == states.size()) {
    out = decode_player_state(states.back().state);
    return true;
  }
  const PlayerState A = decode_player_state(states[i - 1].state);
  PlayerState B = decode_player_state(states[i].state);
  // Blend only within one stage and room; across a change the positions are unrelated, so the
  // newer state is taken whole. Fields not blended below, such as flags and angle_a, also come
  // from the newer state.
  if (std::memcmp(A.stage, B.stage, 8) == 0 && A.room == B.room) {
    // With states at 10.0 and 10.1, t = 10.05 gives f = 0.5. The lower bound keeps the divisor
    // away from zero.
    const f64 f = (t - states[i - 1].time) / std::max(states[i].time - states[i - 1].time, 0.000001);
    for (int k = 0; k < 3; ++k) B.position[k] = static_cast<f32>(A.position[k] + f * (B.position[k] - A.position[k]));
    B.angle_b = blend_angle(A.angle_b, B.angle_b, f);
    // Both ends need valid ship fields; otherwise B's are left as received.
    if ((A.flags & 1) && (B.flags & 1)) {
      for (int k = 0; k < 3; ++k) {
        B.ship_position[k] = static_cast<f32>(A.ship_position[k] + f * (B.ship_position[k] - A.ship_position[k]));
        B.ship_angle[k] = blend_angle(A.ship_angle[k], B.ship_angle[k], f);
      }
    }
  }
  out = B;
  return true;
}

bool project_to_screen(const CameraRecord& c, f32 x, f32 y, f32 z, f32 W, f32 H, f32& sx, f32& sy, f32& depth) {
  // Subtracting the translation column and multiplying by the transposed rotation inverts M, which
  // holds only while its 3x3 part is a pure rotation.
  const f32 dx = x - c.m[0][3], dy = y - c.m[1][3], dz = z - c.m[2][3];
  const f32 vx = dx * c.m[0][0] + dy * c.m[1][0] + dz * c.m[2][0];
  const f32 vy = dx * c.m[0][1] + dy * c.m[1][1] + dz * c.m[2][1];
  const f32 vz = dx * c.m[0][2] + dy * c.m[1][2] + dz * c.m[2][2];
  const f32 w = c.p[3][0] * vx + c.p[3][1] * vy + c.p[3][2] * vz + c.p[3][3];
  // Rejects points behind or almost at the camera, which also keeps the divisions below finite.
  // The outputs are left unwritten.
  if (w < 1) return false;
  const f32 cx = c.p[0][0] * vx + c.p[0][1] * vy + c.p[0][2] * vz + c.p[0][3];
  const f32 cy = c.p[1][0] * vx + c.p[1][1] * vy + c.p[1][2] * vz + c.p[1][3];
  sx = (cx / w * 0.5f + 0.5f) * W;
  // Negated because screen y grows downwards: cy / w = 1 lands on 0, the top edge.
  sy = (-cy / w * 0.5f + 0.5f) * H;
  depth = w;
  return true;
}

std::vector<TagShape> name_tag_shapes(const CameraRecord& cam, f32 W, f32 H, f64 t, MeasureText measure) {
  std::vector<TagShape> out;
  const PlayerState local = decode_player_state(local_player_state());
  for (const auto& [index, player] : roster()) {
    PlayerState st;
    if (!sample_player_state(player.states, t, st)) continue;
    // Only the stage has to match, so players in other rooms of it get tags too.
    if (std::memcmp(st.stage, local.stage, 8) != 0) continue;
    f32 bx, by, bd, tx, ty, td;
    // Both the player's position and the point 140 units above it must project, as the line joins
    // the two.
    if (!project_to_screen(cam, st.position[0], st.position[1], st.position[2], W, H, bx, by, bd) ||
        !project_to_screen(cam, st.position[0], st.position[1] + 140, st.position[2], W, H, tx, ty, td))
      continue;
    // At height 1080 and depth 1500 the scale is 1, at depth 3000 it is 0.5; the clamp keeps far
    // tags visible and near ones from filling the screen.
    const f32 s = std::clamp(H / 1080.0f * 1500.0f / td, 0.35f, 1.6f);
    const u32 c = slot_color(player.colour_slot);
    // Keeps the slot's colour but replaces its alpha byte with 0x90.
    out.push_back({TagShape::line, tx, ty, bx, by, 3 * s, 0, (c & 0x00FFFFFFu) | 0x90000000u});
    out.push_back({TagShape::disc, tx, ty, 0, 0, 11 * s, 0, c});
    out.push_back({TagShape::circle, tx, ty, 0, 0, 11 * s, 2.5f * s, 0xE6FFFFFFu});
    const f32 f = std::max(26 * s, 14.0f);
    const TextSize n = measure(player.name, f);
    // Centred on the upper point, with the text's bottom edge 16 * s above it to leave room for
    // the disc.
    const f32 x = tx - n.w / 2, y = ty - 16 * s - n.h;
    out.push_back({TagShape::rect, x - 8, y - 3, x + n.w + 8, y + n.h + 3, 8, 0, 0x96000000u});
    out.push_back({TagShape::label, x, y, 0, 0, f, 0, 0xFFFFFFFFu, player.name});
  }
  return out;
}

void draw_name_tags() {
  if (!running.load()) {
    g_tags.clear();
    return;
  }
  CameraRecord cam;
  f32 record[32];
  const auto camera = g_camera.load();
  const bool camera_ok = camera && camera(record);
  if (camera_ok) {
    std::memcpy(cam.m, record, 64);
    std::memcpy(cam.p, record + 16, 64);
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Drawing 0.1 seconds late makes it likelier that a state on each side of t has arrived to blend
  // between.
  const f64 t = now_seconds() - 0.1;
  const auto measure = [](std::string_view text, f32 size) {
    const ImVec2 v = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    return TextSize{v.x, v.y};
  };
  // Never waits for the mutex. The shapes own copies of the names, so drawing them after the lock
  // is released is fine.
  if (const auto lock = try_lock_state_for_draw(); lock.owns_lock()) {
    const PlayerState local = decode_player_state(local_player_state());
    if (debug_enabled() && t - g_last_debug > 2) {
      g_last_debug = t;
      std::string line = fmt::format("mp debug: camera {} local {} ({:.0f},{:.0f},{:.0f}) {} display {}x{}", camera_ok,
                                     local_player_state_valid(), local.position[0], local.position[1],
                                     local.position[2], stage_of(local.stage), display.x, display.y);
      for (const auto& [index, player] : roster()) {
        PlayerState st;
        const bool sampled = sample_player_state(player.states, t, st);
        if (!sampled) st = PlayerState{};
        f32 sx = 0, sy = 0, depth = 0;
        const bool projected = sampled && camera_ok &&
                               project_to_screen(cam, st.position[0], st.position[1], st.position[2], display.x,
                                                 display.y, sx, sy, depth);
        if (!projected) sx = sy = depth = 0;
        line += fmt::format(" | {} snaps {} sample {} ({:.0f},{:.0f},{:.0f}) {} screen {} ({:.0f},{:.0f}) depth {:.0f}",
                            player.name, player.states.size(), sampled, st.position[0], st.position[1],
                            st.position[2], stage_of(st.stage), projected, sx, sy, depth);
      }
      if (camera_ok)
        line += fmt::format(" | C t=({:.0f},{:.0f},{:.0f}) P00 {:.3f} P11 {:.3f} P32 {:.2f}", cam.m[0][3], cam.m[1][3],
                            cam.m[2][3], cam.p[0][0], cam.p[1][1], cam.p[3][2]);
      log::info("{}", line);
    }
    g_tags.clear();
    if (camera_ok && local_player_state_valid()) g_tags = name_tag_shapes(cam, display.x, display.y, t, measure);
  }
  // Tested after the rebuild, so the list and the debug line stay current while tags are hidden,
  // and the settings mutex is taken only once the state mutex is released.
  if (!camera_ok || !show_names() || menu_open() || event_flag.load()) return;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  for (const TagShape& s : g_tags) {
    switch (s.kind) {
      case TagShape::line: list->AddLine({s.x0, s.y0}, {s.x1, s.y1}, s.colour, s.size); break;
      case TagShape::disc: list->AddCircleFilled({s.x0, s.y0}, s.size, s.colour, 20); break;
      case TagShape::circle: list->AddCircle({s.x0, s.y0}, s.size, s.colour, 20, s.thickness); break;
      case TagShape::rect: list->AddRectFilled({s.x0, s.y0}, {s.x1, s.y1}, s.colour, s.size); break;
      case TagShape::label:
        list->AddText(ImGui::GetFont(), s.size, {s.x0, s.y0}, s.colour, s.text.data(), s.text.data() + s.text.size());
        break;
    }
  }
}

void draw_overlay() {
  draw_name_tags();
  draw_chat_box();
}
}  // namespace ks::mp
