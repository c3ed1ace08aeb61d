// The miniature game the randomizer's end-to-end test and the demo script run on: logic
// data, the game-data file, the customizer's model data and a dump of the game's own formats,
// all made here from invented names.
#include "support/rando_demo.h"

#include <map>
#include <sstream>

#include "fill/fill_support.hpp"
#include "filetypes/bfres.h"
#include "filetypes/charts.h"
#include "filetypes/wiiurpx.h"
#include "filetypes/yaz0.h"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "text_replacements/text_replacements.h"
#include "tweaks/dump_tree.h"
#include "tweaks/game_module.h"
#include "tweaks/screen_dump_fixture.h"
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
    const auto text = path.u8string();
    std::string out = "\"";
    for (char8_t c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(char(c));
    }
    return out + "\"";
}

void writeGameData(const fs::path& folder) {
    // The game-data file with the names the miniature logic data uses.
    ks::test::write_text(folder / "data/game_data.yaml",
                         "required_boss_names: [Alpha Boss, Beta Boss, Gamma Boss, Delta Boss, Epsilon Boss, Zeta Boss]\n"
                         "default_excluded_locations: []\n"
                         "default_starting_gear: []\n"
                         "title_ids: {us: 0005000010AAAA00, jp: 0005000010AAAB00, eu: 0005000010AAAC00}\n"
                         "long_name_en: \"Invented Series\\nThe Invented Title HD\"\n"
                         "player_model:\n"
                         "  archive: Hero\n"
                         "  hero_masks: [{color: Hair, prefixes: [herotex]}]\n"
                         "  casual_masks: [{color: Shirt, prefixes: [casualtex]}]\n"
                         "sea_stage: Qse\n"
                         "stage_edit_names: {chest_actor: Qchestx, raft_actor: Qraft, boss_flag_switch_actor: Qbflg,\n"
                         "  all_defeated_switch_actor: Qallde, trigger_area_switch_actor: Qtrigs, switch_operator_actor: Qops,\n"
                         "  box_actor: Qboxes, message_tag_actor: Qmtags, sign_actor: Qsigns, explosive_plant_actor: Qplantx,\n"
                         "  hint_tag_actor: Qhint, warp_pot_stem: Qwarpp, scene_trigger_actor: Qtrigsw,\n"
                         "  kidnapper_actor: Qkidn, invisible_wall_actor: Qwall, warp_point_actor: Qwarppt, ship_actor: Qshp,\n"
                         "  leaf_pickup_actor: Qleaf, item_pickup_actor: Qitem, antagonist_stage: Qantag,\n"
                         "  appearing_event: Qappearing_ev, monument_actor: Qmonu, tower_warp_actor: Qtwarp,\n"
                         "  environment_tag_actor: Qenv, attention_tag_actor: Qatt, stone_door_event: Qstonedr,\n"
                         "  pond_rock_actor: Qrockp, replacement_rock_actor: Qrockr, reef_cannon_actor: Qcan,\n"
                         "  enemy_ship_actor: Qeship, event_trigger_actor: Qevtrig, stronghold_warp_actor: Qswarp,\n"
                         "  grass_actor: Qgrass, small_pot_actor: Qspots, skull_pot_actor: Qskullp, spirit_event: Qspirit,\n"
                         "  spirit_actor: Qs, pirate_ship_actor: Qpirate, ship_stage: Qshipst, ship_removed_actor: Qrm,\n"
                         "  ship_character_actor: Qsc, ship_trigger_area_actor: Qtarea, ship_door_actor: Qdoor,\n"
                         "  ship_scene_event: Qship_scene_14, tower_stage: Qtower, guardian_actors: [Qg1, Qg2, Qg3],\n"
                         "  guardian_events: [Qg1_done, Qg2_done, Qg3_done], guardian_message_event: Qg2_talk,\n"
                         "  monument_event: Qmonu_ev, platform_actors: [Qp1, Qp2, Qp3], series_word: Qseries,\n"
                         "  currency_unit_label: Unit_Qcoin_00, chest_model: Qchestmodel, ammunition_noun_en: Qarrow,\n"
                         "  ammunition_noun_es: Qflecha, ammunition_noun_fr: Qfleche, explosive_noun_es: Qbomba,\n"
                         "  explosive_noun_fr: Qbombe,\n"
                         "  english_text_fix: [Invented words that fill the first run ok, Second run of invented words here, Qrup,\n"
                         "    abc, Qfiv, and the ends.]}\n"
                         "world_tweaks:\n"
                         "  dungeon_stages_in_place_order: [Qfirst, Qsecond, Qtower, Qhold, Qfifth, Qsixth, Qfinal]\n"
                         "  cross_dungeon_warp_stages: [Qwarp11, Qwp12a, Qw13a, Qwarp21, Qw22a, Qw23]\n"
                         "  auction_stage: Qaucti\n  pond_stage: Qpond\n"
                         "  pond_passage_from_area: Behind The Pond\n  pond_passage_to_area: First Hall\n");
}

