/*
 * Checks that flattening turns each location's requirement, together with every way of getting
 * there, into one condition on items alone. Most tests write a small logic folder with load, run
 * flattenRequirements and compare the result as text through computed; some drive FlattenSearch or
 * flattenRequirement directly. The last test generates random worlds and compares the flattened
 * form with a plain reachability search for many sets of owned items.
 */
#include <gtest/gtest.h>

#include <functional>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/flatten.hpp"
#include "logic/log_capture.hpp"
#include "logic/requirement_text.hpp"
#include "support/temp_dir.h"

namespace {

using logic_fixture::hubChest;
using logic_test::describe;

// Loads the miniature item, macro and location data with a world file of the test's own.
class Flatten : public ::testing::Test {
protected:
    // Writes the shared miniature data first and then overwrites world.yaml, and macros.yaml only
    // when a text is given, so the order of the writes matters. A failed load is recorded here
    // with the last log line and also returned, so that the caller's ASSERT_TRUE can stop the test
    // before it uses a half-loaded world.
    bool load(const std::string& worldYaml, const std::string& macrosYaml = {}) {
        logic_fixture::writeMiniatureLogic(dir.path());
        logic_fixture::writeFile(dir.path() / "world.yaml", worldYaml);
        if (!macrosYaml.empty()) logic_fixture::writeFile(dir.path() / "macros.yaml", macrosYaml);
        logic_fixture::writeFile(dir.path() / "area_names.yaml", "[]\n");
        logic_fixture::writeFile(dir.path() / "dungeon_entrance_info.yaml", "{}\n");
        world.setWorldId(0);
        // Fixed starting health, since the outcome of health requirements depends on it.
        world.getSettings().starting_hcs = 3;
        world.getSettings().starting_pohs = 0;
        const bool loaded = world.loadLogicFolder(dir.path());
        EXPECT_TRUE(loaded) << logic_test::lastLogLine();
        return loaded;
    }

    // Meaningful only after flattenRequirements; before that, a location still has its default
    // requirement.
    std::string computed(int chest) {
        return describe(world.locationTable.at(hubChest(chest))->computedRequirement, {}, &world);
    }

