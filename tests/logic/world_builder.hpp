// A World put together in memory for tests: every canonical item, given areas and macros.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/log_capture.hpp"
#include "logic/world.hpp"

namespace logic_test {

// Call this before reading macros or parsing text that names items. A failed assertion leaves only
// this helper, and the calling test goes on.
inline void addItems(World& world) {
    const YAML::Node items = YAML::Load(logic_fixture::itemDataYaml());
    for (const auto& entry : items) ASSERT_EQ(world.readItemEntry(entry), WorldLoadingError::NONE);
}

// The areas have a name and a world but no exits or locations, which is enough for can_access to
// find them.
inline void addAreas(World& world, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto area = std::make_unique<Area>();
        area->name = name;
        area->world = &world;
        world.areaTable[name] = std::move(area);
    }
}

// The result is handed back unchecked, so the caller has to assert on it.
inline WorldLoadingError addMacros(World& world, const std::string& yaml) {
    return world.readMacros(YAML::Load(yaml));
}

inline std::string item(int id) { return gameItemToName(static_cast<GameItem>(id)); }

}  // namespace logic_test
