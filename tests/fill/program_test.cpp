// sfhd_rando itself on the miniature logic data: a seed is generated and both logs written,
// and nothing in the generation reports an error. Without a dump the run then stops at the
// dump check, which is the only failure it may log.
#include <gtest/gtest.h>

#include <fstream>

#include "filetypes/bfres.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "fill_support.hpp"
#include "support/child_process.h"
#include "filetypes/wiiurpx.h"
#include "support/builders.h"
#include "support/format_builders.h"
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
                         "  casual_masks: [{color: Shirt, prefixes: [casualtex]}]\n");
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
                 "- Name: \"Isle 44\"\n  Island: \"Isle 44\"\n";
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
    for (const char* language : {"English", "Spanish", "French"}) {
        std::vector<std::pair<std::string, std::string>> pack = tweaks_test::screenPackMembers();
        for (const char* stem : {"message", "message2", "message3", "message4"})
            pack.push_back({std::string(stem) + "_msbt.szs",
                            yaz0(sarcOf({{std::string(stem) + ".msbt",
                                          fixtures::msbt({{"00279", 3, u"magic"}, {"00122", 5, u"key"}})}}),
                                 true)});
        ks::test::write_text(dump / ("content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack"),
                             sarcOf(pack));
    }
    ks::test::write_text(dump / "content/Stage/Room.szs", std::string(256, '\0'));
    ks::test::write_text(dump / "content/Common/Misc/Misc.szs", "misc");
    ks::test::write_text(dump / "content/Common/Particle/Particle.szs", "particles");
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
                rel.string().rfind("content/Common/Pack/permanent_2d_Us", 0) == 0)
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
