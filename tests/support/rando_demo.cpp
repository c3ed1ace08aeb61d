// The miniature game the randomizer's end-to-end test and the demo script run on: logic
// data, the game-data file, the customizer's model data and a dump of the game's own formats,
// all made here from invented names.
#include "support/rando_demo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "fill/fill_support.hpp"
#include "filetypes/bfres.h"
#include "filetypes/charts.h"
#include "filetypes/wiiurpx.h"
#include "filetypes/yaz0.h"
#include "logic/game_item.hpp"
#include "platform/utf8_path.h"
#include "seedgen/config.h"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "text_replacements/text_replacements.h"
#include "tweaks/dump_tree.h"
#include "tweaks/edit_names_fixture.h"
#include "tweaks/edit_support.h"
#include "tweaks/item_edits.h"
#include "tweaks/message_edits.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/game_module.h"
#include "tweaks/screen_dump_fixture.h"
#include "tweaks/tower_events_fixture.h"
#include "tweaks/tweak_data.h"

namespace rando_demo {
namespace fs = std::filesystem;

std::string replaceKey(std::string text, const std::string& key, const std::string& line) {
    const auto at = text.find(key + ":");
    if (at == std::string::npos) return text + line + "\n";
    auto end = text.find('\n', at);
    while (end + 1 < text.size() && (text[end + 1] == ' ' || text[end + 1] == '-')) end = text.find('\n', end + 1);
    return text.replace(at, end - at, line);
}

std::string yamlPath(const fs::path& path) {
    const std::string text = ks::platform::path_utf8(path);
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

namespace {
std::string textReplacementSection();
}  // namespace

void writeGameData(const fs::path& folder) {
    // The game-data file with the names the miniature logic data uses.
    ks::test::write_text(folder / "data/game_data.yaml",
                         "required_boss_names: [Alpha Boss, Beta Boss, Gamma Boss, Delta Boss, Epsilon Boss, Zeta Boss]\n"
                         "default_excluded_locations: []\n"
                         "default_starting_gear: []\n"
                         // Kestrel's launcher names its default starting gear by these ids;
                         // the names are the randomizer's own for them.
                         "vocabulary:\n  items: {56: Item 56, 59: Item 59, 110: Item 110, 114: Item 114, 120: Item 120,\n"
                         "    178: Item 178}\n"
                         "title_ids: {us: 0005000010AAAA00, jp: 0005000010AAAB00, eu: 0005000010AAAC00}\n"
                         "long_name_en: \"Invented Series\\nThe Invented Title HD\"\n"
                         "player_model:\n"
                         "  archive: Hero\n"
                         "  hero_masks: [{color: Hair, prefixes: [herotex]}]\n"
                         "  casual_masks: [{color: Shirt, prefixes: [casualtex]}]\n"
                         "sea_stage: Qse\n" + std::string(tweaks_test::kInventedStageEditNamesYaml) +
                         "world_tweaks:\n"
                         "  dungeon_stages_in_place_order: [Qfirst, Qsecond, Qtower, Qhold, Qfifth, Qsixth, Qfinal]\n"
                         "  cross_dungeon_warp_stages: [Qwarp11, Qwp12a, Qw13a, Qwarp21, Qw22a, Qw23]\n"
                         "  auction_stage: Qaucti\n  pond_stage: Qpond\n"
                         "  pond_passage_from_area: Behind The Pond\n  pond_passage_to_area: First Hall\n"
                         "patching:\n"
                         "  item_actor_high_byte: Qitmhi\n  item_actor_low_byte: Qitmlo\n  further_item_actor: Qitmfu\n"
                         "  field_item_actor: Qfield\n  flying_field_item_actor: Qfieldfl\n"
                         "  paired_stage_trigger_actor: Qpairtr\n"
                         "  special_island_inner_cave_area: Odd Inner Cave\n  special_island_area: Odd Island\n"
                         "  special_island_interior_area: Odd Interior\n  warp_exit_event: Qwarp_out\n"
                         "  salvage_point_actors: [Qsalv0, Qsalv1, Qsalv2, Qsalv3, Qsalv4, Qsalv5]\n"
                         "  object_item_actors: [Qpot0, Qpot1, Qpot2, Qpot3, Qpot4, Qpot5, Qpot6, Qpot7, Qpot8, Qpot9,\n"
                         "    Qpot10, Qpot11]\n"
                         "  rotation_item_actors: [Qcrate0, Qcrate1]\n  paired_stages: [Qpair1, Qpair2]\n"
                         "  dungeons_in_place_order: [Alpha Dungeon, Beta Dungeon, Gamma Dungeon, Delta Dungeon,\n"
                         "    Epsilon Dungeon, Zeta Dungeon]\n"
                         "tweak_stages:\n"
                         "  leaf_item_stage: Qleafst\n  fortress_revisit_stage: Qfort\n  gift_stage: Qgift\n"
                         "  sea_spirit_stage: Qspirst\n  legendary_sword_stage: Qswords\n  underground_stage: Qunder\n"
                         "  shop_interior_stage: Qshop\n  fairy_fountain_stem: Qfount\n"
                         "hints:\n"
                         "  final_dungeon_region: Final Keep\n  fairy_location: Hub - Chest 30\n"
                         "  fairy_fallback_location: Hub - Chest 1\n"
                         "  french_plural_region_names: [Twin Isles, Many Reefs]\n  spanish_plural_fragment: Qpls\n"
                         "edits: {hint_giver_actor: Qh, hint_giver_exclamation: \"Qa Zu! \"}\n" +
                             textReplacementSection());
}

// The files of the copy that the tweak passes open, each the smallest of its format: stage
// and room files of the stages named in the game data, event lists, particle scenes, the
// chart list and each language's chart layout.
const std::vector<ItemWriterCase>& itemWriterCases() {
    static const std::vector<ItemWriterCase> cases = {
        {"Hub - Chest 101", "Actor", "Qitmhi", 0},     {"Hub - Chest 102", "SCOB", "Qitmlo", 0},
        {"Hub - Chest 103", "Event", "", 0},           {"Hub - Chest 104", "RPX", "", 0x025A0000},
        {"Hub - Chest 105", "Custom_Symbol", "", 0x025A0010}, {"Hub - Chest 106", "Boss", "Qitmlo", 0x025A0020},
    };
    return cases;
}

std::string chestModel() {
    std::vector<fixtures::TextureSpec> textures(4);
    for (auto& t : textures) t.image = std::string(16384, 'a');
    return fixtures::yaz0(fixtures::sarcOf({{"Qchestmodel.bfres", fixtures::bfres({}, textures)}}));
}

std::string patchDiffBytes(size_t k) { return std::string("Qd") + char(k >> 8) + char(k & 0xFF); }

std::string piece(const std::string& label, size_t k) { return "Q" + label + "p" + std::to_string(k); }

std::string roomArchivePath(const std::string& stage, int room) {
    const std::string r = std::to_string(room);
    // The sea stage keeps some rooms in two packs.
    if (stage == kSeaStage) {
        for (int n : {0, 1, 11, 13, 17, 23})
            if (room == n) return "content/Common/Pack/szs_permanent1.pack@SARC@" + stage + "_Room" + r + ".szs";
        for (int n : {9, 39, 41, 44})
            if (room == n) return "content/Common/Pack/szs_permanent2.pack@SARC@" + stage + "_Room" + r + ".szs";
    }
    return "content/Common/Stage/" + stage + "_Room" + r + ".szs";
}

std::string stageArchivePath(const std::string& stage) {
    if (stage == kSeaStage) return "content/Common/Pack/first_szs_permanent.pack@SARC@" + stage + "_Stage.szs";
    return "content/Common/Stage/" + stage + "_Stage.szs";
}

namespace {
// The replacement message table's names: thirteen of the hub's chests, and for each label
// and language invented words, as many as its template takes.
std::string textReplacementSection() {
    std::string out = "text_replacements:\n  named_locations:\n";
    for (size_t k = 1; k <= kNamedLocationCount; ++k) out += "    - \"Hub - Chest " + std::to_string(k) + "\"\n";
    out += "  pieces:\n";
    const char* languages[] = {"English", "Spanish", "French"};
    for (const std::string& label : replacementLabels()) {
        out += "    \"" + label + "\":\n";
        for (size_t lang = 0; lang < 3; ++lang) {
            out += "      " + std::string(languages[lang]) + ": [";
            for (size_t k = 0; k < pieceCount(label, lang); ++k)
                out += std::string(k ? ", " : "") + "\"" + piece(label, k) + "\"";
            out += "]\n";
        }
    }
    return out;
}

bool addTweakFiles(tweaks_test::DumpTree& dump) {
    // One actor: a stage file without chunks does not load.
    const std::string dzx = fixtures::dzx({{"ACTR", {std::string("Qnone\0\0\0", 8) + std::string(24, '\0')}}});
    // Rooms that hold what an edit looks for.
    const auto actor = [](const std::string& name, uint8_t byte8 = 0) {
        std::string r = name;
        r.resize(8, '\0');
        r += std::string(24, '\0');
        r[8] = char(byte8);
        return r;
    };
    const auto actors = [&](const std::string& name, size_t count) { return std::vector<std::string>(count, actor(name)); };
    // Each island's room holds a salvage point that answers to the island's own chart, whose
    // record carries salvage slot n: the charts' writer needs it when charts are shuffled.
    const auto seaRoom = [&](int n, std::vector<fixtures::DzxChunk> chunks) {
        std::string point = actor("Qsalv" + std::to_string(n % 6));
        // The slot is bits 20 to 27 of the parameters, bytes 8 to 11 big-endian.
        point[8] = char(n >> 4);
        point[9] = char((n & 0xF) << 4);
        auto scob = std::find_if(chunks.begin(), chunks.end(), [](const fixtures::DzxChunk& c) { return c.tag == "SCOB"; });
        if (scob == chunks.end()) scob = chunks.insert(chunks.end(), {"SCOB", {}});
        scob->entries.push_back(point + std::string(4, '\0'));
        return fixtures::dzx(chunks);
    };
    std::map<std::pair<std::string, int>, std::string> special;
    std::vector<std::string> firstRoom2 = actors("Qskullp", 6);
    firstRoom2.push_back(actor("Qplantx"));
    firstRoom2.push_back(actor("Qplantx"));
    special[{"Qfirst", 2}] = fixtures::dzx({{"ACTR", firstRoom2}, {"SCOB", {actor("Qwall") + std::string(4, '\0')}}});
    special[{"Qfirst", 10}] = fixtures::dzx({{"ACTR", actors("Qskullp", 11)}});
    special[{"Qtower", 14}] = fixtures::dzx({{"ACTR", actors("Qspots", 2)}});
    std::string ship(16, '\0');
    ship[0] = '\x11';
    // Records of a kind by count, each of its size with the class name first.
    const auto records = [](const std::string& name, size_t count, size_t size) {
        std::string r = name;
        r.resize(size, '\0');
        return std::vector<std::string>(count, r);
    };
    // The second quest moves the sea's 22nd, 50th to 52nd and 56th objects; a new game's
    // flags are on the 2nd and 24th spawns.
    // The hub island also holds a hint giver, who turns to face its hints.
    special[{"Qse", 44}] = seaRoom(44, {{"ACTR", {actor("Qnone"), actor("Qh")}}, {"ACT5", actors("Qobst", 2)}, {"SHIP", {ship}},
                                          {"SCOB", records("Qobj", 56, 36)}, {"PLYR", records("Pell", 24, 32)}});
    // The town island: the pirate ship on layer 2, three spawns and three exits.
    special[{"Qse", 11}] = seaRoom(11, {{"ACTR", {actor("Qnone")}}, {"ACT2", {actor("Qpirate")}},
                                          {"PLYR", records("Pell", 3, 32)}, {"SCLS", records("Qelse", 3, 12)}});
    special[{"Qse", 26}] = seaRoom(26, {{"ACTR", {actor("Qnone")}}, {"PLYR", records("Pell", 10, 32)}});
    // Two salvage points of the kinds whose flags are moved.
    std::string salvage = actor("Qsalv0", 0x20) + std::string(4, '\0');
    special[{"Qse", 29}] = seaRoom(29, {{"ACTR", {actor("Qnone")}}, {"SCOB", {salvage, salvage}}});
    special[{"Qunder", 0}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"PLYR", records("Pell", 2, 32)}});
    special[{"Qshop", 0}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"PLYR", records("Pell", 2, 32)},
                                           {"SCLS", records("Qelse", 3, 12)}});
    // The sword room's spawn 10 stands where its chest goes.
    std::string swordSpawn = records("Pell", 1, 32)[0];
    swordSpawn[29] = '\x0A';
    special[{"Qswords", 0}] =
        fixtures::dzx({{"ACTR", actors("Qstand", 7)}, {"ACT5", actors("Qlay", 5)}, {"PLYR", {swordSpawn}}});
    special[{"Qsixth", 3}] = fixtures::dzx({{"ACTR", {actor("Qtrigsw"), actor("Qkidn")}}});
    // The pendants: the 225th actor of the second dungeon's room 7, the 17th and 47th of the
    // sixth's rooms 1 and 7.
    special[{"Qsecond", 7}] = fixtures::dzx({{"ACTR", actors("Qpend", 225)}});
    special[{"Qsixth", 1}] = fixtures::dzx({{"ACTR", actors("Qpend", 17)}});
    special[{"Qsixth", 7}] = fixtures::dzx({{"ACTR", actors("Qpend", 47)}});
    // The tower's room 7: the monument, then the warp, the environment tag and the attention tag
    // for switch 0x28 that the free guardian order rewires.
    std::string attention = actor("Qatt", 0);
    attention[10] = '\x01';
    attention[11] = '\x28';
    special[{"Qtower", 7}] = fixtures::dzx({{"ACTR", {actor("Qmonu"), actor("Qtwarp"), actor("Qenv"), attention}}});
    // The pond's rock, a reef's cannon and enemy ship with the boss's switch, the first
    // dungeon's invisible wall.
    special[{"Qpond", 0}] = fixtures::dzx({{"ACTR", {actor("Qrockp")}}});
    std::string cannon = actor("Qcan"), enemy = actor("Qeship");
    cannon[10] = '\x2A';
    enemy[25] = '\x2A';
    special[{"Qse", 24}] = seaRoom(24, {{"ACTR", {cannon, enemy}}});
    // The other reefs: a cannon or an enemy ship each.
    for (int n : {46, 22, 8, 37, 25})
        special[{"Qse", n}] = seaRoom(n, {{"ACTR", {actor("Qnone"), n % 2 ? enemy : cannon}}});
    // The final dungeon's gate: the all-defeated switch and the trigger of switch 0x19.
    std::string gateTrigger = actor("Qtrigs") + std::string(4, '\0');
    gateTrigger[10] = '\x19';
    special[{"Qfinal", 0}] = fixtures::dzx({{"ACTR", {actor("Qnone"), actor("Qallde")}}, {"SCOB", {gateTrigger}}});
    // The revisited fortress: the spawn of its scene and the exit to the antagonist's stage;
    // the fairy island's first spawn.
    std::string sceneSpawn = records("Pell", 1, 32)[0], fairySpawn = sceneSpawn;
    sceneSpawn[29] = '\x10';
    fairySpawn[29] = '\x01';
    special[{"Qfort", 0}] = fixtures::dzx(
        {{"ACTR", {actor("Qnone")}}, {"PLYR", {sceneSpawn}}, {"SCLS", {std::string("Qantag\0\0\x02\x03\0\xFF", 12)}}});
    // The hollows' exits: three in their sea room, one in each hollow.
    special[{kSeaStage, kHollowIsland}] = seaRoom(kHollowIsland, {{"ACTR", {actor("Qnone")}}, {"SCLS", records("Qelse", 3, 12)}});
    for (const char* hollow : kHollowStages)
        special[{hollow, 0}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"SCLS", records("Qelse", 1, 12)}});
    special[{"Qse", 15}] = seaRoom(15, {{"ACTR", {actor("Qnone")}}, {"PLYR", {fairySpawn}}});
    // The leaf that becomes the generic pickup.
    special[{"Qleafst", 0}] = fixtures::dzx({{"ACTR", {actor("Qleaf")}}});
    // The pirate ship's own stage: what its scene removes and the door it opens.
    special[{"Qshipst", 0}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"ACT2", {actor("Qrm"), actor("Qdoor")}}});
    std::string trigger = actor("Qevtrig", 19) + std::string(4, '\0');
    // Room 41's eighth exit leads to spawn 5 of room 9 of "Qdest".
    std::vector<std::string> exits(8, std::string("Qelse\0\0\0\x01\x01\0\xFF", 12));
    exits[7] = std::string("Qdest\0\0\0\x05\x09\0\xFF", 12);
    special[{"Qse", 41}] = seaRoom(41, {{"ACTR", {actor("Qnone")}}, {"SCOB", {trigger}}, {"SCLS", exits}});
    // The sea stage's fall, spirit and stone-door events and the auction's intro, each with
    // more actions than the edits keep.
    const auto eventsOf = [](const std::string& stage) {
        using fixtures::EventAction;
        const auto steps = [](size_t count) {
            std::vector<EventAction> out;
            for (size_t i = 0; i < count; ++i) out.push_back({"step" + std::to_string(i), int32_t(100 + i), {}});
            return out;
        };
        if (stage != "Qse") return fixtures::eventList({{"AUCTION_START", {{"CAMERA", 1, steps(6)}}}});
        EventAction change{"change", 7, {{"Stage", 4, {}, {}, "Qold"}, {"StartCode", 3, {}, {0}, ""}, {"RoomNo", 3, {}, {0}, ""}}};
        std::vector<EventAction> director = steps(1);
        director.push_back(change);
        return fixtures::eventList({{"fall", {{"DIRECTOR", 1, director}}},
                                    {"Qspirit", {{"Qs", 2, steps(8)}, {"Pell", 3, steps(8)}, {"CAMERA", 4, steps(6)}}},
                                    {"Qstonedr", {{"DIRECTOR", 5, steps(3)}, {"CAMERA", 6, steps(3)}, {"Ship", 7, steps(3)}}}});
    };
    const auto room = [&](const std::string& stage, int n) {
        const std::string r = std::to_string(n);
        const auto it = special.find({stage, n});
        std::string bytes = dzx;
        if (it != special.end()) bytes = it->second;
        else if (stage == kSeaStage) bytes = seaRoom(n, {{"ACTR", {actor("Qnone")}}});
        dump.add(roomArchivePath(stage, n) + "@YAZ0@SARC@Room" + r + ".bfres@BFRES@room.dzr@DZX", bytes);
    };
    const auto stage = [&](const std::string& name, bool events) {
        const std::string archive = stageArchivePath(name) + "@YAZ0@SARC@Stage.bfres@BFRES@";
        const std::string tower = fixtures::dzx({{"TGDR", records("Qd", 9, 36)}});
        dump.add(archive + "stage.dzs@DZX",
                 name == "Qse"       ? fixtures::dzx({{"ACTR", {actor("Qshpboat")}}})
                 : name == "Qtower"  ? tower
                 : name == kHollowStages[0]
                     ? fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"SCLS", records("Qelse", 1, 12)}})
                 : name == "Qshipst" ? fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"EVNT", {std::string(24, '\x07')}}})
                                     : dzx);
        if (events)
            dump.add(archive + "event_list.dat@EVENTS",
                     name == "Qtower"    ? fixtures::eventList(tweaks_test::towerEvents(true))
                     : name == "Qshipst" ? fixtures::eventList({{"Qother", {{"Pell", 900, {{"wait", 901, {}}}}}}})
                                         : eventsOf(name));
    };
    // Every sea room: the charts' writer opens each island's.
    for (int n = 1; n <= 49; ++n) room(kSeaStage, n);
    // The stage tweaks' stages.
    for (const char* name : {"Qunder", "Qswords", "Qspirst", "Qshop", "Qleafst", "Qfort"}) room(name, 0);
    for (const char* name : kHollowStages) room(name, 0);
    stage(kHollowStages[0], false);  // the first hollow's savewarp
    for (int n : {1, 3, 7}) room("Qsixth", n);
    room("Qsecond", 7);
    // The first two dungeons' rooms that take the barren-hint triggers.
    room("Qfirst", 0);
    for (int n : {0, 9, 16}) room("Qsecond", n);
    // The stronghold door's collision in the sea's room 1.
    std::string collision(0xCDC4 + 0x10 + 2, '\x55');
    collision.replace(12, 4, std::string("\0\0\0\x10", 4));
    dump.add(roomArchivePath(kSeaStage, 1) + "@YAZ0@SARC@Room1.bfres@BFRES@room.dzb", collision);
    stage("Qfirst", false);
    stage("Qgift", false);
    // The fairy fountains' palettes, red until each gets its own hue.
    std::string palette(108, '\0');
    palette.replace(6, 6, std::string("\xFF\0\0\xFF\0\0", 6));
    for (int n = 1; n <= 6; ++n)
        dump.add(stageArchivePath("Qfount0" + std::to_string(n)) + "@YAZ0@SARC@Stage.bfres@BFRES@stage.dzs@DZX",
                 fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"Pale", {palette}}}));
    // The pirate ship's scene and the tower's guardians.
    room("Qshipst", 0);
    stage("Qshipst", true);
    room("Qtower", 7);
    stage("Qtower", true);
    stage("Qse", true);
    for (int n : {2, 10, 13, 14}) room("Qfirst", n);
    stage("Qsecond", false);
    for (int n : {14, 18}) room("Qtower", n);
    for (int n : {3, 10, 14, 15}) room("Qfifth", n);
    room("Qsixth", 8);
    room("Qfinal", 0);
    room("Qpond", 0);
    stage("Qaucti", true);
    const std::pair<const char*, std::vector<int>> warps[] = {
        {"Qwarp11", {2, 10}}, {"Qwp12a", {1}}, {"Qw13a", {6, 18}}, {"Qwarp21", {2}}, {"Qw22a", {1}}, {"Qw23", {3}}};
    for (const auto& [name, rooms] : warps) {
        stage(name, false);
        for (int n : rooms) room(name, n);
    }
    // The shortcut warp's particle and the warp pots' five, each copied from one scene into
    // its siblings.
    const auto particle = [](uint16_t id) {
        fixtures::jpc::Particle p;
        p.id = id;
        p.textures = {0};
        return p;
    };
    std::vector<fixtures::jpc::Particle> potParticles;
    for (uint16_t id : {0x8161, 0x8162, 0x8165, 0x8166, 0x8112}) potParticles.push_back(particle(id));
    for (const char* scene : {"Pscene022", "Pscene023", "Pscene035", "Pscene043", "Pscene050"})
        dump.add("content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@" + std::string(scene) +
                     ".jpc@JPC",
                 std::string(scene) == "Pscene022"   ? fixtures::jpc::container({particle(0x8225)}, {"Qtex_w"})
                 : std::string(scene) == "Pscene035" ? fixtures::jpc::container(potParticles, {"Qtex_p"})
                                                     : fixtures::jpc::container({}, {}));
    FileTypes::ChartList charts;
    for (int n = 1; n <= 49; ++n) {
        ChartEntry e;
        e.number = static_cast<uint8_t>(n);
        e.itemId = static_cast<uint8_t>(150 + n);
        e.islandByte = static_cast<uint8_t>(n);
        e.salvageSlot = static_cast<uint8_t>(n);
        // Record n lies in island n's sector.
        e.sectorX = static_cast<int8_t>((n - 1) % 7 - 3);
        e.sectorY = static_cast<int8_t>((n - 1) / 7 - 3);
        charts.charts.push_back(e);
    }
    charts.recordCount = 49;
    std::stringstream chartBytes;
    if (charts.write(chartBytes) != ChartError::NONE) return false;
    dump.add("content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin@CHARTS", chartBytes.str());
    namespace fl = fixtures::flyt;
    std::vector<std::string> panes;
    for (int i = 0; i < 153; ++i) panes.push_back(i == 1 ? fl::txt1("T_count", u"9", "T_id", false) : fl::pan1("P" + std::to_string(i)));
    const std::string chart = fl::layout(fl::lyt1("chart") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") +
                                             fl::children(panes) + fl::grp1("G", {}),
                                         0);
    for (const char* language : {"English", "Spanish", "French"})
        dump.add("content/Common/Pack/permanent_2d_Us" + std::string(language) +
                     ".pack@SARC@Map_00.szs@YAZ0@SARC@blyt/Map_00.bflyt@BFLYT",
                 chart);
    return true;
}
}  // namespace


