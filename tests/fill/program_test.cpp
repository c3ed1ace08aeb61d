// sfhd_rando itself on the miniature logic data: a seed is generated and both logs written,
// and nothing in the generation reports an error. Without a dump the run then stops at the
// dump check, which is the only failure it may log.
#include <gtest/gtest.h>

#include "fill_support.hpp"
#include "support/child_process.h"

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

TEST(RandoProgram, MiniatureDataGeneratesASeedAndWritesBothLogs) {
    ks::test::TempDir dir;
    fill_test::writeMiniature(dir.path());
    // The game-data file with the names the miniature logic data uses.
    ks::test::write_text(dir / "data/game_data.yaml",
                         "required_boss_names: [Alpha Boss, Beta Boss, Gamma Boss, Delta Boss, Epsilon Boss, Zeta Boss]\n"
                         "default_excluded_locations: []\n"
                         "default_starting_gear: []\n"
                         "title_ids: {us: 0005000010AAAA00, jp: 0005000010AAAB00, eu: 0005000010AAAC00}\n"
                         "long_name_en: \"Invented Series\\nThe Invented Title HD\"\n"
                         "player_model:\n"
                         "  archive: Hero\n"
                         "  hero_masks: [{color: Hair, prefixes: [herotex]}]\n"
                         "  casual_masks: [{color: Shirt, prefixes: [casualtex]}]\n");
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
}  // namespace
