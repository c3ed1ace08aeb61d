/*
 * Turns key and text events into a typed chat line, and lays out the room's recent lines as shapes
 * for ImGui to draw. The event handler edits the shared input text under its mutex and passes a
 * finished line to send_chat, which queues it for the network thread. Layout takes the screen
 * height, time and a text-measuring function as arguments, so it needs no ImGui; draw_chat_box
 * supplies all three and paints the result in order.
 */
#include "online/chat.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <utility>

#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "settings/settings.h"

namespace ks::mp {
namespace sdl = platform::sdl;
namespace {
std::mutex g_input_mutex;
std::string g_input;  // under g_input_mutex
std::atomic<bool> g_box_open{false};
// Highest line count shown so far. Going from 3 lines to 1 and back to 3 logs nothing new.
std::atomic<size_t> g_drawn_mark{0};

constexpr size_t kMaxShown = 8;
// The history as the last frame that had the state mutex saw it, shown again while the mutex
// is held elsewhere (drawing thread only).
std::vector<ChatLine> g_history;

// Alpha must stay within 0..255, since higher bits are shifted out: 256 would give 0.
u32 black(u32 alpha) { return alpha << 24; }
u32 white(u32 alpha) { return alpha << 24 | 0x00FFFFFFu; }

// Pops UTF-8 continuation bytes (0x80..0xBF) until a lead or ASCII byte has gone too: 61 C3 A9
// loses A9, then C3, and keeps 61.
void remove_last_character(std::string& s) {
  while (!s.empty()) {
    const u8 removed = static_cast<u8>(s.back());
    s.pop_back();
    if (removed < 0x80 || removed > 0xBF) break;
  }
}
}  // namespace

bool chat_box_open() { return g_box_open.load(); }

f64 chat_seconds() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.chat_seconds;
}

void handle_chat_event(const sdl::Event& e) {
  if (!in_room()) return;
  // Repeats are excluded so that a held Enter doesn't keep toggling the box; Backspace below
  // accepts them and keeps deleting.
  const bool key_press = e.type == sdl::kKeyDown && !e.repeat;
  if (key_press && (e.key == sdl::kKeyReturn || e.key == sdl::kKeyKpEnter)) {
    if (g_box_open.load()) {
      std::string line;
      {
        // The input lock ends before send_chat takes the state mutex, so the two are never nested
        // here. An empty line just closes the box, as send_chat drops it.
        std::lock_guard lock(g_input_mutex);
        line = std::exchange(g_input, {});
      }
      send_chat(line);
      g_box_open.store(false);
    } else {
      g_box_open.store(true);
    }
    return;
  }
  if (!g_box_open.load()) return;
  if (key_press && e.key == sdl::kKeyEscape) {
    std::lock_guard lock(g_input_mutex);
    g_input.clear();
    g_box_open.store(false);
    return;
  }
  if (e.type == sdl::kTextInput) {
    std::lock_guard lock(g_input_mutex);
    // The whole piece goes in while at most 199 bytes are typed; the sender cuts at 200.
    if (g_input.size() <= 199) g_input.append(e.text, strnlen(e.text, sizeof e.text));
  } else if (e.type == sdl::kKeyDown && e.key == sdl::kKeyBackspace) {
    std::lock_guard lock(g_input_mutex);
    remove_last_character(g_input);
  }
}

