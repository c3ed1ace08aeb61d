/*
 * Builds a small world by hand and checks the hint sentences made from it in English, Spanish and
 * French. The fixture sets the shared hint names and the translations of regions, a location, a
 * goal and an item. A test then chooses the regions of `place`, calls a builder and reads the hint
 * that the builder appended to `hints`. Coloured names are a control tag, the text and a reset, so
 * the expected strings contain these units too. Failures are covered as well: a location without a
 * region must throw, and a bad names section must return the key at fault.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "logic/hints.hpp"

namespace {

// The last unit is the colour parameter, the only difference between the two tags. The tag
// contains zero units, so it is built from a list; a plain string literal would end at the first
// of them.
const std::u16string kTag1 = {0x000E, 0x0000, 0x0003, 0x0002, 0x0001};
const std::u16string kTag5 = {0x000E, 0x0000, 0x0003, 0x0002, 0x0005};
const std::u16string& kEnd = Text::colorReset;

class HintTexts : public ::testing::Test {
protected:
    void SetUp() override {
        HintNames n;
        n.frenchPluralRegions = {"Twin Isles", "Many Rocks"};
        // A Spanish name that contains this fragment takes a plural verb. "Las Dunas" contains it
        // and "Islas" does not.
        n.spanishPluralFragment = "unas";
        setHintNames(n);
        world.setWorldId(0);
        region("North", "Norte", "Nord");
        region("South", "Sur", "Sud");
        region("East", "Este", "Est");
        region("Twin Isles", "Islas", "Iles");
        region("Dunes", "Las Dunas", "Dunes");
        region("Ice", "islote", "Glace");
        // The bars enclose the part to colour, so the "i" stays in front of the tag. A name
        // without bars is coloured whole.
        region("Marked", "i|sla|", "Marque");
        place.names = {{"English", "Old Well"}, {"Spanish", "Pozo"}, {"French", "Puits"}};
        place.world = &world;
        goal.goalNames = {{"English", "the Top"}, {"Spanish", "la Cima"}, {"French", "le Sommet"}};
        goal.world = &world;
        auto& item = world.itemTranslations[static_cast<GameItem>(60)];
        // Hints show the CRYPTIC name by default and the PRETTY one when clearer_hints is on.
        item["English"].names = {{Text::Type::PRETTY, "Lamp"}, {Text::Type::CRYPTIC, "a light"}};
        item["Spanish"].names = {{Text::Type::PRETTY, "Lampara"}, {Text::Type::CRYPTIC, "una luz"}};
        item["French"].names = {{Text::Type::PRETTY, "Lampe"}, {Text::Type::CRYPTIC, "une lueur"}};
        place.currentItem = Item(static_cast<GameItem>(60), &world);
    }
    // The hint names are shared state, so they are emptied again for the tests that follow.
    void TearDown() override { setHintNames({}); }
    // The English name is also the key under which the hint regions of a location look up their
    // translations.
    void region(const std::string& en, const std::string& es, const std::string& fr) {
        for (const auto& [language, text] : {std::pair<std::string, std::string>{"English", en}, {"Spanish", es}, {"French", fr}}) {
            world.areaTranslations[en][language].names[Text::Type::PRETTY] = text;
        }
    }
    std::u16string colour(const std::u16string& text, char16_t parameter) {
        return std::u16string{0x000E, 0x0000, 0x0003, 0x0002, parameter} + text + kEnd;
    }
    World world;
    Location place, goal;
    std::list<Hint> hints;
};

TEST_F(HintTexts, PathSentencesByRegionCount) {
    const std::u16string top = kTag1 + u"the Top" + kEnd;
    const auto n = colour(u"North", 5), s = colour(u"South", 5), e = colour(u"East", 5);
    // One region takes a singular verb, two or more a plural one, and three also bring commas.
    // English goes by the count alone, so "Twin Isles" keeps "is", while the French list makes the
    // same single region take "sont".
    const struct {
        std::list<std::string> regions;
        std::u16string english, spanishVerb, frenchVerb;
    } cases[] = {
        {{"North"}, u"They say that " + n + u" is on the path to " + top + u".", u" dirige", u" est"},
        {{"North", "South"}, u"They say that " + n + u" and " + s + u" are on the path to " + top + u".", u" dirigen",
         u" sont"},
        {{"North", "South", "East"},
         u"They say that " + n + u", " + s + u", and " + e + u" are on the path to " + top + u".", u" dirigen", u" sont"},
        // A French plural name or the Spanish fragment makes one region plural.
        {{"Twin Isles"}, u"They say that " + colour(u"Twin Isles", 5) + u" is on the path to " + top + u".", u" dirige",
         u" sont"},
        {{"Dunes"}, u"They say that " + colour(u"Dunes", 5) + u" is on the path to " + top + u".", u" dirigen", u" est"},
    };
    for (const auto& c : cases) {
        place.hintRegions = c.regions;
        buildPathHintText(place, goal, hints);
        const Hint& h = hints.back();
        EXPECT_EQ(h.text.at("English"), c.english);
        EXPECT_NE(h.text.at("Spanish").find(c.spanishVerb + u" hacia el camino de " + kTag1 + u"la Cima"),
                  std::u16string::npos);
        EXPECT_NE(h.text.at("French").find(c.frenchVerb + u" sur le chemin de " + kTag1 + u"le Sommet"),
                  std::u16string::npos);
        // The French opening is 22 units long, with its final space.
        EXPECT_EQ(h.text.at("French").substr(0, 22), u"J'ai entendu dire que ");
        EXPECT_EQ(h.type, HintType::PATH);
        EXPECT_EQ(h.location, &place);
    }
    // Each call appends exactly one hint, which is why back() is the one just built.
    EXPECT_EQ(hints.size(), std::size(cases));
}

TEST_F(HintTexts, SpanishConjunctionLooksAtTheDisplayTextsFirstUnit) {
    // A coloured name starts with its tag, so it takes " y " whatever its letter; a marked
    // name is tested on its first letter.
    place.hintRegions = {"North", "Ice"};
    // Spanish says "e" instead of "y" before an i sound. "islote" is coloured whole, so its first
    // unit is 0x000E and the rule does not apply.
    buildPathHintText(place, goal, hints);
    EXPECT_NE(hints.back().text.at("Spanish").find(u" y " + colour(u"islote", 5)), std::u16string::npos);
    place.hintRegions = {"North", "Marked"};
    buildPathHintText(place, goal, hints);
    const std::u16string marked = u"i" + kTag5 + u"sla" + kEnd;
    EXPECT_NE(hints.back().text.at("Spanish").find(u" e " + marked), std::u16string::npos);
}

TEST_F(HintTexts, ItemHintNamesTheDungeonsIslands) {
    // A dungeon is replaced by its island, so the hint names South. Only the first region counts:
    // North, the second one, does not appear in the sentence.
    world.dungeons["Deep Dungeon"].islands = {"South"};
    place.hintRegions = {"Deep Dungeon", "North"};
    buildItemHintText(place, hints);
    const Hint& h = hints.back();
    const std::u16string item = colour(u"a light", 5);
    EXPECT_EQ(h.text.at("English"), u"They say that " + item + u" can be found at " +
                                        colour(u"South", 1) + u".");
    EXPECT_EQ(h.text.at("Spanish"), u"Dicen que " + colour(u"una luz", 5) + u" se encuentra en " + colour(u"Sur", 1) + u".");
    EXPECT_EQ(h.text.at("French"),
              u"J'ai entendu dire que " + colour(u"Sud", 1) + u" détiendrait " + colour(u"une lueur", 5) + u".");
    EXPECT_EQ(h.type, HintType::ITEM);

    // In the French sentence the region is the subject, so a name from the plural list changes the
    // verb from "détiendrait" to "détiendraient".
    place.hintRegions = {"Twin Isles"};
    buildItemHintText(place, hints);
    EXPECT_NE(hints.back().text.at("French").find(u" détiendraient "), std::u16string::npos);
}

// A hint that would name no place fails the run, naming the world file and the location.
TEST_F(HintTexts, AHintWithNoRegionToNameFailsNamingTheWorldFile) {
    world.worldFile = "data/logic/world.yaml";
    const std::string file = "The world file \"data/logic/world.yaml\" gives ";
    const std::string location = file + "the location \"Old Well\" no region: no area that leads to it has an "
                                        "\"Island\", \"Hint Region\" or \"Dungeon\"";
    const std::string dungeon = file + "the dungeon \"Deep Dungeon\" of the location \"Old Well\" no island: no area "
                                       "that leads to the dungeon has an \"Island\"";
    // The index operator creates the entry, which gives a dungeon that is known but has no
    // islands.
    world.dungeons["Deep Dungeon"];
    const struct {
        std::list<std::string> regions;
        bool path;
        std::string what;
    } cases[] = {
        {{}, true, location},
        {{}, false, location},
        {{"Deep Dungeon"}, false, dungeon},
    };
    for (const auto& c : cases) {
        place.hintRegions = c.regions;
        try {
            c.path ? buildPathHintText(place, goal, hints) : buildItemHintText(place, hints);
            // Reached only if the builder returned instead of throwing.
            ADD_FAILURE() << c.what;
        } catch (const MissingNameError& e) {
            EXPECT_EQ(e.what(), c.what);
        }
    }
    // The builders must throw before they append, so a failed call leaves no half-made hint
    // behind.
    EXPECT_TRUE(hints.empty());
}

TEST_F(HintTexts, LocationHintAndClearerNames) {
    world.getSettings().clearer_hints = true;
    buildLocationHintText(place, hints);
    const Hint& h = hints.back();
    const std::u16string lamp = colour(u"Lamp", 1);
    EXPECT_EQ(h.text.at("English"), u"They say that " + kTag1 + u"Old Well" + kEnd + u" rewards " + lamp + u".");
    EXPECT_EQ(h.text.at("Spanish"), u"Dicen que " + kTag1 + u"Pozo" + kEnd + u" otorgará " + colour(u"Lampara", 1) + u".");
    EXPECT_EQ(h.text.at("French"), u"J'ai entendu dire que " + kTag1 + u"Puits" + kEnd + u" aurait pour récompense " +
                                       colour(u"Lampe", 1) + u".");
    EXPECT_EQ(h.type, HintType::LOCATION);
    // A location without names still gets its hint, with an empty coloured slot.
    Location nameless;
    nameless.world = &world;
    nameless.currentItem = place.currentItem;
    buildLocationHintText(nameless, hints);
    EXPECT_EQ(hints.back().location, &nameless);
    // With no name to show, the tag is followed at once by the reset.
    EXPECT_NE(hints.back().text.at("English").find(kTag1 + kEnd), std::u16string::npos);
}

TEST(HintNamesFile, ReadsItsKeysAndNamesTheFirstBadOne) {
    const YAML::Node good = YAML::Load(
        "final_dungeon_region: Last Tower\nfairy_location: Fairy Pool\nfairy_fallback_location: Fairy Spring\n"
        "french_plural_region_names: [Twin Isles, Many Rocks]\nspanish_plural_fragment: unas\n");
    HintNames names;
    ASSERT_EQ(readHintNames(good, names), "");
    EXPECT_EQ(names.finalDungeonRegion, "Last Tower");
    EXPECT_EQ(names.frenchPluralRegions[1], "Many Rocks");
    // Each row breaks one rule: a list where a text belongs, a list with one name instead of two,
    // a fragment that is too long, and an empty text.
    const struct {
        const char* key;
        const char* value;
    } bad[] = {{"fairy_location", "[a, b]"},
               {"french_plural_region_names", "[one]"},
               {"spanish_plural_fragment", "toolong"},
               {"final_dungeon_region", "\"\""}};
    for (const auto& b : bad) {
        // Copies of a YAML node share their data, so without the clone each bad value would stay
        // in `good` and spoil the next case.
        YAML::Node node = YAML::Clone(good);
        node[b.key] = YAML::Load(b.value);
        HintNames kept = names;
        EXPECT_EQ(readHintNames(node, kept), b.key);
        // A failed read leaves the caller's names as they were, even when the final dungeon region
        // is itself the bad key.
        EXPECT_EQ(kept.finalDungeonRegion, "Last Tower");
    }
    YAML::Node without = YAML::Clone(good);
    without.remove("fairy_fallback_location");
    // A missing key is reported by its name just like a bad one. A section that is not a map has
    // no key to name and gives "(section)".
    EXPECT_EQ(readHintNames(without, names), "fairy_fallback_location");
    EXPECT_EQ(readHintNames(YAML::Load("[1]"), names), "(section)");
}

}  // namespace
