/*
 * Runs the title and code-size edits on small XML texts held in memory, and checks the title
 * identifier and the edit names read from YAML. The XML tests pass through run(), which wraps the
 * text in a RawFile, applies the edit, checks its result code and returns the text afterwards.
 * Logged lines are counted too, so tests that count them clear the log first.
 */
#include "tweaks/title_edits.h"

#include <gtest/gtest.h>

#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "filetypes/dzx.h"
#include "tweaks/game_names.h"
#include "support/edit_result.h"

namespace {
const char* const kMeta =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<menu type=\"complex\" access=\"777\">\n"
    "  <version type=\"unsignedInt\" length=\"4\">33</version>\n"
    "  <title_id type=\"hexBinary\" length=\"8\">0005000012345678</title_id>\n"
    "  <longname_en type=\"string\" length=\"512\">Old &amp; long</longname_en>\n"
    "  <longname_fr type=\"string\" length=\"512\">x</longname_fr>\n"
    "  <longname_es type=\"string\" length=\"512\">x</longname_es>\n"
    "  <longname_pt type=\"string\" length=\"512\">x</longname_pt>\n"
    "  <shortname_en type=\"string\" length=\"256\">x</shortname_en>\n"
    "  <shortname_fr type=\"string\" length=\"256\">x</shortname_fr>\n"
    "  <shortname_es type=\"string\" length=\"256\">x</shortname_es>\n"
    "  <shortname_pt type=\"string\" length=\"256\">x</shortname_pt>\n"
    "</menu>\n";

// expected: 1 made, 0 failed, 2 skipped.
std::string run(const EditAction& edit, const std::string& text, int expected) {
  // The edit changes raw in place, so the returned string shows its effect even when the edit
  // failed. Callers use that to prove that a failure left the text alone.
  RawFile raw(text);
  EXPECT_EQ(edit_test::editCode(edit(nullptr, &raw)), expected);
  return raw.data.str();
}

TEST(TitleEdits, MetaXmlRoundTrip) {
  const std::string out = run(titleNameEdit(), kMeta, 1);
  std::string parsed = out;
  // With an empty list nothing is replaced, so this only parses and prints the text again.
  // Equality then shows that the edit's output is already in the printer's own form.
  EXPECT_TRUE(setElementTexts(parsed, {}));
  EXPECT_EQ(parsed, out);  // printing is stable
  // The long name holds a real line break between its two parts, and the element's attributes must
  // survive the new text. The short name below has just the second part.
  EXPECT_NE(out.find("<longname_en type=\"string\" length=\"512\">LEGEND SAGA\nThe Starfold HD Randomizer</longname_en>"),
            std::string::npos);
  EXPECT_NE(out.find("<shortname_pt type=\"string\" length=\"256\">The Starfold HD Randomizer</shortname_pt>"),
            std::string::npos);
  EXPECT_NE(out.find(std::string("<title_id type=\"hexBinary\" length=\"8\">") + kRandomizerTitleId), std::string::npos);
  EXPECT_NE(out.find("<version type=\"unsignedInt\" length=\"4\">33</version>"), std::string::npos);
  // The old long name contained an escaped ampersand, so this also shows that the whole text was
  // replaced, not a piece of it.
  EXPECT_EQ(out.find("Old"), std::string::npos);
  // Running again rewrites the same texts.
  EXPECT_EQ(run(titleNameEdit(), out, 1), out);

  const std::string app = run(titleIdEdit(), "<app><title_id>0005000012345678</title_id><os_version>1</os_version></app>", 1);
  EXPECT_NE(app.find(std::string("<title_id>") + kRandomizerTitleId + "</title_id>"), std::string::npos);
  const std::string cos = run(codeSizeLimitEdit(), "<app><max_codesize type=\"hexBinary\">01000000</max_codesize></app>", 1);
  EXPECT_NE(cos.find("<max_codesize type=\"hexBinary\">02080000</max_codesize>"), std::string::npos);
}

TEST(TitleEdits, UnexpectedXmlIsLeftUnchanged) {
  // In order: empty input, an unclosed root, no markup at all, a declaration without a root, and
  // well-formed XML with none of the wanted elements. Each must fail with exactly one logged line
  // and return its input byte for byte.
  const std::string cases[] = {"", "<menu><title_id>1</title_id>", "plain text", "<?xml version=\"1.0\"?>",
                               "<menu><other>1</other></menu>"};
  for (const std::string& text : cases) {
    // Cleared for each case, since the count below would otherwise include lines from earlier
    // cases.
    logic_test::clearLog();
    EXPECT_EQ(run(titleNameEdit(), text, 0), text);
    EXPECT_EQ(logic_test::loggedLines().size(), 1u) << text;
  }
  EXPECT_EQ(run(codeSizeLimitEdit(), "<app><other/></app>", 0), "<app><other/></app>");
  // A file object of another type must give a failed result rather than be treated as raw text.
  FileTypes::DZXFile notRaw;
  EXPECT_TRUE(edit_test::isFailed(titleIdEdit()(nullptr, &notRaw)));
}

// A meta.xml without some name elements still gets the copy's title identifier and the names
// it has; the missing ones are named in one line.
TEST(TitleEdits, MissingNameElementsLeaveTheOthersSet) {
  logic_test::clearLog();
  const std::string out =
      run(titleNameEdit(), "<menu><title_id>0005000012345678</title_id><longname_en>Old</longname_en></menu>", 2);
  EXPECT_NE(out.find(std::string("<title_id>") + kRandomizerTitleId + "</title_id>"), std::string::npos) << out;
  EXPECT_NE(out.find("<longname_en>LEGEND SAGA\nThe Starfold HD Randomizer</longname_en>"), std::string::npos) << out;
  EXPECT_EQ(out.find("0005000012345678"), std::string::npos) << out;
  const auto lines = logic_test::loggedLines();
  ASSERT_EQ(lines.size(), 1u);
  for (const char* absent : {"longname_fr", "shortname_en", "shortname_pt"})
    EXPECT_NE(lines[0].find(absent), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("longname_en"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("title_id"), std::string::npos) << lines[0];
  // Without a place for the list every element must be there.
  std::string xml = "<menu><title_id>1</title_id></menu>";
  // The title_id element is present here, yet it keeps its 1: without a list for the missing
  // names, one absent element rejects the whole change.
  EXPECT_FALSE(setElementTexts(xml, titleNameTexts()));
  EXPECT_EQ(xml, "<menu><title_id>1</title_id></menu>");
}

TEST(TitleEdits, TitleIdentifierDiffersFromTheGames) {
  EXPECT_EQ(checkRandomizerTitleId(randomizerGameData()), "");
  RandomizerGameData clash;
  clash.euTitleId = std::string(kRandomizerTitleId);
  // Lower-casing the copy shows that a clash is found regardless of letter case. The other fields
  // keep their defaults, so the EU identifier alone has to trigger it.
  for (char& c : clash.euTitleId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(checkRandomizerTitleId(clash), "");
}

TEST(TitleEdits, EditNamesAreCheckedWhenRead) {
  // These starting values differ from those in the YAML, so a failed read that overwrote the actor
  // would show.
  EditNames names{"Ab", u"Xx Yy! "};
  const struct {
    const char* yaml;
    std::string failing;
  } cases[] = {
      {"{hint_giver_actor: Qh, hint_giver_exclamation: 'Qa Zu! '}", ""},
      {"{hint_giver_exclamation: 'Qa Zu! '}", "hint_giver_actor"},
      {"{hint_giver_actor: Qhx, hint_giver_exclamation: 'Qa Zu! '}", "hint_giver_actor"},
      {"{hint_giver_actor: Qh, hint_giver_exclamation: 'Qa Zu!'}", "hint_giver_exclamation"},
      {"{hint_giver_actor: Qh, hint_giver_exclamation: [a]}", "hint_giver_exclamation"},
  };
  // The expected string names the failing key, and is empty on success. Qhx fails where Qh passes,
  // and 'Qa Zu!' fails for lack of the final space alone.
  for (const auto& c : cases) {
    EditNames read = names;
    EXPECT_EQ(readEditNames(YAML::Load(c.yaml), read), c.failing) << c.yaml;
    if (c.failing.empty()) {
      EXPECT_EQ(read.hintGiverActor, "Qh");
      EXPECT_EQ(read.hintGiverExclamation, u"Qa Zu! ");
    } else {
      // This holds even when only the exclamation is bad: a valid Qh read from the same YAML must
      // not replace Ab.
      EXPECT_EQ(read.hintGiverActor, "Ab");
    }
  }
}
}  // namespace
