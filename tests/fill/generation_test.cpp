#include <gtest/gtest.h>

#include <algorithm>

#include "fill/fill_support.hpp"
#include "logic/fill.hpp"
#include "logic/generation.hpp"
#include "logic/search.hpp"
#include "seedgen/random.h"

namespace {

using fill_test::miniatureSettings;
using fill_test::WorkingFolder;

std::vector<World> generate(const Settings& settings, size_t worldCount, uint64_t seed, int& result) {
    std::vector<World> worlds(worldCount);
    std::vector<Settings> settingsList(worldCount, settings);
    seedRng(seed);
    result = buildWorlds(worlds, settingsList);
    return worlds;
}

std::vector<std::string> placement(std::vector<World>& worlds) {
    std::vector<std::string> out;
    for (auto& world : worlds) {
        for (Location* l : world.getLocations()) out.push_back(l->getName() + "=" + l->currentItem.getName());
    }
    return out;
}

TEST(Generation, MiniatureWorldGeneratesABeatableSeed) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    logic_test::clearLog();
    int result = -1;
    auto worlds = generate(miniatureSettings(), 1, 7, result);
    ASSERT_EQ(result, 0) << logic_test::lastLogLine();
    EXPECT_TRUE(gameBeatable(worlds));
    // Every placed item lies where the search reaches it.
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1);
    for (Location* l : worlds[0].getLocations()) {
        if (l->currentItem.isValidItem() && l->currentItem.isMajorItem()) EXPECT_TRUE(l->hasBeenFound) << l->getName();
    }
    ASSERT_FALSE(worlds[0].playthroughSpheres.empty());
}

}  // namespace