// The files of the copy that the tweak passes open, each the smallest of its format: stage
// and room files of the stages named in the game data, event lists, particle scenes, the
// chart list and each language's chart layout. The sea stage is unnamed in the test data.
std::string piece(const std::string& label, size_t k) { return "Q" + label + "p" + std::to_string(k); }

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
    std::map<std::pair<std::string, int>, std::string> special;
    std::vector<std::string> firstRoom2 = actors("Qskullp", 6);
    firstRoom2.push_back(actor("Qplantx"));
    firstRoom2.push_back(actor("Qplantx"));
    special[{"Qfirst", 2}] = fixtures::dzx({{"ACTR", firstRoom2}});
    special[{"Qfirst", 10}] = fixtures::dzx({{"ACTR", actors("Qskullp", 11)}});
    special[{"Qtower", 14}] = fixtures::dzx({{"ACTR", actors("Qspots", 2)}});
    std::string ship(16, '\0');
    ship[0] = '\x11';
    special[{"", 44}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"ACT5", actors("Qobst", 2)}, {"SHIP", {ship}}});
    std::string trigger = actor("Qevtrig", 19) + std::string(4, '\0');
    // Room 41's eighth exit leads to spawn 5 of room 9 of "Qdest".
    std::vector<std::string> exits(8, std::string("Qelse\0\0\0\x01\x01\0\xFF", 12));
    exits[7] = std::string("Qdest\0\0\0\x05\x09\0\xFF", 12);
    special[{"", 41}] = fixtures::dzx({{"ACTR", {actor("Qnone")}}, {"SCOB", {trigger}}, {"SCLS", exits}});
    // The sea stage's fall, spirit and stone-door events and the auction's intro, each with
    // more actions than the edits keep.
    const auto eventsOf = [](const std::string& stage) {
        using fixtures::EventAction;
        const auto steps = [](size_t count) {
            std::vector<EventAction> out;
            for (size_t i = 0; i < count; ++i) out.push_back({"step" + std::to_string(i), int32_t(100 + i), {}});
            return out;
        };
        if (!stage.empty()) return fixtures::eventList({{"AUCTION_START", {{"CAMERA", 1, steps(6)}}}});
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
        dump.add("content/Common/Stage/" + stage + "_Room" + r + ".szs@YAZ0@SARC@Room" + r + ".bfres@BFRES@room.dzr@DZX",
                 it == special.end() ? dzx : it->second);
    };
    const auto stage = [&](const std::string& name, bool events) {
        const std::string archive = "content/Common/Stage/" + name + "_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@";
        dump.add(archive + "stage.dzs@DZX", name.empty() ? fixtures::dzx({{"ACTR", {actor("Qshpboat")}}}) : dzx);
        if (events) dump.add(archive + "event_list.dat@EVENTS", eventsOf(name));
    };
    for (int n : {1, 11, 13, 29, 41, 44}) room("", n);
    // The pirate ship's scene and the tower's guardians.
    room("Qshipst", 0);
    stage("Qshipst", true);
    room("Qtower", 7);
    stage("Qtower", true);
    stage("", true);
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
        // Reached from the start.
        const auto exits = world.find("  Exits:\n", world.find("- Name: \"Root\""));
        if (exits == std::string::npos) {
            error = "the miniature logic data has no exits from Root";
            return false;
        }
        world.insert(exits + 9, "    \"Scout Post\": \"Nothing\"\n");
        ks::test::write_text(folder / "data/logic/world.yaml", world);
        ks::test::write_text(folder / "data/logic/location_data.yaml",
                             ks::test::read_text(folder / "data/logic/location_data.yaml") + locations);
        ks::test::write_text(folder / "data/game_data.yaml",
                             ks::test::read_text(folder / "data/game_data.yaml") +
                                 "edits: {hint_giver_actor: Qh, hint_giver_exclamation: \"Qhello!\"}\n" +
                                 textReplacementSection());
    }
    const fs::path dump = folder / "dump";
    ks::test::write_text(dump / "meta/meta.xml",
                         "<?xml version=\"1.0\"?>\n<menu><title_id>0005000010AAAA00</title_id>"
                         "<longname_en>Invented Series\nThe Invented Title HD</longname_en><region>00000002</region></menu>\n");
    ks::test::write_text(dump / "code/app.xml", "<app><title_id>0005000010AAAA00</title_id></app>");
    // What the tweak passes open: the main module, the code size, the icon and each
    // language's message files.
    {
        std::stringstream elf(tweaks_test::gameModuleFile(tweaks_test::gameModule())), rpx;
        if (compressRPX(elf, rpx) != RPXError::NONE) {
            error = "packing the main module failed";
            return false;
        }
        ks::test::write_text(dump / "code/ostra.rpx", rpx.str());
    }
    ks::test::write_text(dump / "code/cos.xml", "<app><max_codesize>01000000</max_codesize></app>");
    ks::test::write_text(dump / "meta/iconTex.tga", "game icon");
    tweaks_test::writeTweakData(folder);
    // The hint tweaks' switches, after the tweak symbols.
    {
        std::string symbols = ks::test::read_text(folder / "data/asm/custom_symbols.yaml");
        uint32_t address = 0x10100000u + 4u * uint32_t(tweaks_test::tweakSymbols().size());
        for (const char* name : {"last_boat_companion_hint_message_number", "use_different_boat_companion_sword_text"}) {
            symbols += std::string(name) + ": " + std::to_string(address) + "\n";
            address += 4;
        }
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
        for (const char* stem : {"message", "message2", "message3", "message4"})
            files.add("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@" + stem +
                          "_msbt.szs@YAZ0@SARC@" + stem + ".msbt@MSBT",
                      fixtures::msbt({{"00279", 3, u"magic"}, {"00122", 5, u"key"}}));
    }
    if (!addTweakFiles(files)) {
        error = "writing the chart list failed";
        return false;
    }
    files.write(dump);
    ks::test::write_text(dump / "content/Stage/Room.szs", std::string(256, '\0'));
    ks::test::write_text(
        dump / "content/Common/Pack/permanent_3d.pack",
        fixtures::sarcOf({{"Hero.szs", fixtures::yaz0(fixtures::sarcOf({{"Hero.bfres", fixtures::bfres({}, {bc1, bc3})},
                                                                        {"Hero.bfsha", "shader"}}))},
                          {"Other.szs", "other"}}));
    return true;
}

bool configure(const fs::path& folder, const fs::path& out, const std::vector<std::string>& configLines,
               std::string& error) {
    if (!fs::exists(folder / "config.yaml") || !fs::exists(folder / "preferences.yaml")) {
        error = "no config.yaml or preferences.yaml in " + folder.string() + ": run sfhd_rando there first";
        return false;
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