    ks::test::TempDir dir;
    World world;
};

TEST_F(Flatten, RootAloneGivesNothing) {
    ASSERT_TRUE(load("- Name: Root\n  Locations:\n    Hub - Chest 1: Nothing\n"));
    world.flattenRequirements();
    EXPECT_EQ(computed(1), "NOTHING");
    EXPECT_EQ(computed(2), "IMPOSSIBLE") << "a location that no area lists keeps its default";
}

// No exit leads to Island, so even a chest that needs nothing there cannot be reached.
TEST_F(Flatten, UnreachedAreaGivesImpossible) {
    ASSERT_TRUE(load("- Name: Root\n- Name: Island\n  Locations:\n    Hub - Chest 1: Nothing\n"));
    world.flattenRequirements();
    EXPECT_EQ(computed(1), "IMPOSSIBLE");
}

// C is reached with item 32 through A or with item 33 through B. D needs both on top of that, and
// (32 or 33) and (32 and 33) shrinks to just 32 and 33, because each longer way is absorbed.
TEST_F(Flatten, ExitsIntoOneAreaAreDisjoined) {
    ASSERT_TRUE(load("- Name: Root\n  Exits:\n    A: Item_32\n    B: Item_33\n"
                     "- Name: A\n  Exits:\n    C: Nothing\n"
                     "- Name: B\n  Exits:\n    C: Nothing\n"
                     "- Name: C\n  Locations:\n    Hub - Chest 1: Nothing\n"
                     "  Exits:\n    D: Item_32 and Item_33\n"
                     "- Name: D\n  Locations:\n    Hub - Chest 2: Nothing\n"));
    world.flattenRequirements();
    EXPECT_EQ(computed(1), "OR(Item 32, Item 33)");
    EXPECT_EQ(computed(2), "AND(Item 32, Item 33)");
}

TEST_F(Flatten, RedundantExitAddsNothing) {
    ASSERT_TRUE(load("- Name: Root\n  Exits:\n    A: Item_32\n    B: Item_33\n    C: Item_32 and Item_33\n"
                     "- Name: A\n  Exits:\n    C: Nothing\n- Name: B\n  Exits:\n    C: Nothing\n- Name: C\n"));
    FlattenSearch search(&world);
    search.run();
    const Area* c = world.getArea("C");
    // The direct exit asks for 32 and 33, which the ways through A and B already cover with one
    // item each, so two terms remain instead of three.
    EXPECT_EQ(search.areaDnf.at(const_cast<Area*>(c)).terms.size(), 2u);
}

TEST_F(Flatten, EventsMacrosAndAccessAreResolved) {
    // Inside a single-quoted YAML value two quotes stand for one, so the parser sees 'Far_Event'
    // in quotes, which marks an event; underscores stand for spaces in names.
    ASSERT_TRUE(load("- Name: Root\n  Events:\n    Root Event: Item_34\n"
                     "  Exits:\n    Far: Item_32\n    Gate: '''Far_Event'''\n    Macro Door: Can_Fight\n"
                     "    Watcher: can_access(Far)\n"
                     "- Name: Far\n  Events:\n    Far Event: Item_33\n"
                     "- Name: Gate\n  Locations:\n    Hub - Chest 1: '''Root_Event'''\n"
                     "- Name: Macro Door\n  Locations:\n    Hub - Chest 2: Nothing\n"
                     "- Name: Watcher\n  Locations:\n    Hub - Chest 3: Nothing\n"));
    world.flattenRequirements();
    // Gate needs Far Event, which takes item 32 to reach Far and item 33 to trigger; the chest
    // adds Root Event with item 34.
    EXPECT_EQ(computed(1), "AND(Item 32, Item 34, Item 33)");
    // These items come from the Can Fight macro in the miniature data, not from the world text.
    EXPECT_EQ(computed(2), "OR(Item 35, Item 36)");
    // can_access(Far) is replaced by what it takes to reach Far.
    EXPECT_EQ(computed(3), "Item 32");
}

// The exit to Dark Room names only the macro, and the event is hidden inside it. The search has to
// look through the macro to know that Root's exits depend on Lit Torch; otherwise Dark Room would
// stay closed once the event becomes obtainable.
TEST_F(Flatten, EventOnlyThroughAMacroMarksItsOwner) {
    ASSERT_TRUE(load("- Name: Root\n  Exits:\n    Torch Room: Item_32\n    Dark Room: Has_Lit\n"
                     "- Name: Torch Room\n  Events:\n    Lit Torch: Item_35\n"
                     "- Name: Dark Room\n  Locations:\n    Hub - Chest 1: Nothing\n",
                     logic_fixture::chartMacrosYaml() + "Has Lit: '''Lit_Torch'''\n"));
    world.flattenRequirements();
    EXPECT_EQ(computed(1), "AND(Item 32, Item 35)");
}

TEST_F(Flatten, NeverForms) {
    ASSERT_TRUE(load("- Name: Root\n  Locations:\n    Hub - Chest 1: Impossible\n"
                     "    Hub - Chest 2: Progress_Misc == false\n    Hub - Chest 3: count(0,_Item_32)\n"));
    world.flattenRequirements();
    // A fixed Impossible and a setting comparison that fails both give a form without terms. A
    // count of 0 is met by owning nothing, so it gives the opposite, NOTHING.
    EXPECT_EQ(computed(1), "IMPOSSIBLE");
    EXPECT_EQ(computed(2), "IMPOSSIBLE");
    EXPECT_EQ(computed(3), "NOTHING");
    AtomTable table;
    FlattenSearch search(&world);
    // A setting requirement without arguments comes out false instead of failing, and so does
    // access to an unknown area, which is also logged.
    EXPECT_TRUE(flattenRequirement(table, Requirement{RequirementType::SETTING, {}}, &search).isFalse());
    EXPECT_TRUE(flattenRequirement(table, Requirement{RequirementType::CAN_ACCESS, {std::string("Nowhere")}}, &search)
                    .isFalse());
    EXPECT_EQ(logic_test::lastLogLine(), "ERROR: Area \"Nowhere\" is not defined!");
}

// Needing three of an item sets the bits for one, two and three of it. A term that needs more
// copies then contains the bits of a term that needs fewer, so comparing bit sets is enough to
// drop the stricter one. Atom 0 is the plain item and atom 2 the count of three.
TEST_F(Flatten, CountFlattensToEveryLowerCount) {
    ASSERT_TRUE(load("- Name: Root\n"));
    AtomTable table;
    FlattenSearch search(&world);
    Requirement req;
    ASSERT_EQ(parseRequirementText("count(3,_Item_32)", req, world), 0);
    const ItemSetDNF form = flattenRequirement(table, req, &search);
    ASSERT_EQ(form.terms.size(), 1u);
    EXPECT_EQ(form.terms[0].bits.count(), 3u);
    EXPECT_EQ(table.atoms[0].type, RequirementType::HAS_ITEM);
    EXPECT_EQ(describe(table.atoms[2]), "count(3, Item 32)");
}

TEST_F(Flatten, LocationInTwoAreasTakesBoth) {
    ASSERT_TRUE(load("- Name: Root\n  Exits:\n    A: Item_32\n    B: Item_33\n"
                     "- Name: A\n  Locations:\n    Hub - Chest 1: Item_34\n"
                     "- Name: B\n  Locations:\n    Hub - Chest 1: Nothing\n"));
    world.flattenRequirements();
    // Listed in A the chest takes items 32 and 34, listed in B only 33; either way will do, so the
    // two are joined with OR.
    EXPECT_EQ(computed(1), "OR(Item 33, AND(Item 32, Item 34))");
}

TEST_F(Flatten, OnlyShuffledExitsGetAFlattenedRequirement) {
    ASSERT_TRUE(load("- Name: Root\n  Exits:\n    A: Item_32\n- Name: A\n  Exits:\n    B: Item_33\n    C: Item_34\n"
                     "- Name: B\n- Name: C\n"));
    Entrance* toB = world.getEntrance("A", "B");
    Entrance* toC = world.getEntrance("A", "C");
    // Has to be set before flattening, which looks at the flag to decide which exits get a result.
    // The result includes reaching A, not just the exit's own item 33.
    toB->setAsShuffled();
    world.flattenRequirements();
    EXPECT_EQ(describe(toB->getFlattenedRequirement()), "AND(Item 32, Item 33)");
    EXPECT_EQ(toC->getFlattenedRequirement().type, RequirementType::INVALID);
}

TEST_F(Flatten, HealthItemsAreChainedOnlyWhileHealthMatters) {
    ASSERT_TRUE(load("- Name: Root\n  Locations:\n    Hub - Chest 1: health(5)\n    Hub - Chest 2: Item_32\n"));
    // The pool holds its own copy of the item, made before flattening, and that copy has to
    // receive the chained locations too, not just the table entry.
    world.itemPool.push_back(world.getItem("Item 32"));
    world.flattenRequirements();
    Location* chest1 = world.locationTable.at(hubChest(1)).get();
    Location* chest2 = world.locationTable.at(hubChest(2)).get();
    // With three starting containers, health(5) does not chain the chest to the health items,
    // although they still appear among its requirement items below.
    EXPECT_TRUE(world.itemTable.at("Health Container").chainedLocations().empty());
    EXPECT_EQ(world.itemTable.at("Item 32").chainedLocations(), std::unordered_set<Location*>{chest2});
    EXPECT_EQ(world.itemPool[0].chainedLocations(), std::unordered_set<Location*>{chest2});
    EXPECT_EQ(chest1->requirementGameItems, (std::unordered_set<GameItem>{GameItem::HeartPiece, GameItem::HeartContainer}));

    // The same folder loaded with one starting container less: now the container is chained to
    // chest 1.
    World lowHealth;
    lowHealth.getSettings().starting_hcs = 2;
    lowHealth.getSettings().starting_pohs = 0;
    ASSERT_TRUE(lowHealth.loadLogicFolder(dir.path()));
    lowHealth.flattenRequirements();
    EXPECT_EQ(lowHealth.itemTable.at("Health Container").chainedLocations().size(), 1u);
}

// Reachability by brute force: areas and events to a fixpoint under the owned items.
std::vector<bool> bruteForceReachable(World& world, const std::unordered_multiset<Item>& owned,
                                      const std::vector<Location*>& locations) {
    // The flags live on the world's areas and keep the result of the previous item set, so they
    // must be reset on each call.
    for (auto& [name, area] : world.areaTable) area->isAccessible = false;
    world.getArea("Root")->isAccessible = true;
    std::unordered_set<EventId> events;
    bool grew = true;
    // Repeats until a full pass adds nothing, because an event found late can open an exit of an
    // area already passed. Areas and events are only ever added, so the loop ends.
    while (grew) {
        grew = false;
        for (auto& [name, area] : world.areaTable) {
            if (!area->isAccessible) continue;
            for (auto& e : area->events) {
                if (!events.count(e.event) && evaluateRequirement(world, e.requirement, owned, events)) {
                    events.insert(e.event);
                    grew = true;
                }
            }
            for (auto& exit : area->exits) {
                Area* to = exit.getConnectedArea();
                if (!to->isAccessible && evaluateRequirement(world, exit.getRequirement(), owned, events)) {
                    to->isAccessible = true;
                    grew = true;
                }
            }
        }
    }
    std::vector<bool> out;
    for (Location* l : locations) {
        bool reached = false;
        for (LocationAccess* a : l->accesses) {
            // One usable listing is enough: its area must be reached and its own requirement met.
            reached = reached || (a->area->isAccessible && evaluateRequirement(world, a->requirement, owned, events));
        }
        out.push_back(reached);
    }
    return out;
}

// Runs 25 generated worlds against the simple search above, which shares evaluateRequirement with
// the flattened side but none of the flattening. The seed equals the loop number, so a failure can
// be repeated from its message.
TEST(FlattenBruteForce, AgreesWithExhaustiveSearchOnRandomWorlds) {
    const std::vector<std::string> items = {"Item 32", "Item 33", "Item 34", "Item 35"};
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        ks::test::TempDir dir;
        logic_fixture::GeneratedShape shape;
        shape.areas = 7;
        shape.locations = 10;
        shape.events = 3;
        shape.seed = seed;
        shape.itemNames = items;
        logic_fixture::writeGeneratedLogic(dir.path(), shape);
        World world;
        world.getSettings().starting_hcs = 3;
        world.getSettings().starting_pohs = 0;
        ASSERT_TRUE(world.loadLogicFolder(dir.path())) << logic_test::lastLogLine();
        world.flattenRequirements();

        std::vector<Location*> locations;
        for (auto& [name, l] : world.locationTable) {
            // Leaves out locations that no area lists, as there is no access to search for.
            if (!l->accesses.empty()) locations.push_back(l.get());
        }
        const Item container = world.getItem("Health Container");
        // Each item owned 0, 1 or 2 times, and 0 to 2 extra health containers.
        for (int code = 0; code < 81 * 3; ++code) {
            std::unordered_multiset<Item> owned;
            int c = code;
            for (const auto& name : items) {
                for (int k = 0; k < c % 3; ++k) owned.insert(world.getItem(name));
                c /= 3;
            }
            for (int k = 0; k < c % 3; ++k) owned.insert(container);
            const auto expected = bruteForceReachable(world, owned, locations);
            for (size_t i = 0; i < locations.size(); ++i) {
                // Evaluated with an empty event set: the flattened form must have replaced every
                // event by the items behind it.
                const bool flat = evaluateRequirement(world, locations[i]->computedRequirement, owned, {});
                ASSERT_EQ(flat, expected[i]) << "seed " << seed << " items " << code << " at "
                                             << locations[i]->getName() << ": "
                                             << describe(locations[i]->computedRequirement);
            }
        }
    }
}

}  // namespace
