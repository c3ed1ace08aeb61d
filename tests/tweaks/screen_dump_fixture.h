// The files of a miniature dump that the screen, text and picture tweaks open: the title
// archive, the members they need in each language pack, and the pictures of the data
// folder's "assets". Names are those of edit_names_fixture.h.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"

namespace tweaks_test {
namespace screen_detail {
namespace fl = fixtures::flyt;
inline std::u16string colour(char16_t c) { return {0x0E, 0, 3, 2, c}; }
}  // namespace screen_detail

inline std::string screenImage() { return fixtures::flim(std::string(0x200, '\x11'), {}); }
inline std::string tinyDDS(uint32_t side) {
  fixtures::DDSHeader h;
  h.width = side;
  h.height = side;
  return fixtures::dds(h, std::string(side * side / 2, '\x5A'));
}

// root.c0.c1: [1] holds pane A and a node with panes B and C; [3] is node N, whose child 1
// is the text pane the title lines copy.
inline std::string titleScreenLayout() {
  using namespace screen_detail;
  const std::string c01 =
      fl::pan1("c0_1") +
      fl::children({fl::pan1("k0"),
                    fl::pan1("x1") + fl::children({fl::pan1("A"), fl::pan1("y") + fl::children({fl::pan1("B"), fl::pan1("C")})}),
                    fl::pan1("k2"), fl::pan1("N") + fl::children({fl::pan1("n0"), fl::txt1("T_src", u"src", "", false)})});
  return fl::layout(fl::lyt1("title") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") +
                        fl::children({fl::pan1("c0") + fl::children({fl::pan1("c0_0"), c01})}) + fl::grp1("G", {}),
                    0);
}
inline std::string warpMapLayout() {
  using namespace screen_detail;
  std::vector<std::string> panes;
  for (int i = 0; i < 5; ++i) panes.push_back(i == 4 ? fl::prt1("L_WarpArea_04", fl::pic1("inner", 0), "Qpart") : fl::pan1("p"));
  return fl::layout(fl::lyt1("warp") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") +
                        fl::children(panes) + fl::grp1("G", {}),
                    0);
}
inline std::string titleArchive(const std::string& seriesWord) {
  return fixtures::yaz0(fixtures::sarcOf({{"blyt/Title_00.bflyt", titleScreenLayout()},
                                          {"timg/TitleLogo" + seriesWord + "_00^l.bflim", screenImage()},
                                          {"timg/TitleLogoStarfold_00^l.bflim", screenImage()},
                                          {"timg/TitleLogoStarfoldMask_00^s.bflim", screenImage()}}));
}
// The messages the text edits change, with the phrases of the language.
inline std::vector<fixtures::Message> screenMessages(const std::string& language) {
  using namespace screen_detail;
  const std::u16string ammunition = language == "English"   ? u"Qarrow"
                                    : language == "Spanish" ? u"Qflecha"
                                                            : u"Qf\u00E8chex";
  const std::u16string bombs = language == "French" ? colour(1) + u"30 " + colour(0xFFFF) + colour(0) + u"Qbombe"
                                                    : colour(1) + u"30" + colour(0xFFFF) + colour(0);
  return {{"03008", 1, u"c"},
          {"00075", 7, u"area"},
          {"00140", 1, u"Got 30 " + ammunition + u"!"},
          {"00150", 1, u"Got " + bombs + u"!"},
          {"00277", 1, u"Sin Qbomba"}};
}
// A language pack's members besides its message files.
inline std::vector<std::pair<std::string, std::string>> screenPackMembers() {
  using fixtures::sarcOf;
  using fixtures::yaz0;
  return {{"unitString_msbt.szs", yaz0(sarcOf({{"unitString.msbt", fixtures::msbt({{"Unit_Qcoin_00", 17, u"coins"}})}}))},
          {"BtnCollectIcon_00.szs", yaz0(sarcOf({{"timg/CollectIcon118_08^l.bflim", screenImage()}}))},
          {"BtnMapIcon_00.szs",
           yaz0(sarcOf({{"timg/MapBtn_00^l.bflim", screenImage()}, {"timg/MapBtn_07^t.bflim", screenImage()}}))},
          {"WarpMap_00.szs", yaz0(sarcOf({{"blyt/WarpMap_00.bflyt", warpMapLayout()}}))}};
}
inline void writeScreenAssets(const std::filesystem::path& dataFolder) {
  for (const char* picture : {"Title", "Subtitle", "SubtitleMask", "KeyBag", "StatueIcon", "StatueIconShadow"})
    fixtures::writeAll(dataFolder / "assets" / (std::string(picture) + ".dds"), tinyDDS(8));
  fixtures::writeAll(dataFolder / "assets/KeyChest.dds", tinyDDS(16));
}
}  // namespace tweaks_test
