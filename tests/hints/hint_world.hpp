// A small hand-made world for the hint tests: Root -> Hub (island "Isle 44") with five hint
// givers; Hub -> Cave ("Cave Region", five more givers) needs Item 52; Hub -> Keep ("Keep
// Region", the final boss) needs Items 52 and 53; Cave's prize needs Item 54. Twelve spare chests in the
// hub hold junk and are "Sometimes" locations.
#pragma once
#include <string>
#include <vector>

#include "fill/fill_support.hpp"
#include "logic/hints.hpp"
#include "logic/vocabulary.hpp"

namespace hint_test {

inline std::string giver(int n) { return "Giver " + std::to_string(n); }
inline std::string spare(int n) { return "Hub - Spare " + std::to_string(n); }

inline std::string worldYaml(bool caveGiversReachable) {
    std::string hub = "    \"Hub - Gift\": \"Nothing\"\n    \"Hub - Chest\": \"Nothing\"\n";
    for (int n = 1; n <= 5; ++n) hub += "    \"" + giver(n) + "\": \"Nothing\"\n";
    for (int n = 1; n <= 12; ++n) hub += "    \"" + spare(n) + "\": \"Nothing\"\n";
    std::string cave = "    \"Cave - Chest\": \"Nothing\"\n    \"Cave - Prize\": \"Item_54\"\n";
    for (int n = 6; n <= 10; ++n) {
        cave += "    \"" + giver(n) + "\": \"" + (caveGiversReachable ? "Nothing" : "Impossible") + "\"\n";
    }
    return "- Name: \"Root\"\n  Exits:\n    \"Hub\": \"Nothing\"\n"
           "- Name: \"Hub\"\n  Island: \"Isle 44\"\n  Locations:\n" + hub +
           "  Exits:\n    \"Cave\": \"Item_52\"\n    \"Keep\": \"Item_53 and Item_52\"\n"
           "- Name: \"Cave\"\n  Hint Region: \"Cave Region\"\n  Locations:\n" + cave +
           "- Name: \"Keep\"\n  Hint Region: \"Keep Region\"\n  Locations:\n    \"" +
           std::string(Vocabulary::finalGoalLocation) + "\": \"Nothing\"\n";
}

inline std::vector<std::pair<std::string, std::string>> locations() {
    std::vector<std::pair<std::string, std::string>> out = {{"Hub - Gift", "Misc"},
                                                            {"Hub - Chest", "Misc"},
                                                            {"Cave - Chest", "Misc"},
                                                            {"Cave - Prize", "Misc"},
                                                            {std::string(Vocabulary::finalGoalLocation), "Misc"}};
    for (int n = 1; n <= 10; ++n) out.push_back({giver(n), "Hint Giver"});
    for (int n = 1; n <= 12; ++n) out.push_back({spare(n), "Misc"});
    return out;
}

inline void place(World& w, const std::string& location, int item) {
    fill_test::at(w, location)->currentItem = w.getItem(gameItemToName(static_cast<GameItem>(item)));
}

// Loads the world, marks its item locations as progression and places the items.
inline bool loadHintWorld(std::vector<World>& worlds, const std::filesystem::path& folder, bool caveGivers = true) {
    const auto logic = folder / "logic";
    fill_test::writeTinyLogic(logic, worldYaml(caveGivers), locations());
    logic_fixture::writeFile(logic / "area_names.yaml",
                             "- Names: {English: \"Isle 44\", Spanish: \"Isla 44\", French: \"Ile 44\"}\n"
                             "- Names: {English: \"Cave Region\", Spanish: \"Cueva\", French: \"Grotte\"}\n"
                             "- Names: {English: \"Keep Region\", Spanish: \"Torre\", French: \"Donjon\"}\n");
    if (!fill_test::loadTiny(worlds, logic)) return false;
    for (World& w : worlds) {
        w.flattenRequirements();
        for (auto& [name, l] : w.locationTable) {
            l->progression = !l->categories.count(LocationCategory::HintGiver);
            l->currentItem = Item(GameItem::INVALID, &w);
        }
        place(w, "Hub - Gift", 52);
        place(w, "Hub - Chest", 53);
        place(w, "Cave - Chest", 54);
        place(w, "Cave - Prize", 55);
        place(w, std::string(Vocabulary::finalGoalLocation), 24);
        // The path hints name their goal.
        fill_test::at(w, std::string(Vocabulary::finalGoalLocation))->goalNames = {
            {"English", "the Keep"}, {"Spanish", "la Torre"}, {"French", "le Donjon"}};
        for (int n = 1; n <= 12; ++n) {
            place(w, spare(n), 1);  // a currency item: junk
            fill_test::at(w, spare(n))->hintPriority = "Sometimes";
        }
    }
    return true;
}

}  // namespace hint_test