std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

std::vector<fixtures::Message> messagesOf(const std::string& language, const std::string& stem) {
    std::vector<fixtures::Message> out = {{"00279", 3, u"magic"}, {"00122", 5, u"key"}};
    if (stem == "message") {
        for (const fixtures::Message& m : tweaks_test::screenMessages(language)) out.push_back(m);
        // Each chart's item-get message: the language's lead-in, the chart's name and '!'.
        const size_t lead = language == "English" ? 12 : language == "Spanish" ? 18 : 17;
        for (const uint8_t id : chartItemIds())
            out.push_back({itemMessageLabel(id), 1, std::u16string(lead, u'q') + u"Qchart!"});
    }
    if (stem == "message2" && language == "English") out.push_back({"05290", 1, u"Qold words"});
    // A message that waits for the player in the middle, which instant text takes away.
    if (stem == "message3") out.push_back({"07000", 0, std::u16string(u"Qwait ") + u'\x0E' + u'\x01' + u'\x06' + u'\x02' + u'\x0A' + u" here"});
    return out;
}

std::pair<fixtures::TextureSpec, fixtures::TextureSpec> heroTextures() {
    fixtures::TextureSpec bc1, bc3;
    bc1.name = "herotex.1";
    bc1.format = 0x431;
    bc1.mipCount = 3;
    bc1.image = pattern(512, 1);
    bc1.mips = pattern(160, 2);
    bc3.name = "herotex.2";
    bc3.format = 0x433;
    bc3.mipCount = 3;
    bc3.image = pattern(1024, 3);
    bc3.mips = pattern(320, 4);
    return {bc1, bc3};
}

