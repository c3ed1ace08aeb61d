// sfhd_rando itself on the miniature logic data: a seed is generated and both logs written,
// and nothing in the generation reports an error. Without a dump the run then stops at the
// dump check, which is the only failure it may log.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "filetypes/bfres.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "fill_support.hpp"
#include "support/child_process.h"
#include "filetypes/wiiurpx.h"
#include "support/builders.h"
#include "support/format_builders.h"
#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "filetypes/elf.h"
#include "filetypes/events.h"
#include "filetypes/jpc.h"
#include "filetypes/msbt.h"
#include "filetypes/util/elfUtil.h"
#include "tweaks/dump_tree.h"
#include "tweaks/game_module.h"
#include "tweaks/screen_dump_fixture.h"
#include "tweaks/tweak_data.h"
#include "utility/color.h"
#include "support/file_bytes.h"

namespace {
namespace fs = std::filesystem;

std::string replaceKey(std::string text, const std::string& key, const std::string& line) {
    const auto at = text.find(key + ":");
    if (at == std::string::npos) return text + line + "\n";
    auto end = text.find('\n', at);
    while (end + 1 < text.size() && (text[end + 1] == ' ' || text[end + 1] == '-')) end = text.find('\n', end + 1);
    return text.replace(at, end - at, line);
}

ks::test::ChildResult runRando(const fs::path& folder) {
    ks::test::ChildOptions options;
    options.cwd = folder;
    options.home = folder / "home";
    options.timeout_seconds = 120;
    return ks::test::run_child(TSFHDR_RANDO, options);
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
void addTweakFiles(tweaks_test::DumpTree& dump) {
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
    EXPECT_EQ(charts.write(chartBytes), ChartError::NONE);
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
}

TEST(RandoProgram, MiniatureDataGeneratesASeedAndWritesBothLogs) {
    ks::test::TempDir dir;
    fill_test::writeMiniature(dir.path());
    writeGameData(dir.path());
    ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                         "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
    ks::test::write_text(dir / "data/customizer/Pell/color_presets.yaml", "{}\n");
    runRando(dir.path());  // writes the default files
    std::string config = ks::test::read_text(dir / "config.yaml");
    config = replaceKey(config, "starting_gear", "starting_gear: None");
    config = replaceKey(config, "starting_hcs", "starting_hcs: 8");
    ks::test::write_text(dir / "config.yaml", config);
    // A folder stands in for the dump: the session opens, and the dump check fails after the logs.
    fs::create_directories(dir / "dump");
    std::string preferences = ks::test::read_text(dir / "preferences.yaml");
    preferences = replaceKey(preferences, "gameBaseDir", "gameBaseDir: \"" + (dir / "dump").string() + "\"");
    preferences = replaceKey(preferences, "outputDir", "outputDir: \"" + (dir / "out").string() + "\"");
    ks::test::write_text(dir / "preferences.yaml", preferences);
    fs::remove(dir / "Error Log.txt");

    const auto result = runRando(dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Building World"), std::string::npos) << result.out;
    bool spoiler = false, plain = false;
    for (const auto& e : fs::directory_iterator(dir / "logs")) {
        const std::string name = e.path().filename().string();
        spoiler = spoiler || name.ends_with(" Spoiler Log.txt");
        plain = plain || name.ends_with(" Non-Spoiler Log.txt");
    }
    EXPECT_TRUE(spoiler);
    EXPECT_TRUE(plain);
    const std::string log = ks::test::read_text(dir / "Error Log.txt");
    EXPECT_EQ(log.find("Unknown Boss Location"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
    EXPECT_EQ(log.find("Encountered FillError"), std::string::npos) << log;
    EXPECT_EQ(log.find("Encountered WorldLoadingError"), std::string::npos) << log;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
using fixtures::members;
using fixtures::sarcOf;
std::string yaz0(const std::string& data, bool encode) {
    std::stringstream in(data), out;
    if (encode) (void)yaz0Encode(in, out);
    else EXPECT_EQ(yaz0Decode(in, out), YAZ0Error::NONE);
    return out.str();
}
// The innermost file of a copy's archive: "<archive>" then member names, each of a SARC
// (inside YAZ0 when the name ends in ".szs") or, for ".bfres", an embedded file.
std::string nested(const fs::path& file, const std::vector<std::string>& names) {
    std::string bytes = readAll(file);
    std::string name = file.filename().string();
    for (const std::string& member : names) {
        if (name.ends_with(".szs")) bytes = yaz0(bytes, false);
        if (name.ends_with(".bfres")) {
            FileTypes::resFile res;
            std::istringstream in(bytes);
            EXPECT_EQ(res.load(in), FRESError::NONE) << name;
            std::string out;
            EXPECT_TRUE(res.embeddedFileData(member, out)) << member;
            bytes = out;
        } else {
            const auto all = members(bytes);
            const auto it = all.find(member);
            EXPECT_NE(it, all.end()) << member;
            bytes = it == all.end() ? std::string() : it->second;
        }
        name = member;
    }
    return bytes;
}
std::vector<std::string> recordsOf(const std::string& dzxBytes, const std::string& tag) {
    FileTypes::DZXFile dzx;
    std::stringstream in(dzxBytes);
    EXPECT_EQ(dzx.load(in), DZXError::NONE);
    std::vector<std::string> out;
    for (const DZXEntity* e : dzx.entitiesByType(tag)) out.push_back(e->data);
    return out;
}
std::string roomFile(const fs::path& out, const std::string& stage, int room) {
    const std::string r = std::to_string(room);
    return nested(out / ("content/Common/Stage/" + stage + "_Room" + r + ".szs"), {"Room" + r + ".bfres", "room.dzr"});
}

std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }

// The whole run on a made-up dump with chosen colours: the copy's model textures carry them,
// the other files are the dump's, and a second run writes the same bytes.
TEST(RandoProgram, ChosenColoursReachTheCopysPlayerModel) {
    ks::test::TempDir dir;
    fill_test::writeMiniature(dir.path());
    writeGameData(dir.path());
    const fs::path pell = dir / "data/customizer/Pell";
    ks::test::write_text(pell / "metadata.yaml",
                         "default_hero_colors:\n  Hair: \"806040\"\ndefault_casual_colors:\n  Shirt: \"00FF00\"\n");
    ks::test::write_text(pell / "color_presets.yaml", "{}\n");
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
    std::string mask(8192, 'h');
    for (size_t b = 0; b < 1344; b += 4) mask += std::string("\x00\xF8\x00\xF8", 4);
    ks::test::write_text(pell / "color_masks/heroHair_herotex_mask.bftex", mask);

    // A new game starts on the hub's island.
    {
        std::string world = ks::test::read_text(dir / "data/logic/world.yaml");
        world += "- Name: \"Pell's Spawn\"\n  Exits:\n    \"Isle 44\": \"Nothing\"\n"
                 "- Name: \"Isle 44\"\n  Island: \"Isle 44\"\n"
                 // The passage the shortcut warp follows.
                 "- Name: \"Behind The Pond\"\n  Exits:\n    \"First Hall\": \"Nothing\"\n"
                 "- Name: \"First Hall\"\n";
        ks::test::write_text(dir / "data/logic/world.yaml", world);
    }
    const fs::path dump = dir / "dump";
    ks::test::write_text(dump / "meta/meta.xml",
                         "<?xml version=\"1.0\"?>\n<menu><title_id>0005000010AAAA00</title_id>"
                         "<longname_en>Invented Series\nThe Invented Title HD</longname_en><region>00000002</region></menu>\n");
    ks::test::write_text(dump / "code/app.xml", "<app><title_id>0005000010AAAA00</title_id></app>");
    // What the tweak passes open: the main module, the code size, the icon and each
    // language's message files.
    {
        std::stringstream elf(tweaks_test::gameModuleFile(tweaks_test::gameModule())), rpx;
        ASSERT_EQ(compressRPX(elf, rpx), RPXError::NONE);
        ks::test::write_text(dump / "code/ostra.rpx", rpx.str());
    }
    ks::test::write_text(dump / "code/cos.xml", "<app><max_codesize>01000000</max_codesize></app>");
    ks::test::write_text(dump / "meta/iconTex.tga", "game icon");
    tweaks_test::writeTweakData(dir.path());
    ks::test::write_text(dir / "data/assets/iconTex.tga", "randomizer icon");
    // The title screen, the key bag, the statues and the warp map.
    ks::test::write_text(dump / "content/Common/Layout/Title_00.szs", tweaks_test::titleArchive("Qseries"));
    tweaks_test::writeScreenAssets(dir / "data");
    tweaks_test::DumpTree files;
    for (const char* language : {"English", "Spanish", "French"}) {
        const std::string pack = "content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@";
        for (const auto& [member, bytes] : tweaks_test::screenPackMembers()) files.add(pack + member, bytes);
        for (const char* stem : {"message", "message2", "message3", "message4"})
            files.add("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@" + stem +
                          "_msbt.szs@YAZ0@SARC@" + stem + ".msbt@MSBT",
                      fixtures::msbt({{"00279", 3, u"magic"}, {"00122", 5, u"key"}}));
    }
    addTweakFiles(files);
    files.write(dump);
    ks::test::write_text(dump / "content/Stage/Room.szs", std::string(256, '\0'));
    ks::test::write_text(dump / "content/Common/Pack/permanent_3d.pack",
                         sarcOf({{"Hero.szs", yaz0(sarcOf({{"Hero.bfres", fixtures::bfres({}, {bc1, bc3})},
                                                           {"Hero.bfsha", "shader"}}),
                                                   true)},
                                 {"Other.szs", "other"}}));

    runRando(dir.path());  // writes the default files
    std::string config = ks::test::read_text(dir / "config.yaml");
    config = replaceKey(config, "starting_gear", "starting_gear: None");
    config = replaceKey(config, "starting_hcs", "starting_hcs: 8");
    config = replaceKey(config, "randomize_charts", "randomize_charts: false");
    ks::test::write_text(dir / "config.yaml", config);
    const std::string preferences = ks::test::read_text(dir / "preferences.yaml");
    std::vector<std::string> copies;
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir / ("out" + std::to_string(run));
        fs::create_directories(out);
        std::string p = replaceKey(preferences, "gameBaseDir", "gameBaseDir: \"" + dump.string() + "\"");
        p = replaceKey(p, "outputDir", "outputDir: \"" + out.string() + "\"");
        p = replaceKey(p, "custom_colors", "custom_colors:\n  Hair: \"20A040\"");
        ks::test::write_text(dir / "preferences.yaml", p);
        const auto result = runRando(dir.path());
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_text(dir / "Error Log.txt");
        copies.push_back(readAll(out / "content/Common/Pack/permanent_3d.pack"));
        for (const auto& e : fs::recursive_directory_iterator(dump)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), dump);
            if (rel == "content/Common/Pack/permanent_3d.pack" || rel == "content/Stage/Room.szs") continue;
            // The files the tweaks change.
            if (rel.string().rfind("code/", 0) == 0 || rel.string().rfind("meta/", 0) == 0 ||
                rel.string().rfind("content/Common/Layout/", 0) == 0 ||
                rel.string().rfind("content/Common/Pack/permanent_2d_Us", 0) == 0 ||
                rel.string().rfind("content/Common/Stage/", 0) == 0 || rel.string().rfind("content/Common/Misc/", 0) == 0 ||
                rel.string().rfind("content/Common/Particle/", 0) == 0)
                continue;
            EXPECT_EQ(readAll(out / rel), readAll(e.path())) << rel;
        }
        if (run == 1) {
            for (const auto& e : fs::recursive_directory_iterator(dir / "out0")) {
                if (!e.is_regular_file()) continue;
                const fs::path rel = fs::relative(e.path(), dir / "out0");
                EXPECT_EQ(readAll(out / rel), readAll(e.path())) << "second run differs at " << rel;
            }
        }
    }
    // The pass after the item writers reached the copy: the new game starts on the spawn's
    // island, the final dungeon's gate and the hint sign have their messages, the return spawns,
    // reverse-door switches and the second quest's chart shift are in, and the notice names
    // only what is still missing.
    {
        std::stringstream rpx(readAll(dir / "out0/code/ostra.rpx")), elfBytes;
        ASSERT_EQ(decompressRPX(rpx, elfBytes), RPXError::NONE);
        FileTypes::ELF elf;
        elfBytes.seekg(0);
        ASSERT_EQ(elf.load(elfBytes), ELFError::NONE);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B508F)), 44);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B50CB)), 44);
        EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x025B5093)), 0);
    }
    {
        FileTypes::MSBTFile messages;
        std::stringstream in(nested(dir / "out0/content/Common/Pack/permanent_2d_UsEnglish.pack",
                                    {"message_msbt.szs", "message.msbt"}));
        ASSERT_EQ(messages.load(in), LMSError::NONE);
        EXPECT_EQ(messages.messages.count("00851"), 1u);
        EXPECT_EQ(messages.messages.count("00847"), 1u);
    }
    size_t returnSpawns = 0;
    for (const std::string& spawn : recordsOf(roomFile(dir / "out0", "Qwarp11", 10), "PLYR"))
        returnSpawns += spawn.size() == 32 && uint8_t(spawn[29]) == 0x46;
    EXPECT_EQ(returnSpawns, 1u);
    EXPECT_EQ(recordsOf(roomFile(dir / "out0", "Qfirst", 13), "SCOB").size(), 1u);
    // Actors of the game data's classes: the sign, the skull and small pots, the ship, the
    // obstacles and the camera scene's trigger.
    {
        const auto be32At = [](const std::string& r, size_t at) {
            return uint32_t(uint8_t(r[at])) << 24 | uint32_t(uint8_t(r[at + 1])) << 16 | uint32_t(uint8_t(r[at + 2])) << 8 |
                   uint8_t(r[at + 3]);
        };
        const auto room2 = recordsOf(roomFile(dir / "out0", "Qfirst", 2), "ACTR");
        ASSERT_EQ(room2.size(), 8u);
        EXPECT_EQ(be32At(room2[0], 8), 0x757FFF10u);
        EXPECT_EQ(be32At(room2[2], 8), 0x757FFF09u);
        EXPECT_EQ(be32At(room2[5], 8), 0x757FFF0Au);
        EXPECT_EQ(room2[6].substr(0, 7), "Qplantx");
        EXPECT_EQ(room2[7].substr(0, 6), "Qsigns");
        EXPECT_EQ(be32At(recordsOf(roomFile(dir / "out0", "Qfirst", 10), "ACTR")[9], 8), 0x757FFF0Au);
        EXPECT_EQ(be32At(recordsOf(roomFile(dir / "out0", "Qtower", 14), "ACTR")[1], 8), 0x707FFF0Au);
        const auto boat = recordsOf(nested(dir / "out0/content/Common/Stage/_Stage.szs", {"Stage.bfres", "stage.dzs"}), "ACTR");
        ASSERT_EQ(boat.size(), 1u);
        EXPECT_EQ(boat[0][12], '\x11');  // the spawn point's position
        EXPECT_EQ(be32At(boat[0], 16), 0xC8F42400u);
        FileTypes::DZXFile room44;
        std::stringstream in(roomFile(dir / "out0", "", 44));
        ASSERT_EQ(room44.load(in), DZXError::NONE);
        // Moved records leave blanks behind.
        for (const DZXEntity* moved : room44.entitiesByTypeAndLayer("ACTR", 5))
            EXPECT_EQ(moved->data, std::string(32, '\0'));
        EXPECT_EQ(room44.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER).size(), 3u);
        for (const std::string& object : recordsOf(roomFile(dir / "out0", "", 41), "SCOB"))
            EXPECT_NE(object.substr(0, 7), "Qevtrig");
    }
    // The shortcut warp: an exit in sea room 13 and the particle in the sibling scene.
    {
        EXPECT_EQ(recordsOf(roomFile(dir / "out0", "", 13), "SCLS").size(), 1u);
        FileTypes::JPC scene;
        std::stringstream in(nested(dir / "out0/content/Common/Particle/Particle.szs", {"Particle.bfres", "Pscene023.jpc"}));
        ASSERT_EQ(scene.load(in), JPCError::NONE);
        EXPECT_NE(scene.particleById(0x8225), nullptr);
    }
    // The events: the fall takes room 41's eighth exit, which is handed on while the room is
    // repacked; the scenes keep their first actions.
    {
        const auto events = [&](const std::string& stage) {
            FileTypes::EventList list;
            std::stringstream in(nested(dir / ("out0/content/Common/Stage/" + stage + "_Stage.szs"),
                                        {"Stage.bfres", "event_list.dat"}));
            EXPECT_EQ(list.load(in), EventlistError::NONE);
            return list;
        };
        FileTypes::EventList sea = events("");
        ASSERT_EQ(sea.eventsByName.count("fall"), 1u);
        const auto director = sea.eventsByName.at("fall")->getActor("DIRECTOR");
        ASSERT_TRUE(director && director->actions.size() == 2);
        const Action& change = *director->actions[1];
        EXPECT_EQ(std::get<std::string>(change.getProperty("Stage")->value).substr(0, 5), "Qdest");
        EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("StartCode")->value)[0], 5);
        EXPECT_EQ(std::get<std::vector<int32_t>>(change.getProperty("RoomNo")->value)[0], 9);
        const auto& spirit = *sea.eventsByName.at("Qspirit");
        EXPECT_EQ(spirit.getActor("Qs")->actions.size(), 7u);
        EXPECT_EQ(spirit.getActor("CAMERA")->actions.size(), 5u);
        EXPECT_EQ(sea.eventsByName.at("Qstonedr")->getActor("Ship")->actions.size(), 2u);
        FileTypes::EventList auction = events("Qaucti");
        EXPECT_EQ(auction.eventsByName.at("AUCTION_START")->getActor("CAMERA")->actions.size(), 4u);
    }
    EXPECT_GT(recordsOf(roomFile(dir / "out0", "Qfinal", 0), "ACTR").size(), 1u);
    {
        FileTypes::ChartList charts;
        std::stringstream in(nested(dir / "out0/content/Common/Misc/Misc.szs", {"Misc.bfres", "cmapdat.bin"}));
        ASSERT_EQ(charts.load(in), ChartError::NONE);
        ASSERT_GE(charts.charts.size(), 44u);
        EXPECT_EQ(charts.charts[43].groups[3][2], 7000);
    }
    {
        const auto result = runRando(dir.path());
        for (const char* made : {"add_cross_dungeon_warps()", "update_required_bosses", "allow_nonlinear_tower_guardians()",
                                 "set_new_game_starting_location()", "remove_minor_pan_cs()"})
            EXPECT_EQ(result.out.find(made), std::string::npos) << result.out;
    }

    // With the warps between dungeons: the pots in their rooms, the arrival spawns, and the
    // pots' particles in both sibling scenes.
    {
        std::string c = replaceKey(ks::test::read_text(dir / "config.yaml"), "add_shortcut_warps_between_dungeons",
                                   "add_shortcut_warps_between_dungeons: true");
        ks::test::write_text(dir / "config.yaml", c);
        const fs::path out = dir / "out2";
        fs::create_directories(out);
        std::string p = replaceKey(preferences, "gameBaseDir", "gameBaseDir: \"" + dump.string() + "\"");
        p = replaceKey(p, "outputDir", "outputDir: \"" + out.string() + "\"");
        ks::test::write_text(dir / "preferences.yaml", p);
        const auto result = runRando(dir.path());
        ASSERT_EQ(result.out.find("An error has occured"), std::string::npos)
            << result.out << ks::test::read_text(dir / "Error Log.txt");
        const auto pots = recordsOf(roomFile(out, "Qwarp21", 2), "ACTR");
        ASSERT_FALSE(pots.empty());
        EXPECT_EQ(pots.back().substr(0, 7), "Qwarpp1");
        EXPECT_EQ(uint8_t(pots.back()[11]), 0x52);
        size_t arrivals = 0;
        for (const std::string& spawn :
             recordsOf(nested(out / "content/Common/Stage/Qw22a_Stage.szs", {"Stage.bfres", "stage.dzs"}), "PLYR"))
            arrivals += uint8_t(spawn[29]) == 0x45;
        EXPECT_EQ(arrivals, 1u);
        for (const char* scene : {"Pscene050.jpc", "Pscene043.jpc"}) {
            FileTypes::JPC jpc;
            std::stringstream in(nested(out / "content/Common/Particle/Particle.szs", {"Particle.bfres", scene}));
            ASSERT_EQ(jpc.load(in), JPCError::NONE);
            EXPECT_EQ(jpc.particles.size(), 5u) << scene;
        }
    }

    // The tweak passes reached the copy: its icon, its code and its declared code size.
    EXPECT_EQ(readAll(dir / "out0/meta/iconTex.tga"), "randomizer icon");
    EXPECT_NE(readAll(dir / "out0/code/ostra.rpx"), readAll(dump / "code/ostra.rpx"));
    EXPECT_NE(readAll(dir / "out0/code/cos.xml").find("02080000"), std::string::npos);
    const auto outer = members(copies[0]);
    EXPECT_EQ(outer.at("Other.szs"), "other");
    const auto inner = members(yaz0(outer.at("Hero.szs"), false));
    EXPECT_EQ(inner.at("Hero.bfsha"), "shader");
    FileTypes::resFile res;
    std::istringstream in(inner.at("Hero.bfres"));
    ASSERT_EQ(res.load(in), FRESError::NONE);
    ASSERT_EQ(res.textures.size(), 2u);
    const uint16_t base = Color::hexToRGB565("806040"), chosen = Color::hexToRGB565("20A040");
    const std::string before1 = bc1.image + bc1.mips, after1 = res.textures[0].imageData + res.textures[0].mipData;
    for (size_t b = 0; b < before1.size(); b += 8)
        for (size_t e : {size_t(0), size_t(2)})
            EXPECT_EQ(le16(after1, b + e), Color::shiftRGB565(base, chosen, le16(before1, b + e)));
    const std::string before3 = bc3.image + bc3.mips, after3 = res.textures[1].imageData + res.textures[1].mipData;
    for (size_t b = 0; b < before3.size(); b += 16) {
        EXPECT_EQ(after3.substr(b, 8), before3.substr(b, 8));
        EXPECT_EQ(le16(after3, b + 8), Color::shiftRGB565(base, chosen, le16(before3, b + 8)));
    }
}
}  // namespace
