/*
 * Builds the replacement table from invented names and a small hand-made world, then checks the
 * texts label by label. The fixture installs the names in global state before each case and clears
 * them afterwards, while the world belongs to the case. A case first changes item records,
 * settings or places, then builds the table and looks for the words that follow from the change.
 * The last two tests do without the fixture: one takes the names through YAML and back, the other
 * asks the grammar helpers directly.
 */
#include "text_replacements/text_replacements.h"

#include <gtest/gtest.h>

#include <set>

#include "logic/log_capture.hpp"
#include "logic/world.hpp"
#include "tweaks/message_edits.h"

namespace {

const char* kLanguages[] = {"English", "Spanish", "French"};
// The units expected right before an item's name, in the auction texts and in the French letter.
// Comparisons include them, so a name without its tag does not match.
const std::u16string kTag1 = {0x000E, 0x0000, 0x0003, 0x0002, 0x0001};

std::string named(size_t k) { return "Named Place " + std::to_string(k); }

// Invented pieces: "<label>/<language>/<k>" so every slot shows where it went.
TextReplacementNames inventedNames() {
    TextReplacementNames n;
    for (size_t k = 0; k < kNamedLocationCount; ++k) n.namedLocations[k] = named(k);
    for (const std::string& label : replacementLabels()) {
        for (size_t lang = 0; lang < 3; ++lang) {
            for (size_t k = 0; k < pieceCount(label, lang); ++k) {
                // A slot that takes no pieces never reaches this line, so a label without pieces
                // in all three languages gets no entry in the map at all.
                n.pieces[label][lang].push_back(
                    Utility::Str::toUTF16(label + "/" + kLanguages[lang] + "/" + std::to_string(k)));
            }
        }
    }
    return n;
}

class TextReplacements : public ::testing::Test {
protected:
    void SetUp() override {
        // The names must be in place before a case builds the table; with none set,
        // missingNamedLocation has nothing to check.
        setTextReplacementNames(inventedNames());
        logic_test::clearLog();
        world.setWorldId(0);
        for (size_t k = 0; k < kNamedLocationCount; ++k) {
            auto& l = world.locationTable[named(k)];
            l = std::make_unique<Location>();
            l->names["English"] = named(k);
            l->world = &world;
            setItem(*l, static_cast<uint8_t>(60 + k), "Thing " + std::to_string(k));
        }
        auto& hinted = world.locationTable["Hinted Place"];
        hinted = std::make_unique<Location>();
        hinted->world = &world;
        hinted->hintRegions = {"Far Isle"};
        setItem(*hinted, 80, "Lamp");
        for (const char* language : kLanguages) {
            world.areaTranslations["Far Isle"][language].names[Text::Type::PRETTY] = "Far Isle";
        }
        // The hint only points at the location, which locationTable owns, so the "Hinted Place"
        // entry must stay in the table for as long as the hint is used.
        world.fixedPlaceHint.location = hinted.get();
        world.fixedPlaceHint.type = HintType::ITEM;
    }
    void TearDown() override { setTextReplacementNames({}); }
    // Gives the location its item and writes one name into every language and kind of that item's
    // record. A case then overwrites only the form it is about, and the other texts keep a known
    // name.
    void setItem(Location& l, uint8_t id, const std::string& name) {
        const auto game = static_cast<GameItem>(id);
        l.currentItem = Item(game, &world);
        for (const char* language : kLanguages) {
            for (auto kind : {Text::Type::STANDARD, Text::Type::PRETTY, Text::Type::CRYPTIC}) {
                world.itemTranslations[game][language].names[kind] = name;
            }
        }
    }
    // The item record behind a named slot, by reference: slot 12 leads to item 72, "Thing 12".
    // Changes show only in tables built afterwards. A slot whose place was erased throws from
    // at().
    Text::Translation& translation(size_t slot, const char* language) {
        return world.itemTranslations[world.locationTable.at(named(slot))->currentItem.getGameItemId()][language];
    }
    // An unknown label or language throws here and fails the case, so it cannot pass for an empty
    // text.
    std::u16string text(const TextReplacementTable& t, const std::string& label, const char* language) {
        return t.at(label).at(language);
    }
    World world;
};

bool has(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }
// As has(a + b), also where wrapping broke the line after a's blank.
bool hasWrapped(const std::u16string& text, const std::u16string& a, const std::u16string& b) {
    return has(text, a + b) || has(text, a + u"\n" + b);
}

TEST_F(TextReplacements, ThirtySixLabelsEachEndingInOneTerminator) {
    std::string error;
    const TextReplacementTable table = buildTextReplacements(world, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(table.size(), kReplacementCount);
    for (const auto& [label, texts] : table) {
        ASSERT_EQ(label.size(), 5u);
        ASSERT_EQ(texts.size(), 3u);
        for (const char* language : kLanguages) {
            const std::u16string& t = texts.at(language);
            // These two stay empty in the fixture's world; FixedShapes sets remove_swords and
            // finds text in both.
            if (label == "01128" || label == "01590") {
                EXPECT_TRUE(t.empty()) << label;
                continue;
            }
            ASSERT_FALSE(t.empty()) << label << " " << language;
            EXPECT_EQ(t.back(), u'\0') << label << " " << language;
            // Every piece of the template went in, in order.
            size_t from = 0;
            const auto it = textReplacementNames().pieces.find(label);
            // Labels that take no pieces have no entry, see inventedNames; for them the terminator
            // check above is enough.
            if (it == textReplacementNames().pieces.end()) continue;
            const size_t lang = std::string(language) == "English" ? 0 : std::string(language) == "Spanish" ? 1 : 2;
            for (const auto& piece : it->second[lang]) {
                // Wrapped bodies may break a piece at its blanks; the pieces here have none.
                const size_t at = t.find(piece, from);
                EXPECT_NE(at, std::u16string::npos) << label << " " << language;
                // The next search starts behind this piece, which is what proves the order. After
                // a miss the position stays, so the later pieces are still looked for.
                if (at != std::u16string::npos) from = at + piece.size();
            }
        }
    }
    // The message numbers choose four files.
    const std::pair<const char*, const char*> firstAndLast[] = {
        {"00076", "03008"}, {"03325", "03957"}, {"07412", "07521"}, {"12015", "12111"}};
    std::set<std::string> files;
    for (const auto& [first, last] : firstAndLast) {
        EXPECT_EQ(messageFileForLabel(first, "English"), messageFileForLabel(last, "English"));
        files.insert(*messageFileForLabel(first, "English"));
    }
    EXPECT_EQ(files.size(), 4u);
    // A second build from the same world must give the same table, so building may not leave
    // changes behind that alter a later result.
    EXPECT_EQ(buildTextReplacements(world), table);
}

TEST_F(TextReplacements, FixedShapes) {
    world.getSettings().remove_swords = true;
    const auto table = buildTextReplacements(world);
    EXPECT_EQ(text(table, "07412", "English").size(), 22u);
    // The whole text is the one piece plus its terminator: 14 units and 1.
    EXPECT_EQ(text(table, "00403", "French").size(), std::u16string(u"00403/French/0").size() + 1);
    EXPECT_EQ(text(table, "01128", "Spanish").substr(0, 2), (std::u16string{u'¡', 0x000E}));
    EXPECT_EQ(text(table, "01128", "English")[0], 0x000E);
    EXPECT_EQ(text(table, "01590", "Spanish").substr(0, 2), (std::u16string{u'¡', 0x000E}));
    EXPECT_EQ(text(table, "01509", "Spanish")[0], 0x000E);
    // The auction slots: a tag before the name but in Spanish.
    EXPECT_EQ(text(table, "07441", "English"),
              (std::u16string{0x000E, 1, 11, 0}) + kTag1 + u"Thing 0" + Text::colorReset + u'\0');
    EXPECT_EQ(text(table, "07441", "Spanish"), kTag1 + u"Thing 0" + Text::colorReset + u'\0');
}

TEST_F(TextReplacements, AgreeingWordsAndElision) {
    translation(12, "English").plurality = Text::PLURAL;   // second shop 900
    translation(10, "Spanish").gender = Text::Gender::FEMALE;  // second shop 500
    translation(10, "Spanish").plurality = Text::PLURAL;
    translation(11, "Spanish").plurality = Text::PLURAL;  // 950: " cuestan "
    // French elision is read on a name as colour key 1 gives it: marked after a vowel elides.
    translation(10, "French").names[Text::Type::PRETTY] = "un |arc|";
    // The elision list holds no capital vowels, so "de " stays in full before "Arc".
    translation(11, "French").names[Text::Type::PRETTY] = "Arc";
    // With the bar in front, the name's first unit is the tag's 0x000E and not the vowel, so again
    // nothing is elided.
    translation(12, "French").names[Text::Type::PRETTY] = "|arc|";
    // Spanish auction slot 100 and trial floor 50 start with 'i' before their marks.
    translation(4, "Spanish").names[Text::Type::PRETTY] = "i|dolo|";
    // Spanish "y" turns into "e" before an i sound. The capital counts here too: the text checked
    // below has " e " before "I".
    translation(8, "Spanish").names[Text::Type::CRYPTIC] = "I|man|";
    // Item 80 is the hinted place's "Lamp"; its plural record is what makes the French verb
    // "aideront".
    world.itemTranslations[static_cast<GameItem>(80)]["French"].plurality = Text::PLURAL;
    const auto table = buildTextReplacements(world);

    EXPECT_TRUE(has(text(table, "12111", "English"), u"These "));
    EXPECT_TRUE(has(text(table, "12111", "English"), u" are just "));
    EXPECT_TRUE(has(text(table, "12109", "English"), u"This "));
    EXPECT_TRUE(has(text(table, "12109", "English"), u" is a mere "));
    EXPECT_TRUE(has(text(table, "12109", "Spanish"), std::u16string{0x000E, 1, 11, 0} + u"estas "));
    EXPECT_TRUE(has(text(table, "12110", "Spanish"), u" cuestan "));
    // The closing blank matters: it keeps " cuesta " from matching the plural " cuestan ", which
    // only slot 11 was given.
    EXPECT_TRUE(has(text(table, "12111", "Spanish"), u" cuesta "));
    // A gender-less Spanish item: the tag runs straight into the name.
    EXPECT_TRUE(has(text(table, "12111", "Spanish"), std::u16string{0x000E, 1, 11, 0} + kTag1 + u"Thing 12"));
    const std::u16string letter = text(table, "03325", "French");
    EXPECT_TRUE(has(letter, u"d'un ")) << "marked name after a vowel";
    EXPECT_TRUE(hasWrapped(letter, u"de ", kTag1 + u"Arc")) << "capital vowel";
    EXPECT_TRUE(hasWrapped(letter, u"de ", kTag1 + u"arc")) << "name opening with its mark";
    EXPECT_TRUE(has(text(table, "00804", "Spanish"), u",e \n"));
    EXPECT_TRUE(hasWrapped(text(table, "00837", "Spanish"), u" e ", u"I"));
    EXPECT_TRUE(has(text(table, "12016", "French"), u", qui t'aideront"));
}

TEST_F(TextReplacements, MissingPlacesAreReportedOrLeaveTheGamesTexts) {
    world.fixedPlaceHint = Hint{};
    auto table = buildTextReplacements(world);
    for (const char* label : {"12015", "12016", "12017"}) {
        for (const char* language : kLanguages) EXPECT_TRUE(text(table, label, language).empty());
    }
    // The log counts worlds from 1, so the world with id 0 is "World 1". The missing hint empties
    // just its own messages: 12106 is still built.
    EXPECT_NE(logic_test::lastLogLine().find("World 1: no fairy hint"), std::string::npos);
    EXPECT_FALSE(text(table, "12106", "English").empty());

    EXPECT_EQ(missingNamedLocation(world), "");
    world.locationTable.erase(named(7));
    EXPECT_EQ(missingNamedLocation(world),
              "World 1: the logic data has no location \"" + named(7) + "\" for the replacement messages");
    // Looking up the missing place with operator[] would quietly add an empty entry; the unchanged
    // size shows that the failed build did not.
    const size_t before = world.locationTable.size();
    std::string error;
    table = buildTextReplacements(world, &error);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(error, "World 1: the logic data has no location \"" + named(7) + "\" for the replacement messages");
    EXPECT_EQ(world.locationTable.size(), before);
    // Until the game data gives the names there is nothing to check.
    setTextReplacementNames({});
    // Place 7 is still missing at this point, yet without names the answer is empty.
    EXPECT_EQ(missingNamedLocation(world), "");
}

// A message that would name no place fails the run, naming the world file and the location.
TEST_F(TextReplacements, HintedPlaceWithoutRegionsFailsNamingTheWorldFile) {
    world.worldFile = "data/logic/world.yaml";
    world.fixedPlaceHint.location->hintRegions.clear();
    try {
        buildTextReplacements(world);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the case as well.
        ADD_FAILURE() << "no failure";
    } catch (const MissingNameError& e) {
        EXPECT_EQ(std::string(e.what()), "The world file \"data/logic/world.yaml\" gives the location \"" +
                                             world.fixedPlaceHint.location->getName() +
                                             "\" no region: no area that leads to it has an \"Island\", \"Hint "
                                             "Region\" or \"Dungeon\"");
    }
}

TEST(TextReplacementNamesFile, CountsAndPlainPiecesAreChecked) {
    const TextReplacementNames good = inventedNames();
    YAML::Node section;
    for (const auto& name : good.namedLocations) section["named_locations"].push_back(name);
    for (const auto& [label, byLanguage] : good.pieces) {
        for (size_t lang = 0; lang < 3; ++lang) {
            YAML::Node list(YAML::NodeType::Sequence);
            for (const auto& piece : byLanguage[lang]) list.push_back(Utility::Str::toUTF8(piece));
            // Empty lists are left out of the section, so the reader must take an absent language
            // as having no pieces for the result to equal the original.
            if (!byLanguage[lang].empty()) section["pieces"][label][kLanguages[lang]] = list;
        }
    }
    TextReplacementNames read;
    ASSERT_EQ(readTextReplacementNames(section, read), "");
    EXPECT_EQ(read.pieces, good.pieces);
    EXPECT_EQ(read.namedLocations, good.namedLocations);

    // Copies of a YAML::Node share their data; without Clone the edits below would spoil the
    // section that the later checks start from.
    YAML::Node shorter = YAML::Clone(section);
    shorter["pieces"]["03443"]["French"].remove(0);
    YAML::Node list(YAML::NodeType::Sequence);
    for (size_t k = 0; k < 4; ++k) list.push_back("a");
    shorter["pieces"]["03443"]["French"] = list;
    // Starts as a full copy of the good names, to show that a refused read leaves its output as it
    // was.
    TextReplacementNames kept = read;
    EXPECT_EQ(readTextReplacementNames(shorter, kept), "pieces.03443.French");
    EXPECT_EQ(kept.pieces, good.pieces);

    YAML::Node tagged = YAML::Clone(section);
    // A control character is not plain text, so the piece is refused although the count is right,
    // and the answer is the path of its list.
    tagged["pieces"]["00403"]["English"][0] = std::string("bag\x01");
    EXPECT_EQ(readTextReplacementNames(tagged, kept), "pieces.00403.English");
    YAML::Node fewPlaces = YAML::Clone(section);
    fewPlaces["named_locations"] = YAML::Load("[a, b]");
    EXPECT_EQ(readTextReplacementNames(fewPlaces, kept), "named_locations");
}

TEST(GrammarWords, NumberAndGenderOfTheItemsRecords) {
    World world;
    const Item item(static_cast<GameItem>(70), &world);
    EXPECT_EQ(getEnglishDemonstrative(item), u"This ");
    EXPECT_EQ(getEnglishIsAre(item), u" is ");
    // A fresh record has no gender, and without one there is no Spanish demonstrative, in the
    // plural either, as the table's last row shows.
    EXPECT_EQ(getSpanishDemonstrative(item), u"");
    // The lookups left default records behind.
    EXPECT_EQ(world.itemTranslations.at(static_cast<GameItem>(70)).size(), 2u);
    const struct {
        Text::Gender gender;
        Text::Plurality plurality;
        const char16_t* word;
    } spanish[] = {{Text::Gender::MALE, Text::SINGULAR, u"este "},
                   {Text::Gender::MALE, Text::PLURAL, u"estos "},
                   {Text::Gender::FEMALE, Text::SINGULAR, u"esta "},
                   {Text::Gender::FEMALE, Text::PLURAL, u"estas "},
                   {Text::Gender::NONE, Text::PLURAL, u""}};
    for (const auto& c : spanish) {
        auto& t = world.itemTranslations[static_cast<GameItem>(70)]["Spanish"];
        t.gender = c.gender;
        t.plurality = c.plurality;
        EXPECT_EQ(getSpanishDemonstrative(item), c.word);
    }
    world.itemTranslations[static_cast<GameItem>(70)]["English"].plurality = Text::PLURAL;
    EXPECT_EQ(getEnglishDemonstrative(item), u"These ");
    EXPECT_EQ(getEnglishIsAre(item), u" are ");
    const auto& vowels = frenchElisionVowels();
    EXPECT_EQ(vowels.size(), 19u);
    for (char16_t c : {u'é', u'œ', u'à', u'a'}) EXPECT_NE(std::find(vowels.begin(), vowels.end(), c), vowels.end());
    // Only lower-case vowels are listed. Capitals, h and y are absent, so a name that starts with
    // one of these keeps the full "de ".
    for (char16_t c : {u'É', u'A', u'h', u'y', u'ÿ'}) EXPECT_EQ(std::find(vowels.begin(), vowels.end(), c), vowels.end());
}

}  // namespace
