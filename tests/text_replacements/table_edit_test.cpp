// The table as the text tweak writes it: every non-empty text goes into its label's message
// through the replacement edit and reads back unit for unit after the file is rebuilt.
#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/msbt.h"
#include "logic/world.hpp"
#include "support/builders.h"
#include "text_replacements/text_replacements.h"
#include "tweaks/message_edits.h"
#include "support/edit_result.h"

namespace {

TEST(TextReplacementEdit, TableTextsReadBackFromTheRebuiltMessageFile) {
    TextReplacementNames names;
    World world;
    world.setWorldId(0);
    for (size_t k = 0; k < kNamedLocationCount; ++k) {
        names.namedLocations[k] = "Place " + std::to_string(k);
        auto& l = world.locationTable[names.namedLocations[k]];
        l = std::make_unique<Location>();
        l->world = &world;
        // Place k holds item 60 + k, and the name set next is filed under that same id, so place 3
        // leads to item 63 and "Thing 3".
        l->currentItem = Item(static_cast<GameItem>(60 + k), &world);
        world.itemTranslations[static_cast<GameItem>(60 + k)]["English"].names[Text::Type::STANDARD] =
            "Thing " + std::to_string(k);
    }
    for (const std::string& label : replacementLabels()) {
        for (size_t lang = 0; lang < 3; ++lang) {
            for (size_t p = 0; p < pieceCount(label, lang); ++p) names.pieces[label][lang].push_back(u"piece of text ");
        }
    }
    setTextReplacementNames(names);
    world.fixedPlaceHint.location = world.locationTable.begin()->second.get();
    // The hinted place needs a region: without one buildTextReplacements throws MissingNameError.
    world.fixedPlaceHint.location->hintRegions = {"Far Isle"};
    for (const char* language : {"English", "Spanish", "French"})
        world.areaTranslations["Far Isle"][language].names[Text::Type::PRETTY] = "Far Isle";
    const TextReplacementTable table = buildTextReplacements(world);
    // The names are global state. The table already holds its finished texts, so they are cleared
    // here, before an assertion can end the test and leave them to later ones.
    setTextReplacementNames({});
    ASSERT_EQ(table.size(), kReplacementCount);

    std::vector<fixtures::Message> old;
    // Each message starts as "old", which tells an untouched message from an edited one at the
    // end.
    for (const std::string& label : replacementLabels()) old.push_back({label, 0, u"old"});
    FileTypes::MSBTFile file;
    std::stringstream in(fixtures::msbt(old));
    ASSERT_EQ(file.load(in), LMSError::NONE);
    for (const auto& [label, texts] : table) {
        // An empty text means the game's own message stays, so no edit is made for it.
        if (texts.at("English").empty()) continue;
        ASSERT_TRUE(edit_test::isMade(textReplacementEdit("English", label, texts)(nullptr, &file))) << label;
    }
    std::stringstream out;
    ASSERT_EQ(file.write(out), LMSError::NONE);
    FileTypes::MSBTFile back;
    ASSERT_EQ(back.load(out), LMSError::NONE);
    for (const auto& [label, texts] : table) {
        // The skipped labels must still read "old"; the others must match in full, control units
        // included.
        const std::u16string expected = texts.at("English").empty() ? u"old" : texts.at("English");
        EXPECT_EQ(back.messages.at(label).text.text, expected) << label;
    }
}

}  // namespace
