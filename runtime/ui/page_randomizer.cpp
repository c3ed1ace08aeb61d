// The "Randomizer" page: the randomized-game switch, seed and generation, the co-op room's
// other worlds, and the option groups the next generation uses.
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "core/log.h"
#include "online/mp.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/menu_pages.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace {
// The texts are both what the list shows and what is stored as the option's value, so rewording
// one changes the setting. The vector must stay above kItems: objects in a file are initialised
// from top to bottom, and kItems copies it.
const std::vector<const char*> kPlacements = {"Vanilla", "Own Dungeon", "Any Dungeon", "Overworld", "Keysanity"};

// The three helpers below fill in the kind letter that draw_rando_option branches on: 'b' for a
// switch, 'i' for a number and 'c' for a choice. Defaults are text in each case, because that is
// how option values are stored.
RandoOption sw(const char* key, const char* label, const char* def) {
  return RandoOption{key, label, 'b', def, {}, 0, 0, nullptr};
}
RandoOption num(const char* key, const char* label, const char* def, s32 min, s32 max, const char* help = nullptr) {
  return RandoOption{key, label, 'i', def, {}, min, max, help};
}
// The choices are kept as plain pointers, so they must outlive the tables, as string literals do.
RandoOption choice(const char* key, const char* label, const char* def, std::vector<const char*> choices,
                   const char* help = nullptr) {
  return RandoOption{key, label, 'c', def, std::move(choices), 0, 0, help};
}

// In these tables the key names the stored setting and becomes part of the widget's ID, while the
// label is only display text. Renaming a key makes a player's stored value for it go unused, and
// the default is shown instead.
const RandoOption kProgress[] = {
    choice("progression_dungeons", "Dungeons", "Standard", {"Disabled", "Standard", "Race Mode"}, "Race Mode: only the required dungeons hold progress items (see Required dungeons)."),
    sw("progression_fairies", "Fairies", "true"),
    sw("progression_puzzle_secret_caves", "Puzzle secret caves", "true"),
    sw("progression_combat_secret_caves", "Combat secret caves", "false"),
    sw("progression_short_sidequests", "Short sidequests", "false"),
    sw("progression_long_sidequests", "Long sidequests", "false"),
    sw("progression_trading", "Trading", "false"),
    sw("progression_minigames", "Minigames", "false"),
    sw("progression_free_gifts", "Free gifts", "true"),
    sw("progression_mail", "Mail", "false"),
    sw("progression_platforms_rafts", "Platforms and rafts", "false"),
    sw("progression_submarines", "Submarines", "false"),
    sw("progression_reef_chests", "Reef chests", "false"),
    sw("progression_sea_battles", "Sea battles", "false"),
    sw("progression_goal_charts", "Sunken goal pieces", "false"),
    sw("progression_treasure_charts", "Sunken treasure", "false"),
    sw("progression_expensive_purchases", "Expensive purchases", "true"),
    sw("progression_misc", "Miscellaneous", "true"),
    sw("progression_hidden_chests", "Hidden chests", "false"),
    sw("progression_grid_minigame", "Grid minigame", "false"),
    sw("progression_labyrinth", "Labyrinth", "false"),
    sw("progression_island_puzzles", "Island puzzles", "false"),
    sw("progression_dungeon_secrets", "Dungeon secrets", "false"),
    sw("progression_obscure", "Obscure", "false"),
};
// The three dungeon item choices each hold their own copy of kPlacements, and their default must
// be spelled exactly like one of its entries to be found in the list.
const RandoOption kItems[] = {
    choice("dungeon_small_keys", "Small keys", "Own Dungeon", kPlacements),
    choice("dungeon_big_keys", "Big keys", "Own Dungeon", kPlacements),
    choice("dungeon_maps_compasses", "Maps and compasses", "Own Dungeon", kPlacements),
    num("num_required_dungeons", "Required dungeons", "0", 0, 6,
     "Dungeons whose boss must be beaten to enter the final dungeon."),
    sw("randomize_charts", "Shuffle the sea charts", "false"),
    sw("remove_swords", "Swordless", "false"),
    sw("chest_type_matches_contents", "Chests show what's inside", "false"),
    sw("start_with_random_item", "Start with a random item", "false"),
    // The randomizer lowers anything above 9 without a word, so the slider stops there.
    num("starting_hcs", "Starting hearts", "3", 1, 9),
};
const RandoOption kEntrances[] = {
    sw("randomize_starting_island", "Random starting island", "false"),
    sw("randomize_dungeon_entrances", "Dungeon entrances", "false"),
    sw("randomize_boss_entrances", "Boss entrances", "false"),
    sw("randomize_miniboss_entrances", "Miniboss entrances", "false"),
    choice("randomize_cave_entrances", "Caves", "Disabled", {"Disabled", "Caves", "Caves and Fairies"}),
    sw("randomize_door_entrances", "Doors", "false"),
    sw("randomize_misc_entrances", "Other entrances", "false"),
    sw("mix_dungeons", "Mix dungeons with other entrances", "false"),
    sw("decouple_entrances", "Decoupled (one-way) entrances", "false"),
};
const RandoOption kHints[] = {
    num("path_hints", "Path hints", "0", 0, 7),
    num("barren_hints", "Barren hints", "0", 0, 7),
    num("item_hints", "Item hints", "0", 0, 7),
    num("location_hints", "Location hints", "0", 0, 7),
    sw("boat_hints", "The boat gives hints", "false"),
    sw("scout_hints", "The scout gives hints", "false"),
    sw("clearer_hints", "Clearer hint text", "false"),
};
const RandoOption kComfort[] = {
    sw("instant_text_boxes", "Instant text", "true"),
    sw("reveal_full_sea_chart", "Reveal the whole sea chart", "true"),
    sw("skip_rematch_bosses", "Skip boss rematches", "true"),
    sw("add_shortcut_warps_between_dungeons", "Warps between dungeons", "false"),
    sw("quiet_fast_sail", "Quiet fast sail", "false"),
    num("damage_multiplier", "Damage taken", "2", 1, 80, "How many times the normal damage Pell takes."),
    sw("remove_music", "No music", "false"),
};

