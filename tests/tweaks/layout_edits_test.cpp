// The chart's dungeon markers on a small layout of the chart's shape.
#include "tweaks/layout_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/bflyt.h"
#include "logic/log_capture.hpp"
#include "support/format_builders.h"
#include "support/edit_result.h"

namespace {
namespace fl = fixtures::flyt;
using OrrinWare::Layout::pan1;
using OrrinWare::Layout::txt1;

// The tests address panes by index, so the count matters: 153 children named P0 to P152, except
// that child 1 is the text pane which count panes are modelled on. With two materials here, an
// added one gets index 2.
std::string chart(size_t children = 153) {
  std::vector<std::string> panes;
  for (size_t i = 0; i < children; ++i)
    panes.push_back(i == 1 ? fl::txt1("T_count", u"9", "T_id", false) : fl::pan1("P" + std::to_string(i)));
  return fl::layout(fl::lyt1("chart") + fl::mat1({fl::material("M_a", 0, ""), fl::material("M_b", 0, "")}) +
                        fl::pan1("RootPane") + fl::children(panes) + fl::grp1("G", {}),
                    0);
}
// EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and don't compile
// in a function that returns one.
FileTypes::FLYTFile load(const std::string& bytes) {
  FileTypes::FLYTFile f;
  std::stringstream in(bytes);
  EXPECT_EQ(f.load(in), FLYTError::NONE);
  return f;
}
std::string written(FileTypes::FLYTFile& f) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), FLYTError::NONE);
  return out.str();
}
// Edited, written and read back.
// made: the edit places every island's marker (it fails when one has none left).
FileTypes::FLYTFile edited(std::vector<uint8_t> islands, bool made = true) {
  // A failed edit is written and read back too, so that a test can look at what was placed before
  // the failure.
  FileTypes::FLYTFile f = load(chart());
  const EditResult result = dungeonMarkerEdit(std::move(islands))(nullptr, &f);
  EXPECT_TRUE(made ? edit_test::isMade(result) : edit_test::isFailed(result));
  return load(written(f));
}
// Names can be padded with zero bytes; if there is none, find gives npos and the whole name is
// kept.
std::string nameOf(const PaneNode& n) { return n.pane->name.substr(0, n.pane->name.find('\0')); }

TEST(DungeonMarkers, MarkersMoveFromTheBackAndTheRestHide) {
  // Islands fill a grid of seven columns: x = -148 + 73 * column, y = 175 - 73 * row. Island 30 is
  // in column 1 and row 4, so x is -75 and y is -117. Markers go out in ascending island order,
  // and a repeated island takes one.
  const struct {
    std::vector<uint8_t> islands;
    std::vector<std::pair<float, float>> placed;  // markers 151, 150, ...
  } cases[] = {
      {{1}, {{-148, 175}}},
      {{49, 49}, {{290, -263}}},
      {{15, 8}, {{-148, 102}, {-148, 29}}},
      {{}, {}},
      {{30, 2, 2, 30, 30}, {{-75, 175}, {-75, -117}}},
  };
  for (const auto& c : cases) {
    FileTypes::FLYTFile f = edited(c.islands);
    const auto& kids = f.rootPane.children;
    for (unsigned i = 144; i <= 151; ++i) {
      const auto* pane = dynamic_cast<const pan1*>(kids[i].pane.get());
      ASSERT_NE(pane, nullptr);
      // Marker 151 is used first and 144 last. Their indices don't shift, because count panes are
      // inserted behind them.
      const size_t used = 151 - i;
      EXPECT_EQ(pane->translation[2], 0.0f);  // z untouched
      if (used < c.placed.size()) {
        EXPECT_EQ(pane->translation[0], c.placed[used].first) << i;
        EXPECT_EQ(pane->translation[1], c.placed[used].second) << i;
        EXPECT_EQ(pane->alpha, 0xFF) << i;
      } else {
        EXPECT_EQ(pane->alpha, 0) << i;
        // An unused marker is hidden by its alpha alone; x is still the builder's 1.0.
        EXPECT_EQ(pane->translation[0], 1.0f) << i;
      }
    }
    // The material is added even when no island is required.
    ASSERT_EQ(f.materials->materials.size(), 3u);
    const LayoutMaterial& added = f.materials->materials[2];
    EXPECT_EQ(added.name.substr(0, 3), "M_b");
    EXPECT_EQ(added.colors[0], (RGBA8{0x40, 0x50, 0x60, 0xFF}));
    EXPECT_EQ(added.colors[1], (RGBA8{0xFF, 0xFF, 0xFF, 0xFF}));
  }
}

