// The "Multiplayer" page and the title-screen button that opens it.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "online/mp.h"
#include "settings/menu_state.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "ui/font_cache.h"
#include "ui/menu_pages.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace {
// Exactly 32 characters, so five bits of the hash select one without bias or a range check. I, O,
// 0 and 1 are left out because they are easy to confuse when a code is read aloud. A change in
// length needs a matching change to the mask in random_room_code.
constexpr const char* kRoomAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Guest address of the 8-byte stage name that draw_title_button copies each time it runs.
constexpr u32 kStageAddress = 0x104741E4;
// Makes draw_title_button log the button once instead of on every frame.
bool g_title_logged = false;

u64 ticks_ns() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

void player_row(const mp::PlayerInfo& p) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  const float m = 0.7f * ImGui::GetFontSize();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Centres the colour square on the text line: with a 20-pixel font the square is 14 pixels and
  // starts 3 pixels down.
  const ImVec2 a(at.x, at.y + (ImGui::GetFontSize() - m) / 2);
  ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + m, a.y + m), mp::player_color(s32(p.colour_slot)),
                                            2 * scale);
  // The square was drawn straight to the draw list, so this item reserves its space and gives
  // SameLine something to put the name beside.
  ImGui::Dummy(ImVec2(m, m));
  ImGui::SameLine();
  ImGui::Text("%s%s", p.name.c_str(), p.is_self ? " (you)" : "");
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(p.location.empty() ? "Title screen" : p.location.c_str());
  ImGui::TableNextColumn();
  const std::string label = game_label(p.world_text);
  if (p.same_world) {
    ImGui::TextUnformatted(label.c_str());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF78AAFF));
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(
          "Not the same game as yours, so items aren't shared with them. The Randomizer tab can make their seed.");
  }
}
}  // namespace

// Mixes the steady clock with ImGui's time and takes six characters from the hash. The state is
// carried from one round to the next, so each character depends on the previous ones. Index 0
// gives A, 24 gives 2 and 31 gives 9.
std::string random_room_code() {
  const s64 t = s64(ImGui::GetTime() * 1000003.0);
  u32 h = u32(ticks_ns() ^ u64(t));
  std::string code;
  for (int i = 0; i < 6; ++i) {
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    code += kRoomAlphabet[h & 31];
  }
  return code;
}

// Empty world text means the unmodified game. Otherwise the seed, which can come from another
// player, is escaped before display, and one that comes out empty is shown as "Randomizer: ?".
std::string game_label(const std::string& world_text) {
  if (world_text.empty()) return "Original game";
  const std::string seed = mp::printable(rando::parse_world(world_text).seed);
  return "Randomizer: " + (seed.empty() ? std::string("?") : seed);
}