// Neutral words of our own; the seed name only has to be easy to say and share.
const char* const kAdjectives[] = {"Amber", "Brisk", "Calm", "Daring", "Eager", "Frosty", "Gentle", "Hollow", "Ivory", "Jolly"};
// random_seed_name picks from each of the three word lists with a remainder of 10, so each must
// keep exactly ten entries. A shorter list would be read past its end, and extra words would never
// be chosen.
const char* const kCreatures[] = {"Heron", "Otter", "Lynx", "Badger", "Falcon", "Newt", "Marten", "Plover", "Stoat", "Wren"};
const char* const kPlaces[] = {"Harbor", "Meadow", "Ridge", "Lagoon", "Grove", "Cliff", "Reef", "Valley", "Isle", "Shoal"};

u64 ticks_ns() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

// A titled panel whose frame is drawn behind its contents although its height is known only
// afterwards. The contents go to channel 1 and end() draws the frame into channel 0, which the
// merge places underneath. begin() and end() must be called as a pair, with the widgets in
// between.
struct OptionGroup {
  ImDrawList* dl = nullptr;
  ImDrawListSplitter split;
  ImVec2 start;
  float avail = 0, inner = 0, pad = 0;
  const char* title = "";

  void begin(const char* t) {
    title = t;
    dl = ImGui::GetWindowDrawList();
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    start = ImGui::GetCursorScreenPos();
    avail = ImGui::GetContentRegionAvail().x;
    pad = 18 * scale;
    // Width left between the two side margins; an avail of 800 at scale 1 gives 800 - 36 = 764.
    // Callers size their full-width widgets from it.
    inner = avail - 2 * pad;
    ImGui::SetCursorScreenPos(ImVec2(start.x + pad, start.y + 0.7f * pad));
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF6ED6FC));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    if (item_hook) item_hook(title);
    ImGui::PushItemWidth(inner);
  }
  void end() {
    // Undone in the reverse order of begin(): the item width was pushed inside the group, so it is
    // popped before the group closes.
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // EndGroup makes the whole group the last item, so its lower edge is the bottom of the
    // contents. Any item submitted in between would change the result.
    const float bottom = ImGui::GetItemRectMax().y + 0.7f * pad;
    split.SetCurrentChannel(dl, 0);
    const ImVec2 max(start.x + avail, bottom);
    // Only the drawing is skipped. The merge and the cursor moves below still run, since the draw
    // list has to be put back together and the page must keep its height for scrolling.
    if (!ImGui::IsRectVisible(start, max)) {
      // Scrolled out of view: the frame is not drawn.
    } else if (styled) {
      dl->AddRectFilled(start, max, style_color(0x963A1A08), 14 * scale);
      sketch_rect(dl, start, max, 0x96ECD6C8, 2 * scale, ImGui::GetID(title), 14 * scale);
    } else {
      dl->AddRect(start, max, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding, 0, 1.0f);
    }
    split.Merge(dl);
    // Returns to the left edge below the frame, then submits an item there so that the panel's
    // full width and the gap after it count towards the window's contents.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(avail, ImGui::GetStyle().ItemSpacing.y));
  }
  ~OptionGroup() { split.ClearFreeMemory(); }
};