bool writeDemo(const fs::path& folder, std::string& error) {
    ks::test::write_text(folder / kDemoMark,
                         "This folder was made by scripts/rando-demo.sh, which empties it when it runs again.\n");
    fill_test::writeMiniature(folder);
    writeGameData(folder);
    const fs::path pell = folder / "data/customizer/Pell";
    ks::test::write_text(pell / "metadata.yaml",
                         "default_hero_colors:\n  Hair: \"806040\"\ndefault_casual_colors:\n  Shirt: \"00FF00\"\n");
    ks::test::write_text(pell / "color_presets.yaml", "{}\n");
    const auto [bc1, bc3] = heroTextures();
    std::string mask(8192, 'h');
    for (size_t b = 0; b < 1344; b += 4) mask += std::string("\x00\xF8\x00\xF8", 4);
    ks::test::write_text(pell / "color_masks/heroHair_herotex_mask.bftex", mask);

    // A new game starts on the hub's island.
    {
        std::string world = ks::test::read_text(folder / "data/logic/world.yaml");
        world += "- Name: \"Pell's Spawn\"\n  Exits:\n    \"Isle 44\": \"Nothing\"\n"
                 "- Name: \"Isle 44\"\n  Island: \"Isle 44\"\n"
                 // The passage the shortcut warp follows.
                 "- Name: \"Behind The Pond\"\n  Exits:\n    \"First Hall\": \"Nothing\"\n"
                 "- Name: \"First Hall\"\n";
        // Ten hint givers on the hub's island, each with a message of its own.
        std::string givers, locations;
        for (int n = 1; n <= 10; ++n) {
            const std::string name = "Scout Post " + std::to_string(n);
            givers += "    \"" + name + "\": \"Nothing\"\n";
            locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + "\", French: \"" + name +
                         "\"}\n  Category: [\"Hint Giver\"]\n  Type: \"Do Nothing\"\n  Original Item: \"Nothing\"\n"
                         "  Hint Priority: \"Never\"\n  Message Label: \"0" + std::to_string(13000 + n) + "\"\n";
        }
        world += "- Name: \"Scout Post\"\n  Island: \"Isle 44\"\n  Locations:\n" + givers;
        // Three hollows off the scout post, the caves an entrance shuffle reconnects: each
        // forward exit is one of sea room 47's exits, each way back the hollow's only one.
        world += "  Exits:\n    \"Beta Dungeon Entrance\": \"Nothing\"\n";
        // A second dungeon, only its boss's room: race mode with one required dungeon leaves
        // one dungeon barren.
        std::string beta = "- Name: \"Beta Dungeon Entrance\"\n  Dungeon Starting Room: \"Beta Dungeon\"\n"
                           "  Dungeon: \"Beta Dungeon\"\n"
                           "  Exits:\n    \"Scout Post\": \"Nothing\"\n    \"Beta Dungeon Boss Room\": \"Nothing\"\n"
                           "- Name: \"Beta Dungeon Boss Room\"\n  Locations:\n"
                           "    \"Beta Dungeon - Beta Boss Heart Container\": \"Can_Fight\"\n";
        locations += "- Names: {English: \"Beta Dungeon - Beta Boss Heart Container\", Spanish: \"Beta Dungeon - Beta Boss "
                     "Heart Container (es)\", French: \"Beta Dungeon - Beta Boss Heart Container (fr)\"}\n"
                     "  Category: [\"Dungeon\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                     "  Offsets: [16, 32]\n  Original Item: \"Item 3\"\n  Hint Priority: \"Standard\"\n"
                     "  Boss Location: true\n";
        std::string table;
        for (size_t k = 0; k < std::size(kHollowStages); ++k) {
            const std::string area = std::string("Hollow ") + char('A' + k), stage = kHollowStages[k];
            const std::string n = std::to_string(k), spawn = std::to_string(k + 1);
            world += "    \"" + area + "\": \"Nothing\"\n";
            table += "- Type: \"CAVE\"\n  Forward: \"Scout Post, " + area + ", " + kSeaStage + ", " +
                     std::to_string(kHollowIsland) + ", " + n + ", " + stage + ", 0, 1\"\n  Return: \"" + area +
                     ", Scout Post, " + stage + ", 0, 0, " + kSeaStage + ", " + std::to_string(kHollowIsland) + ", " + spawn +
                     "\"\n" + (k == 0 ? "  Savewarp: true\n" : "");
        }
        for (size_t k = 0; k < std::size(kHollowStages); ++k)
            world += std::string("- Name: \"Hollow ") + char('A' + k) + "\"\n  Exits:\n    \"Scout Post\": \"Nothing\"\n";
        world += beta;
        ks::test::write_text(folder / "data/logic/entrance_shuffle_table.yaml", table);
        ks::test::write_text(folder / "data/logic/dungeon_entrance_info.yaml",
                             ks::test::read_text(folder / "data/logic/dungeon_entrance_info.yaml") +
                                 "\"Beta Dungeon\":\n  Savewarp: {stage: \"D02\", room: 0, spawn: 1}\n"
                                 "  \"Warp Out\": {stage: \"Sea\", room: 44, spawn: 3}\n");
        // Beta's own items.
        std::string items = ks::test::read_text(folder / "data/logic/item_data.yaml");
        const std::pair<const char*, const char*> betaItems[] = {
            {"Beta Dungeon Small Key", "  Small Key Dungeon: \"Beta Dungeon\"\n  Small Key Count: 0\n"},
            {"Beta Dungeon Big Key", "  Big Key Dungeon: \"Beta Dungeon\"\n"},
            {"Beta Dungeon Map", "  Map Dungeon: \"Beta Dungeon\"\n"},
            {"Beta Dungeon Compass", "  Compass Dungeon: \"Beta Dungeon\"\n"}};
        for (const auto& [item, keys] : betaItems) {
            const auto at = items.find("English: \"" + std::string(item) + "\"");
            const auto id = at == std::string::npos ? at : items.find("  Game Item Id:", at);
            if (id == std::string::npos) {
                error = std::string("the miniature item data has no ") + item;
                return false;
            }
            items.insert(items.find('\n', id) + 1, keys);
        }
        ks::test::write_text(folder / "data/logic/item_data.yaml", items);
        // Reached from the start.
        const auto exits = world.find("  Exits:\n", world.find("- Name: \"Root\""));
        if (exits == std::string::npos) {
            error = "the miniature logic data has no exits from Root";
            return false;
        }
        world.insert(exits + 9, "    \"Scout Post\": \"Nothing\"\n    \"Quiet Reef\": \"Nothing\"\n");
        // A region of its own for the barren hints: three chests that nothing needs.
        world += "- Name: \"Quiet Reef\"\n  Hint Region: \"Quiet Reef\"\n  Locations:\n";
        for (int n = 1; n <= 3; ++n) {
            const std::string name = "Quiet Reef - Chest " + std::to_string(n);
            world += "    \"" + name + "\": \"Nothing\"\n";
            locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + " (es)\", French: \"" + name +
                         " (fr)\"}\n  Category: [\"Misc\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                         "  Offsets: [16, 32]\n  Original Item: \"Item 3\"\n  Hint Priority: \"Standard\"\n";
        }
        // The bosses ask for no more health than the randomizer's default three starting
        // hearts, with which it counts containers as junk and places none for them.
        for (const char* asked : {"health(4)", "health(5)"})
            for (auto at = world.find(asked); at != std::string::npos; at = world.find(asked, at))
                world.replace(at, std::strlen(asked), "health(3)");
        ks::test::write_text(folder / "data/logic/world.yaml", world);
        ks::test::write_text(folder / "data/logic/area_names.yaml",
                             ks::test::read_text(folder / "data/logic/area_names.yaml") +
                                 "- Names: {English: \"Quiet Reef\", Spanish: \"Quiet Reef (es)\", French: \"Quiet Reef (fr)\"}\n"
                                 "- Names: {English: \"Beta Dungeon\", Spanish: \"Beta Dungeon (es)\", French: \"Beta Dungeon (fr)\"}\n");
        std::string data = ks::test::read_text(folder / "data/logic/location_data.yaml") + locations;
        // A few locations are always hinted, some sometimes; the rest stay for the path hints.
        const std::string standard = "Hint Priority: \"Standard\"";
        size_t k = 0;
        for (auto at = data.find(standard); at != std::string::npos; at = data.find(standard, at + 1), ++k) {
            if (k % 29 == 0) data.replace(at, standard.size(), "Hint Priority: \"Always\"");
            else if (k % 11 == 0) data.replace(at, standard.size(), "Hint Priority: \"Sometimes\"");
        }
        // The path hints' goal: the final boss, with its names.
        const std::string finalBoss = "  Original Item: \"Game Beatable\"\n";
        if (const auto at = data.find(finalBoss); at != std::string::npos) {
            const auto priority = at + finalBoss.size();
            data.replace(priority, data.find('\n', priority) + 1 - priority,
                         "  Hint Priority: \"Standard\"\n"
                         "  Goal Names: {English: \"the Keep\", Spanish: \"la Torre\", French: \"le Donjon\"}\n");
        }
        // The bosses' locations, which race mode may make goals of path hints: the boss named
        // in the location's own name, with its names.
        const std::string boss = "  Boss Location: true\n";
        for (auto at = data.find(boss); at != std::string::npos; at = data.find(boss, at + 1)) {
            const std::string lead = "- Names: {English: \"";
            const auto name = data.rfind(lead, at) + lead.size();
            const std::string english = data.substr(name, data.find('"', name) - name);
            const auto dash = english.find(" - ");
            std::string goal = english.substr(dash == std::string::npos ? 0 : dash + 3);
            if (goal.ends_with(" Heart Container")) goal.resize(goal.size() - std::strlen(" Heart Container"));
            data.insert(at + boss.size(), "  Goal Names: {English: \"" + goal + "\", Spanish: \"" + goal + " (es)\", French: \"" +
                                              goal + " (fr)\"}\n");
        }
        // Each item location writes its own record: the k-th one's 32 bytes at 32 k.
        const std::string offsets = "Offsets: [16, 32]";
        size_t records = 0;
        for (auto at = data.find(offsets); at != std::string::npos; at = data.find(offsets, at + 1), ++records)
            data.replace(at, offsets.size(), "Offsets: [" + std::to_string(kRecordSize * records) + "]");
        // A few locations of each other kind of writer: records of the item actors in the
        // chest file, an event's item in a record of its own and its name after the records,
        // module bytes for the code, symbol and boss writers.
        std::string chests(kRecordSize * records + 32, '\0');
        for (const ItemWriterCase& c : itemWriterCases()) {
            const auto at = data.find("English: \"" + std::string(c.location) + "\"");
            const auto type = at == std::string::npos ? at : data.find("  Type: \"Chest\"\n", at);
            const auto path = type == std::string::npos ? type : data.find("  Path: ", type);
            const auto end = path == std::string::npos ? path : data.find("  Original Item: ", path);
            if (end == std::string::npos) {
                error = std::string("the miniature logic data has no chest ") + c.location;
                return false;
            }
            const std::string offsetsLine = data.substr(data.find("Offsets: [", path), end - data.find("Offsets: [", path));
            const size_t record = std::stoul(offsetsLine.substr(10));
            std::string lines = "  Type: \"" + std::string(c.type) + "\"\n";
            const std::string chestPath = std::string("  Path: \"") + kChestFile + "\"\n";
            const std::string type_ = c.type;
            if (type_ == "Actor" || type_ == "SCOB") {
                lines += chestPath + "  Offsets: [" + std::to_string(record) + "]\n";
                chests.replace(record, 8, paddedName(c.actor));
            } else if (type_ == "Event") {
                lines += chestPath + "  Offset: " + std::to_string(record + 28) + "\n  NameOffset: " +
                         std::to_string(kRecordSize * records) + "\n";
            } else if (type_ == "RPX") {
                lines += "  Offsets: [" + std::to_string(c.address) + "]\n";
            } else if (type_ == "Custom_Symbol") {
                lines += "  SymbolNames: [\"@" + std::to_string(c.address) + "\", \"" + kItemSlotSymbol + "\"]\n";
            } else {  // Boss: a record of the chest file and a module byte
                lines += std::string("  Paths: {\"") + kChestFile + "\": [" + std::to_string(record) +
                         "], \"code/ostra.rpx@RPX@ELF\": [" + std::to_string(c.address) + "]}\n";
                chests.replace(record, 8, paddedName(c.actor));
            }
            data.replace(type, end - type, lines);
        }
        ks::test::write_text(folder / "data/logic/location_data.yaml", data);
        ks::test::write_text(folder / "dump" / kChestFile, chests);
    }
    const fs::path dump = folder / "dump";
    ks::test::write_text(dump / "meta/meta.xml",
                         "<?xml version=\"1.0\"?>\n<menu><title_id>0005000010AAAA00</title_id>"
                         "<longname_en>Invented Series\nThe Invented Title HD</longname_en>"
                         "<longname_fr>Invented Series\nThe Invented Title HD</longname_fr>"
                         "<longname_es>Invented Series\nThe Invented Title HD</longname_es>"
                         "<longname_pt>Invented Series\nThe Invented Title HD</longname_pt>"
                         "<shortname_en>The Invented Title HD</shortname_en><shortname_fr>The Invented Title HD</shortname_fr>"
                         "<shortname_es>The Invented Title HD</shortname_es><shortname_pt>The Invented Title HD</shortname_pt>"
                         "<region>00000002</region></menu>\n");
    ks::test::write_text(dump / "code/app.xml", "<app><title_id>0005000010AAAA00</title_id></app>");
    // What the tweak passes open: the main module, the code size, the icon and each
    // language's message files.
    {
        FileTypes::ELF module = tweaks_test::gameModule();
        // The shop records' uniqueness bit is set, and some items are displayed at height 0
        // (one at -0), so the shop tweaks have something to change.
        for (const uint32_t record : {0x101EAEA4u, 0x101EAF54u, 0x101EAF64u, 0x101EAF74u})
            (void)elfUtil::putU8(module, elfUtil::locateAddress(module, record + 12), 0x03);
        for (uint8_t id = 0x08; id < 0x30; ++id)
            (void)elfUtil::putU32(module, elfUtil::locateAddress(module, itemDisplayEntry(id) + 16), id == 0x20 ? 0x80000000u : 0u);
        // The custom symbols' variables hold 0xFF, so a store of 0 shows.
        for (uint32_t at = 0; at < 4 * tweaks_test::tweakSymbols().size(); ++at)
            (void)elfUtil::putU8(module, elfUtil::locateAddress(module, 0x10100000u + at), 0xFF);
        // The starting gear holds an item, so the end mark of a run without gear shows.
        {
            const auto& names = tweaks_test::tweakSymbols();
            const auto gear = std::find(names.begin(), names.end(), std::string("starting_gear"));
            if (gear != names.end())
                (void)elfUtil::putU8(module, elfUtil::locateAddress(module, 0x10100000u + 4u * uint32_t(gear - names.begin())),
                                     0x30);
        }
        std::stringstream elf(tweaks_test::gameModuleFile(module)), rpx;
        if (compressRPX(elf, rpx) != RPXError::NONE) {
            error = "packing the main module failed";
            return false;
        }
        ks::test::write_text(dump / "code/ostra.rpx", rpx.str());
    }
    ks::test::write_text(dump / "code/cos.xml", "<app><max_codesize>01000000</max_codesize></app>");
    ks::test::write_text(dump / "meta/iconTex.tga", "game icon");
    tweaks_test::writeTweakData(folder);
    for (size_t k = 0; k < tweaks_test::tweakPatchFiles().size(); ++k) {
        std::string bytes;
        for (const char c : patchDiffBytes(k)) bytes += (bytes.empty() ? "" : ", ") + std::to_string(uint8_t(c));
        ks::test::write_text(folder / ("data/asm/patch_diffs/" + tweaks_test::tweakPatchFiles()[k] + "_diff.yaml"),
                             "Data:\n  " + std::to_string(kPatchDiffBase + 16 * k) + ": [" + bytes + "]\n");
    }
    // The hint tweaks' switches, after the tweak symbols.
    {
        std::string symbols = ks::test::read_text(folder / "data/asm/custom_symbols.yaml");
        uint32_t address = 0x10100000u + 4u * uint32_t(tweaks_test::tweakSymbols().size());
        std::vector<std::string> names = {"last_boat_companion_hint_message_number",
                                          "use_different_boat_companion_sword_text"};
        // The progressive items' and the dungeon items' item-get functions.
        for (const char* item : {"sword", "shield", "bow", "wallet", "bomb_bag", "quiver", "camera", "sail", "magic_meter"})
            names.push_back(std::string("progressive_") + item + "_item_func");
        for (const DungeonItemRow& row : dungeonItemRows()) names.push_back(dungeonItemFunctionName(row));
        for (const std::string& name : names) {
            symbols += name + ": " + std::to_string(address) + "\n";
            address += 4;
        }
        symbols += std::string(kItemSlotSymbol) + ": " + std::to_string(kItemSlotSymbolAddress) + "\n";
        ks::test::write_text(folder / "data/asm/custom_symbols.yaml", symbols);
    }
    ks::test::write_text(folder / "data/assets/iconTex.tga", "randomizer icon");
    // The title screen, the key bag, the statues and the warp map.
    ks::test::write_text(dump / "content/Common/Layout/Title_00.szs", tweaks_test::titleArchive("Qseries"));
    tweaks_test::writeScreenAssets(folder / "data");
    tweaks_test::DumpTree files;
    for (const char* language : {"English", "Spanish", "French"}) {
        const std::string pack = "content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@";
        for (const auto& [member, bytes] : tweaks_test::screenPackMembers()) files.add(pack + member, bytes);
        // The difficulty message, whose word a damage multiplier other than 2 replaces.
        const std::u16string word = std::string(language) == "English"   ? u"double"
                                    : std::string(language) == "Spanish" ? u"el doble"
                                                                         : u"doubl\u00E9s";
        files.add(pack + "SequenceWindow_00_msbt.szs@YAZ0@SARC@SequenceWindow_00.msbt@MSBT",
                  fixtures::msbt({{"T_Msg_00_hardmode00", 1, u"Foes deal " + word + u" damage."}}));
        for (const char* stem : {"message", "message2", "message3", "message4"})
            files.add("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@" + stem +
                          "_msbt.szs@YAZ0@SARC@" + stem + ".msbt@MSBT",
                      fixtures::msbt(messagesOf(language, stem)));
    }
    if (!addTweakFiles(files)) {
        error = "writing the chart list failed";
        return false;
    }
    files.write(dump);
    ks::test::write_text(
        dump / "content/Common/Pack/permanent_3d.pack",
        fixtures::sarcOf({{"Hero.szs", fixtures::yaz0(fixtures::sarcOf({{"Hero.bfres", fixtures::bfres({}, {bc1, bc3})},
                                                                        {"Hero.bfsha", "shader"}}))},
                          {"Other.szs", "other"}, {"Qchestmodel.szs", chestModel()}}));
    return true;
}