// Draws the page from one reading of the room state taken at the top, so the status line, the
// locked fields and the join or leave button agree within a frame even if the connection changes
// meanwhile. Edits go into s and are reported through changed.
void multiplayer_tab(Settings& s, bool& changed) {
  const bool joined = mp::in_room();
  // A join still looking up or reaching its server can only be left, not joined again.
  const bool connecting = !joined && mp::connecting();
  const std::vector<mp::PlayerInfo> players = mp::players();
  section_header("Connection");
  if (joined) {
    const std::string line = fmt::format("In room {} ({} of 8 players)", mp::room_code(), players.size());
    ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF82DC6E));
    ImGui::TextUnformatted(line.c_str());
  } else {
    const std::string status = mp::status_text();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          color(status.find("onnecting") != std::string::npos ? 0xFF54C8F4 : 0xFFD2B096));
    ImGui::TextUnformatted(status.c_str());
  }
  // Both branches above push exactly one colour, which this removes.
  ImGui::PopStyleColor();

  // The name, room and server are handed over when joining, so they are locked until the room is
  // left. The options further down stay outside this block and can be changed during play.
  ImGui::BeginDisabled(joined || connecting);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float half = 0.5f * ImGui::GetContentRegionAvail().x;
  changed |= text_field("Name", s.multiplayer.name, 15, half);
  help_marker("Shown over your head to the others in the room.");
  const float b = ImGui::CalcTextSize("Random").x + 4 * style.FramePadding.x;
  char room[32] = {};
  // In a room the field shows the code actually in use instead of the saved one. It is disabled
  // then, so the displayed code can't overwrite the setting.
  const std::string shown = joined ? mp::room_code() : s.multiplayer.room;
  std::strncpy(room, shown.c_str(), 31);
  // The field and the Random button together fill the same width as the other fields: with half at
  // 400, a button of 90 and spacing of 8, the field gets 302.
  ImGui::SetNextItemWidth(half - b - style.ItemSpacing.x);
  if (ImGui::InputText("##room", room, 16, ImGuiInputTextFlags_CharsUppercase)) {
    s.multiplayer.room = room;
    changed = true;
  }
  ImGui::SameLine();
  if (button("Random", ImVec2(b, 0))) {
    s.multiplayer.room = random_room_code();
    changed = true;
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("Room code");
  help_marker("Everyone who enters the same code plays together (up to 8 players).");
  // The choice isn't stored separately but worked out from the address each frame. Typing the
  // default address by hand therefore switches the list back to the public server.
  const bool is_public = s.multiplayer.server == settings::kDefaultServer;
  int index = is_public ? 0 : 1;
  static const char* const servers[] = {"Kestrel public server", "Your own server"};
  ImGui::SetNextItemWidth(half);
  if (combo("Server", &index, servers, servers + 2)) {
    // The placeholder differs from the default address, which is what keeps "Your own server"
    // selected on the next frame. Choosing the public server again replaces whatever address was
    // typed.
    if (index == 1 && s.multiplayer.server == settings::kDefaultServer) s.multiplayer.server = "ws://";
    if (index == 0) s.multiplayer.server = std::string(settings::kDefaultServer);
    changed = true;
  }
  // Uses the index just updated by the combo, so the address field appears in the frame the choice
  // is made.
  if (index == 1) {
    changed |= text_field("Address", s.multiplayer.server, 120, half);
    help_marker("host:port for UDP, or a ws:// or wss:// address. The server is tools/mp_server/kestrel_server.");
  }
  ImGui::EndDisabled();

  if (joined || connecting) {
    if (button("Leave room")) mp::disconnect();
  } else if (button("Join room")) {
    // An empty code is replaced before joining and kept in the settings, so the player can see it
    // and pass it on.
    if (s.multiplayer.room.empty()) s.multiplayer.room = random_room_code();
    mp::join(s.multiplayer.server, s.multiplayer.room, s.multiplayer.name);
    changed = true;
  }

  section_header("Players");
  if (!joined) {
    ImGui::TextDisabled("Join a room to see who's playing.");
  } else if (ImGui::BeginTable("##players", 3,
                               ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                   ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (const char* h : {"Name", "Where", "Game"}) {
      ImGui::TableNextColumn();
      ImGui::TextDisabled("%s", h);
    }
    for (const auto& p : players) player_row(p);
    ImGui::EndTable();
  }

  section_header("Chat");
  const auto lines = mp::chat_lines(6);
  if (lines.empty())
    ImGui::TextDisabled("%s", joined ? "No messages yet. Press Enter while playing to chat." : "Join a room to chat.");
  for (const auto& l : lines) {
    // A negative slot belongs to no player, so such a line gets a white name and the colour lookup
    // is skipped.
    ImGui::PushStyleColor(ImGuiCol_Text, color(l.slot < 0 ? 0xFFFFFFFF : mp::player_color(l.slot)));
    ImGui::TextUnformatted((l.name + ":").c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextWrapped("%s", l.text.c_str());
  }

  section_header("Options");
  changed |= checkbox("Join this room when the game starts", &s.multiplayer.auto_connect);
  changed |= checkbox("Show names over the other players", &s.multiplayer.show_names);
  changed |= checkbox("Share items with the room", &s.multiplayer.share_items);
  help_marker(
      "Items, upgrades, equipment, songs, pearls, goal pieces and heart containers anyone gets, everyone gets. "
      "Currency, ammo and what's in bottles stay yours. Only between players of the same game: the original game, "
      "or the same randomizer seed.");
  changed |= checkbox("Share story progress with the room", &s.multiplayer.share_story);
  help_marker(
      "Everyone plays the first player's story: joining takes on their progress (your save file only changes if "
      "you save) and reloads your area. After that, events, opened chests, switches, keys and bosses carry over.");
  changed |= checkbox("Share enemies and bosses", &s.multiplayer.share_enemies);
  help_marker(
      "Players in the same place fight the same enemies: damage anyone deals counts for everyone, and an enemy one "
      "player defeats is gone for the others. When the player who beats a boss takes the warp, everyone else in "
      "that dungeon goes with them.");
  changed |= checkbox("Watch story cutscenes together", &s.multiplayer.share_cutscenes);
  help_marker(
      "When a story cutscene takes someone to another place, the players in the same spot go along and watch it "
      "too.");
  changed |= slider_int("Chat stays on screen", &s.multiplayer.chat_seconds, 3, 60, "%d s");
}

// Decides from the stage name alone, so it can be checked without guest memory. The caller must
// pass at least 8 readable bytes. An empty stage name counts as the title screen, but nothing is
// shown before frame 600 or while the menu is open.
bool title_button_wanted(const char* stage, u32 frame, bool menu_open) {
  if (menu_open || frame < 600) return false;
  if (stage[0] == 0) return true;
  const auto& names = game_data::names();
  // An empty name from the game data matches nothing.
  const std::string& entry = names.name_entry_stage;
  // Comparing one byte more than the name includes its terminator, which makes this an exact match
  // and not a prefix match. The size limit keeps that extra byte within the 8-byte stage field.
  if (!entry.empty() && entry.size() < 8 && std::memcmp(stage, entry.c_str(), entry.size() + 1) == 0) return true;
  const std::string& title = names.title_stage;
  // Here a prefix is enough: at most the first five characters must agree. The n != 0 test is
  // needed because comparing zero bytes reports equality and would match every stage.
  const std::size_t n = std::min<std::size_t>(title.size(), 5);
  return n != 0 && std::memcmp(stage, title.c_str(), n) == 0;
}

void reset_title_button_for_test() { g_title_logged = false; }

// Reads the stage from guest memory each frame and draws the button as its own small window,
// outside the menu.
void draw_title_button() {
  if (mem::guest_base == nullptr || mem::readable_length(kStageAddress, 8) < 8) return;
  // The ninth byte stays zero, so a name that fills all 8 bytes is still terminated.
  char stage[9] = {};
  std::memcpy(stage, mem::guest_base + kStageAddress, 8);
  // Without a frame counter the frame reads as 0, which title_button_wanted treats as too early,
  // so no button appears.
  const u32 frame = overlay::host().frame_number ? overlay::host().frame_number() : 0;
  if (!title_button_wanted(stage, frame, is_open())) return;
  const ImGuiIO& io = ImGui::GetIO();
  // Sizes are given for a 1080-line display and scaled by height. At 2160 lines s is 2, so the
  // margin becomes 64 pixels. The pivot of (1, 1) pins the window's lower right corner, letting it
  // grow up and left as the label gets longer.
  const float s = io.DisplaySize.y / 1080.0f;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 32 * s, io.DisplaySize.y - 32 * s), ImGuiCond_Always,
                          ImVec2(1, 1));
  ImGui::SetNextWindowBgAlpha(0);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##mp_title_button", nullptr, flags)) {
    // Rounded to a whole size, such as 35 at 1440 lines (26 * 1.333 = 34.67). If no font is
    // returned the current one is used, and the pop below repeats the same test to stay balanced.
    ImFont* font = FontCache_GetFont(std::round(26 * s));
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Button, 0xD2562A10);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, 0xE6965028);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, 0xF03CAAD2);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10 * s);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(18 * s, 10 * s));
    const std::string label = mp::in_room() ? "Multiplayer: " + mp::room_code() : "Multiplayer  (F1)";
    if (!g_title_logged) {
      log::write(1, {}, fmt::format("menu: Multiplayer button shown on {}", stage[0] ? stage : "the title screen"));
      g_title_logged = true;
    }
    if (ImGui::Button(label.c_str())) open_at(5);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    if (font) ImGui::PopFont();
  }
  // ImGui needs End after every Begin, including one that returned false, so it stands outside the
  // if.
  ImGui::End();
}
}  // namespace ks::menu
