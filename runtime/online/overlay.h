// The multiplayer overlay over the TV image: name tags over the other players and the chat
// box. GPU thread, inside the scan-out pass's ImGui frame.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "online/mp.h"

namespace ks::mp {
void draw_overlay();
void draw_name_tags();
bool show_names();

// The state a player's received states give for time t (100 ms in the past when drawing).
bool sample_player_state(const Ring<StateSample, kStateRing>& states, f64 t, PlayerState& out);

// Camera matrix M then projection P, each 4x4 row-major.
struct CameraRecord {
  f32 m[4][4]{};
  f32 p[4][4]{};
};
bool project_to_screen(const CameraRecord& cam, f32 x, f32 y, f32 z, f32 width, f32 height, f32& sx, f32& sy,
                       f32& depth);

// What the overlay asks of its neighbours, set by start-up: the game's last camera and whether
// the settings menu is open. Unset, there is no camera and no menu.
struct OverlaySources {
  bool (*camera)(f32 out[32]) = nullptr;
  bool (*menu_open)() = nullptr;
};
void set_overlay_sources(OverlaySources sources);
// The game's last camera through the source; false without one.
bool camera_record(f32 out[32]);

// What one frame's tags draw, in order, so the layout can be checked by number.
struct TagShape {
  enum Kind { line, disc, circle, rect, label } kind = line;
  f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // line ends, rect corners, or the centre / text position
  f32 size = 0;                        // thickness, radius or text size
  f32 thickness = 0;                   // circle outline
  u32 colour = 0;
  std::string text;
};
struct TextSize {
  f32 w = 0, h = 0;
};
using MeasureText = TextSize (*)(std::string_view text, f32 size);
// With state_mutex() held.
std::vector<TagShape> name_tag_shapes(const CameraRecord& cam, f32 width, f32 height, f64 t, MeasureText measure);
}  // namespace ks::mp