std::vector<ChatShape> chat_box_shapes(f32 H, f64 now, const TextWidth& width) {
  std::vector<ChatShape> out;
  const bool open = g_box_open.load();
  const bool room = in_room();
  // The copy is made while the lock is held. A failed try keeps the previous copy and records the
  // miss that give_draw_a_turn reacts to.
  if (const auto lock = try_lock_state_for_draw(); lock.owns_lock()) g_history = chat_history();
  if (!room && g_history.empty()) return out;
  const f64 seconds = chat_seconds();
  std::vector<ChatLine> lines;
  for (const ChatLine& l : g_history)
    if (open || seconds > now - l.time) lines.push_back(l);
  if (lines.size() > kMaxShown) lines.erase(lines.begin(), lines.end() - kMaxShown);
  if (lines.size() > g_drawn_mark.load()) {
    g_drawn_mark.store(lines.size());
    // The text was made printable when it arrived.
    peer_info("mp: chat box shows {} line(s), last: {}", lines.size(), lines.back().text);
  }

  // Everything scales from a 1080-high layout. At H = 1080 the line step c is 32.5 and the input
  // row A is 937.6, so eight lines start at 669.6, which is 0.62 H.
  const f32 e = H / 1080.0f, d = 26 * e, c = 1.25f * d, b = 24 * e;
  const f32 A = 0.62f * H + 8 * c + 8 * e;
  f32 y = A - 8 * e - static_cast<f32>(lines.size()) * c;
  for (const ChatLine& l : lines) {
    const f64 age = now - l.time;
    // Fades over the last two seconds: with seconds = 10 and age 9, the factor is 0.5 and alpha
    // 127.
    const u32 a = open ? 255u : static_cast<u32>(std::clamp((seconds - age) * 0.5, 0.0, 1.0) * 255);
    const std::string prefix = l.name + ": ";
    const f32 wp = width(prefix, d), wt = width(l.text, d);
    out.push_back({ChatShape::rect, b - 6 * e, y - 2 * e, b + wp + wt + 6 * e, y + c - 2 * e, black(a * 110 / 255), 6 * e});
    const u32 name_colour = l.slot >= 0 ? (slot_color(l.slot) & 0x00FFFFFFu) | a << 24 : white(a);
    // Each text is preceded by a black copy shifted by 2 * e, which must come first to lie beneath
    // it as a shadow.
    out.push_back({ChatShape::label, b + 2 * e, y + 2 * e, 0, 0, black(a), 0, d, prefix});
    out.push_back({ChatShape::label, b, y, 0, 0, name_colour, 0, d, prefix});
    out.push_back({ChatShape::label, b + wp + 2 * e, y + 2 * e, 0, 0, black(a), 0, d, l.text});
    out.push_back({ChatShape::label, b + wp, y, 0, 0, white(a), 0, d, l.text});
    y += c;
  }
  if (open) {
    std::string typed;
    {
      std::lock_guard lock(g_input_mutex);
      typed = g_input;
    }
    const char* cursor = std::fmod(now, 1.0) < 0.5 ? "_" : " ";
    out.push_back({ChatShape::rect, b - 8 * e, A - 4 * e, b + 760 * e, A + c + 2 * e, black(0xAA), 8 * e});
    out.push_back({ChatShape::label, b, A, 0, 0, white(255), 0, d, "Say: " + typed + cursor});
  } else if (room && lines.empty()) {
    out.push_back({ChatShape::label, b, A, 0, 0, white(0x6E), 0, 0.75f * d, "Enter: chat"});
  }
  return out;
}

void draw_chat_box() {
  ImFont* font = ImGui::GetFont();
  // Measures with the font that also draws, without wrapping, so the message starts where its
  // prefix ends.
  const auto width = [font](std::string_view text, f32 size) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  };
  ImDrawList* list = ImGui::GetForegroundDrawList();
  for (const ChatShape& s : chat_box_shapes(ImGui::GetIO().DisplaySize.y, now_seconds(), width)) {
    if (s.kind == ChatShape::rect)
      list->AddRectFilled({s.x0, s.y0}, {s.x1, s.y1}, s.colour, s.rounding);
    else
      list->AddText(font, s.size, {s.x0, s.y0}, s.colour, s.text.data(), s.text.data() + s.text.size());
  }
}

std::string chat_input_text() {
  std::lock_guard lock(g_input_mutex);
  return g_input;
}

void reset_chat_input() {
  std::lock_guard lock(g_input_mutex);
  g_input.clear();
  g_box_open.store(false);
}
}  // namespace ks::mp