bool configure(const fs::path& folder, const fs::path& out, const std::vector<std::string>& configLines,
               std::string& error) {
    if (!fs::exists(folder / "config.yaml") || !fs::exists(folder / "preferences.yaml")) {
        // The defaults sfhd_rando would write, read from the folder as sfhd_rando reads it.
        const fs::path here = fs::current_path();
        fs::current_path(folder);
        installLogicNeighbourServices();
        const bool ok = loadRandomizerGameData("./data/game_data.yaml") &&
                        createDefaultFiles("./config.yaml", "./preferences.yaml") == ConfigError::NONE;
        fs::current_path(here);
        if (!ok) {
            error = "could not write the default config.yaml and preferences.yaml in " + folder.string();
            return false;
        }
    }
    std::string config = ks::test::read_text(folder / "config.yaml");
    config = replaceKey(config, "starting_gear", "starting_gear: None");
    config = replaceKey(config, "starting_hcs", "starting_hcs: 8");
    config = replaceKey(config, "randomize_charts", "randomize_charts: false");
    for (const std::string& line : configLines) config = replaceKey(config, line.substr(0, line.find(':')), line);
    ks::test::write_text(folder / "config.yaml", config);
    fs::create_directories(out);
    std::string p = ks::test::read_text(folder / "preferences.yaml");
    p = replaceKey(p, "gameBaseDir", "gameBaseDir: " + yamlPath(folder / "dump"));
    p = replaceKey(p, "outputDir", "outputDir: " + yamlPath(out));
    p = replaceKey(p, "custom_colors", "custom_colors:\n  Hair: \"20A040\"");
    ks::test::write_text(folder / "preferences.yaml", p);
    return true;
}
}  // namespace rando_demo