// Another player's world as this runtime uses it: the seed and values escaped as all text
// from a peer is, before they reach the screen, the log or settings.ini; only the options
// the randomizer knows.
rando::WorldSpec peer_world(std::string_view world_text) {
  rando::WorldSpec info = rando::parse_world(world_text);
  info.seed = mp::printable(info.seed);
  rando::Options kept;
  // Keys must be known to the randomizer and so need no escaping, but their values are free text
  // and do. With five options of which two are unknown, three remain; co_op_box reports the other
  // two as dropped.
  for (const auto& [key, value] : info.options)
    if (rando::known_option(key)) kept[key] = mp::printable(value);
  info.options = std::move(kept);
  return info;
}

// Shared by the co-op buttons and the main Generate button, so that no second generation can be
// started from either while one is running.
bool can_generate(const rando::Status& st, bool is_installed) { return !st.running && is_installed; }

// Lists each different world in the room once, with a button that generates the same one here. It
// draws nothing when there is no such world and the room doesn't share one seed.
void co_op_box(Settings& s, bool& changed, const rando::Status& st, bool playing, bool is_installed) {
  const auto players = mp::players();
  // Points into players, which lives until the function returns, so that copy must not be changed
  // while others is in use.
  std::vector<const mp::PlayerInfo*> others;
  for (const auto& p : players) {
    // Skips the player's own entry, players of the original game, who have no world to copy, and
    // those already on the same world.
    if (p.is_self || p.world_text.empty() || p.same_world) continue;
    bool seen = false;
    // Two players on one world would otherwise give two buttons doing the same thing. The first
    // player found lends the name.
    for (const auto* o : others) seen = seen || o->world_text == p.world_text;
    if (!seen) others.push_back(&p);
  }
  // Being alone in a room doesn't count as sharing, so at least two players are needed. Once this
  // is false, the loop can't turn it back to true.
  bool everyone_same = playing && players.size() >= 2;
  for (const auto& p : players) everyone_same = everyone_same && p.same_world;
  if (!everyone_same && others.empty()) return;
  OptionGroup box;
  box.begin("Co-op room");
  if (everyone_same) ImGui::TextWrapped("Everyone in the room plays this seed, so items are shared.");
  for (const auto* p : others) {
    const rando::WorldSpec info = peer_world(p->world_text);
    // Worlds in this list are distinct, whereas names may not be, so the world text keeps the
    // buttons of two players with equal names apart.
    ImGui::PushID(p->world_text.c_str());
    ImGui::TextWrapped("%s plays seed %s.", p->name.c_str(), info.seed.c_str());
    ImGui::BeginDisabled(!can_generate(st, is_installed));
    if (button(fmt::format("Make {}'s seed", p->name).c_str())) {
      // The filtered options are a subset of the parsed ones, so this unsigned subtraction can't
      // wrap below zero.
      if (const size_t dropped = rando::parse_world(p->world_text).options.size() - info.options.size())
        log::warn("randomizer: {}'s world names {} option(s) the randomizer does not know; they are left out",
                  p->name, dropped);
      // The page's own seed and options are replaced with the same values the generator receives,
      // so what the page shows afterwards matches the world being made. The player's previous
      // choices are overwritten.
      s.randomizer.seed_text = info.seed;
      s.rando_options = info.options;
      s.randomizer.enabled = true;
      rando::start_generation(info.seed, info.options);
      changed = true;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (!others.empty())
    ImGui::TextDisabled("Generates the same world with their seed and options. Restart when it's ready to play it together.");
  box.end();
}
}  // namespace

// The order here is the order on the page. The last number is the column count that
// draw_option_group takes, and std::size keeps the counts right when options are added.
const OptionTable option_tables[5] = {
    {"Where progress items can be", kProgress, std::size(kProgress), 2},
    {"Items", kItems, std::size(kItems), 1},
    {"Entrances", kEntrances, std::size(kEntrances), 2},
    {"Hints", kHints, std::size(kHints), 1},
    {"Comfort and difficulty", kComfort, std::size(kComfort), 1},
};

// A key that isn't stored means the default. Defaults are not written back when shown, so the map
// holds an option only once something has set it.
std::string rando_option_value(const Settings& s, const RandoOption& o) {
  if (auto it = s.rando_options.find(o.key); it != s.rando_options.end()) return it->second;
  return o.default_text;
}

// Draws the widget for one option and stores a new value only when the player edits it, returning
// whether that happened. Values are converted from text for the widget and back to text for the
// map.
bool draw_rando_option(Settings& s, const RandoOption& o) {
  const std::string value = rando_option_value(s, o);
  // ImGui hides what follows the ## but includes it in the ID, so the key keeps options with equal
  // labels apart.
  const std::string label = std::string(o.label) + "##" + o.key;
  bool edited = false;
  if (o.kind == 'b') {
    // Only the exact text "true" switches the box on; anything else shows as off.
    bool on = value == "true";
    if (checkbox(label.c_str(), &on)) {
      s.rando_options[o.key] = on ? "true" : "false";
      edited = true;
    }
  } else if (o.kind == 'i') {
    int n = std::atoi(value.c_str());
    ImGui::SetNextItemWidth(0.5f * ImGui::GetContentRegionAvail().x);
    if (slider_int(label.c_str(), &n, o.min, o.max, "%d")) {
      s.rando_options[o.key] = std::to_string(n);
      edited = true;
    }
  } else {
    // Finds the stored text in the list, so "Own Dungeon" among the placements gives index 1. A
    // text that isn't there shows the first entry, but the stored value stays until the player
    // picks something.
    int index = 0;
    for (std::size_t i = 0; i < o.choices.size(); ++i)
      if (value == o.choices[i]) index = int(i);
    ImGui::SetNextItemWidth(0.5f * ImGui::GetContentRegionAvail().x);
    if (combo(label.c_str(), &index, o.choices.data(), o.choices.data() + o.choices.size())) {
      s.rando_options[o.key] = o.choices[std::size_t(index)];
      edited = true;
    }
  }
  // Comes after the widget on every path, because the marker belongs to the item just drawn.
  if (o.help) help_marker(o.help);
  return edited;
}

bool draw_option_group(Settings& s, const char* title, const RandoOption* options, std::size_t count, int columns) {
  OptionGroup box;
  box.begin(title);
  bool edited = false;
  // Any column count of 2 or more gives a two-column table, filled row by row. If BeginTable
  // returns false, the options go through the plain list instead and EndTable must not be called.
  if (columns >= 2 && ImGui::BeginTable(title, 2, 0, ImVec2(0, 0), 0)) {
    for (std::size_t i = 0; i < count; ++i) {
      ImGui::TableNextColumn();
      edited |= draw_rando_option(s, options[i]);
    }
    ImGui::EndTable();
  } else {
    for (std::size_t i = 0; i < count; ++i) edited |= draw_rando_option(s, options[i]);
  }
  box.end();
  return edited;
}

// Hashes the clocks and uses separate decimal digits of the result for the words. A final h of
// 12345 gives indices 5, 4 and 3, and 12345 >> 12 is 3, so the name is FrostyFalconLagoon3.
std::string random_seed_name() {
  const s64 t = s64(ImGui::GetTime() * 7919.0);
  u32 h = u32(ticks_ns() ^ u64(t));
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return fmt::format("{}{}{}{}", kAdjectives[h % 10], kCreatures[(h / 10) % 10], kPlaces[(h / 100) % 10],
                     (h >> 12) % 100);
}

// Edits a std::string through a fixed buffer, and is used by the Multiplayer page too. max_bytes
// counts bytes, not characters, so accented letters use up more than one. A width of zero or less
// takes 60% of the available space.
bool text_field(const char* label, std::string& value, std::size_t max_bytes, float width) {
  char buf[256] = {};
  std::strncpy(buf, value.c_str(), 255);
  ImGui::SetNextItemWidth(width > 0 ? width : 0.6f * ImGui::GetContentRegionAvail().x);
  // The extra byte is for the terminator: a limit of 15 passes 16. The size is capped by the
  // buffer, so no limit can let the text exceed 255 bytes.
  const bool edited = ImGui::InputText(label, buf, std::min<std::size_t>(max_bytes + 1, sizeof buf));
  if (item_hook) item_hook(label);
  // The string is left alone unless the player typed, so just drawing the field doesn't alter the
  // stored value.
  if (!edited) return false;
  value = buf;
  return true;
}

// Reads the generator's status once, so the texts and buttons below describe one state. The seed
// in the field, the one last generated and the one being played can all differ, which is why the
// page shows them separately.
void randomizer_tab(Settings& s, bool& changed) {
  const rando::Status st = rando::status();
  const bool playing = rando::playing_randomized();
  const bool is_installed = rando::installed();
  const ImGuiStyle& style = ImGui::GetStyle();
  {
    OptionGroup box;
    box.begin("TSFHD Randomizer");
    ImGui::TextWrapped(
        "Every item in a new place, with logic so the seed can always be finished; the world opens from the start "
        "and most cutscenes are skipped.");
    if (!is_installed) {
      ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF5A8CF0));
      ImGui::TextWrapped("The randomizer isn't installed next to kestrel (randomizer/sfhd_rando).");
      ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    changed |= checkbox("Play the randomized game", &s.randomizer.enabled);
    help_marker(
        "Uses the last generated seed, with its own save files (your normal save isn't touched). Applies after "
        "restart.");
    // The seed played is the copy's this run started with; one made meanwhile is played from
    // the next start.
    const std::string played = playing ? rando::playing_seed() : std::string();
    if (playing) ImGui::TextDisabled("Now playing seed: %s", played.empty() ? "?" : played.c_str());
    // Shown only when it adds something: if the generated seed is the one being played, the line
    // above has already named it.
    if (!st.seed.empty() && (!playing || st.seed != played)) ImGui::TextDisabled("Generated seed: %s", st.seed.c_str());
    ImGui::Spacing();
    const float b = ImGui::CalcTextSize("Random seed").x + 4 * style.FramePadding.x;
    changed |= text_field("##seed", s.randomizer.seed_text, 60, box.inner - b - style.ItemSpacing.x);
    ImGui::SameLine();
    if (button("Random seed", ImVec2(b, 0))) {
      s.randomizer.seed_text = random_seed_name();
      changed = true;
    }
    ImGui::TextDisabled("Seed: the same seed and options give the same game");
    // Checked after the field and the Random button, so the message and the Generate button react
    // to an edit in the same frame.
    const std::string seed_problem = rando::seed_problem(s.randomizer.seed_text);
    if (!seed_problem.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF5A8CF0));
      ImGui::TextWrapped("Can't generate: %s.", seed_problem.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::BeginDisabled(!can_generate(st, is_installed) || !seed_problem.empty());
    if (button(st.running ? "Generating..." : "Generate seed", ImVec2(box.inner, 1.5f * ImGui::GetFrameHeight()))) {
      // An empty field gets a random name first, so the seed used is visible in the field and can
      // be shared.
      if (s.randomizer.seed_text.empty()) s.randomizer.seed_text = random_seed_name();
      rando::start_generation(s.randomizer.seed_text, s.rando_options);
      s.randomizer.enabled = true;
      changed = true;
    }
    ImGui::EndDisabled();
    if (!st.text.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, color(st.running ? 0xFF54C8F4 : st.succeeded ? 0xFF82DC6E : 0xFF5A8CF0));
      ImGui::TextWrapped("%s", st.text.c_str());
      ImGui::PopStyleColor();
    }
    const float half = (box.inner - style.ItemSpacing.x) / 2;
    // Only the log of the world on disk; without one the button says why.
    std::string no_log;
    // One call answers both questions: an empty path disables the button, and no_log then supplies
    // the reason for the tooltip.
    const bool have_log = !rando::spoiler_log_path(&no_log).empty();
    ImGui::BeginDisabled(!have_log);
    if (button("Open spoiler log", ImVec2(half, 0))) rando::open_spoiler_log();
    ImGui::EndDisabled();
    // Disabled items don't report hovering by default. Without the flag the tooltip would be
    // missing in the one case it is meant for.
    if (!have_log && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("No spoiler log of the seed on disk: %s", no_log.c_str());
    ImGui::SameLine();
    if (button("Restart now", ImVec2(half, 0))) {
      {
        // Edits made on this page are still in s, so they are copied into the live settings before
        // saving and restarting. The inner block releases the lock before save() and restart()
        // run.
        std::lock_guard lock(settings::mutex());
        settings::live() = s;
      }
      settings::save();
      rando::restart();
    }
    box.end();
  }
  if (mp::in_room()) co_op_box(s, changed, st, playing, is_installed);
  // The |= draws every group even after an earlier one reported an edit.
  for (const auto& t : option_tables) changed |= draw_option_group(s, t.title, t.options, t.count, t.columns);
  ImGui::TextDisabled("Options apply to the next seed you generate.");
}
}  // namespace ks::menu