TEST(DungeonMarkers, CountPanesStandBesideSharedIslandsAndTheLastChildStaysLast) {
  FileTypes::FLYTFile single = edited({49, 49});
  ASSERT_EQ(single.rootPane.children.size(), 154u);
  EXPECT_EQ(nameOf(single.rootPane.children[153]), "P152");
  const auto* text = dynamic_cast<const txt1*>(single.rootPane.children[152].pane.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->name.substr(0, 24), std::string("Required_Dungeon_Text_49"));
  // The count pane stands at -7 and -19 from the marker of island 49, which is at (290, -263).
  EXPECT_EQ(text->translation[0], 283.0f);
  EXPECT_EQ(text->translation[1], -282.0f);
  EXPECT_EQ(text->width, 40.0f);
  EXPECT_EQ(text->fontSize[1], 40.0f);
  // The layout reader stops a text at its first zero unit, so the tag is checked as edited
  // and as written.
  FileTypes::FLYTFile direct = load(chart());
  ASSERT_TRUE(edit_test::isMade(dungeonMarkerEdit({49, 49})(nullptr, &direct)));
  // The first unit is the digit for how often the island is listed; the rest is the tag.
  EXPECT_EQ(dynamic_cast<const txt1*>(direct.rootPane.children[152].pane.get())->text,
            (std::u16string{u'2', 0x000E, 0, 3, 2, 0xFFFF, 0}));
  // Seven big-endian units make 14 bytes; without the length the literal would end at its first
  // zero.
  EXPECT_NE(written(direct).find(std::string("\0\x32\0\x0E\0\0\0\x03\0\x02\xFF\xFF\0\0", 14)), std::string::npos);
  EXPECT_EQ(text->materialIndex, 2);
  EXPECT_EQ(text->alpha, 200);
  EXPECT_EQ(text->fontTopColor, (RGBA8{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(text->textIdentifier.substr(0, 4), "T_id");  // the rest is child 1's

  // Two panes T1 (island 3) and T2 (island 5): the children end T2, T1, X.
  FileTypes::FLYTFile two = edited({5, 3, 5, 3, 5});
  ASSERT_EQ(two.rootPane.children.size(), 155u);
  EXPECT_EQ(nameOf(two.rootPane.children[152]), "Required_Dungeon_Text_5");
  EXPECT_EQ(nameOf(two.rootPane.children[153]), "Required_Dungeon_Text_3");
  EXPECT_EQ(nameOf(two.rootPane.children[154]), "P152");
  const auto* three = dynamic_cast<const txt1*>(two.rootPane.children[152].pane.get());
  // The digit is the count for island 5, not its number. Both count panes share the one added
  // material.
  EXPECT_EQ(three->text.substr(0, 1), u"3");
  EXPECT_EQ(three->materialIndex, 2);
}

// The edit fails (a required island would have no marker) once the others are placed.
TEST(DungeonMarkers, AfterEightIslandsNoMoreMarkers) {
  logic_test::clearLog();
  // Ten different islands meet eight markers: 9 and 10 are left over, yet the failure is logged
  // once.
  FileTypes::FLYTFile f = edited({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1}, false);
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  EXPECT_NE(logic_test::lastLogLine().find("UNEXPECTED_VALUE"), std::string::npos);
  // Islands 1 to 8 take markers 151 to 144; island 1 has its count pane.
  const auto* last = dynamic_cast<const pan1*>(f.rootPane.children[144].pane.get());
  EXPECT_EQ(last->translation[0], -148.0f);
  EXPECT_EQ(last->translation[1], 102.0f);
  EXPECT_EQ(f.rootPane.children.size(), 154u);
}

TEST(DungeonMarkers, ALayoutOfAnotherShapeStaysAsItWas) {
  // The highest marker index is 151, so even 151 children, numbered 0 to 150, are one short. The
  // shape has to be checked before any change, or a pane or material would be left behind.
  for (const std::string& bytes : {chart(150), chart(151)}) {
    FileTypes::FLYTFile f = load(bytes);
    const std::string before = written(f);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(dungeonMarkerEdit({1, 1})(nullptr, &f)));
    EXPECT_EQ(written(f), before);
    EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
  }
  RawFile raw("x");
  EXPECT_TRUE(edit_test::isFailed(dungeonMarkerEdit({1})(nullptr, &raw)));
}
}  // namespace
