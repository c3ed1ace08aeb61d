/*
 * Builds the edit actions for layouts, pictures, texts and constants that screen_tweaks.cpp
 * queues. A builder resolves the names and language-dependent strings at once and captures them by
 * value; the returned lambda later receives the parsed file. Inside the lambda the panes or
 * messages are looked up first and changed after that, so a file that lacks them is reported and
 * stays unchanged. Picture edits share imageEdit, and the two added title lines share
 * titleTextNode and addTitleLine.
 */
#include "tweaks/screen_edits.h"

#include <cstring>
#include <unordered_map>

#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/bfres.h"
#include "filetypes/msbt.h"
#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"
#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/string.h"
#include "utility/version.h"
#include "platform/utf8_path.h"

namespace {
using OrrinWare::Layout::prt1;
using OrrinWare::Layout::txt1;

const StageEditNames& names() { return randomizerGameData().stageEditNames; }

#define SCREEN_MISS() return EDIT_FAILURE("TweakError::MISSING_ENTITY")

// Walks down by child index: {0, 1, 3} means child 0 of the node, child 1 of that, child 3 of
// that. An index past the end, or a null node on the way, gives null, so callers need only one
// check at the end.
PaneNode* childOf(PaneNode* node, std::initializer_list<size_t> path) {
  for (const size_t i : path) {
    if (node == nullptr || i >= node->children.size()) return nullptr;
    node = &node->children[i];
  }
  return node;
}
// Null for a missing node as well as for a pane of another type, so one test covers both.
template <class Pane>
Pane* paneOf(PaneNode* node) {
  return node ? dynamic_cast<Pane*>(node->pane.get()) : nullptr;
}

// Node N of the title layout, whose child 1 (a text pane) both added lines copy.
PaneNode* titleTextNode(FileTypes::FLYTFile& layout) {
  PaneNode* n = childOf(&layout.rootPane, {0, 1, 3});
  return paneOf<txt1>(childOf(n, {1})) ? n : nullptr;
}

// A copy of N's child 1 with a name and a text ending in one NUL unit.
txt1* addTitleLine(PaneNode& n, const std::string& name, const std::u16string& text) {
  txt1* line = paneOf<txt1>(n.duplicateChild(1));
  if (line == nullptr) return nullptr;
  // The name is padded to 24 characters, the width used for the warp button's name too.
  line->name = paddedName(name, 24);
  line->text = text + std::u16string(1, u'\0');
  // The size counts bytes, not units, and includes the NUL: "Ver 1" is 5 units plus the NUL, so
  // 12. It is stored in 16 bits, so the text must stay below 32768 units.
  line->textStringSize = static_cast<uint16_t>(line->text.size() * 2);
  line->fontIndex = 0;
  line->textAlignment = 2;
  return line;
}

// The line parameter carries the caller's __LINE__, so the logged number tells which image edit
// failed; taken in here, it would be the same for all of them. The source path is relative to the
// data folder, and the file is read only when the edit runs.
EditAction imageEdit(const char* name, const char* source, bool srgb, int line) {
  return editOf<FileTypes::FLIMFile>(name, [source, srgb, line](FileTypes::FLIMFile& image) {
    const auto file = Utility::getDataPath() / ks::platform::utf8_path(source);
    if (const FLIMError error = image.replaceWithDDS(file, 0, 0, srgb); error != FLIMError::NONE) {
      ErrorLog::getInstance().log("Encountered FLIMError on line " + std::to_string(line));
      return editFailed(dataFileFailure(file, std::string("cannot replace the image (") + flimErrorName(error) + ")"));
    }
    return editDone();
  });
}

// Copies the float's bytes unchanged, where a cast would convert the value: 2.25f gives 0x40100000
// and -38.0f gives 0xC2180000.
uint32_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// Five units long, with the argument as the last one. The length check in englishTextFixEdit and
// the searches in dynamicItemTextEdit depend on this exact shape.
std::u16string colour(char16_t c) { return {0x000E, 0x0000, 0x0003, 0x0002, c}; }
const std::u16string kTag16 = {0x000E, 0x0002, 0x0016, 0x0000};
const std::u16string kTag17 = {0x000E, 0x0002, 0x0017, 0x0000};
}  // namespace

EditAction titleVersionEdit() {
  return editOf<FileTypes::FLYTFile>("title version", [](FileTypes::FLYTFile& layout) {
    PaneNode* n = titleTextNode(layout);
    PaneNode* a = childOf(&layout.rootPane, {0, 1, 1, 0});
    PaneNode* b = childOf(&layout.rootPane, {0, 1, 1, 1, 0});
    PaneNode* c = childOf(&layout.rootPane, {0, 1, 1, 1, 1});
    // All panes are looked up before the first one is moved, so a layout that lacks one keeps its
    // old positions. The pane pointers are tested as well, since they are used below without
    // another check.
    if (!n || !a || !a->pane || !b || !b->pane || !c || !c->pane) SCREEN_MISS();
    // The moved panes lie outside N, so the copy does not move them.
    a->pane->translation[0] = -165.0f;
    a->pane->translation[1] = 12.0f;
    for (PaneNode* p : {b, c}) {
      p->pane->translation[1] = -30.0f;
      p->pane->height = 120.0f;
    }
    if (!addTitleLine(*n, "T_Version", u"Ver " + Utility::Str::toUTF16(RANDOMIZER_VERSION))) SCREEN_MISS();
    return editDone();
  });
}

// Takes the hash by value and captures it, because the edit runs after the caller's string may be
// gone. The new line gets its own position and size; everything that is not set here or in
// addTitleLine comes from the copied pane.
EditAction seedHashPaneEdit(std::u16string seedHash) {
  return editOf<FileTypes::FLYTFile>("seed hash pane", [seedHash](FileTypes::FLYTFile& layout) {
    PaneNode* n = titleTextNode(layout);
    if (n == nullptr) SCREEN_MISS();
    txt1* line = addTitleLine(*n, "T_Hash", u"Seed Hash:\n" + seedHash);
    if (line == nullptr) SCREEN_MISS();
    line->translation[0] = -491.0f;
    line->translation[1] = -113.0f;
    line->width = 205.0f;
    line->height = 100.0f;
    return editDone();
  });
}

// __LINE__ is expanded in these one-line functions, so they must stay on separate lines for the
// log to tell them apart. The pictures are put in as sRGB, the mask is not.
EditAction seriesLogoEdit() { return imageEdit("series logo", "assets/Title.dds", true, __LINE__); }
EditAction titleLogoEdit() { return imageEdit("title logo", "assets/Subtitle.dds", true, __LINE__); }
EditAction titleLogoMaskEdit() { return imageEdit("title logo mask", "assets/SubtitleMask.dds", false, __LINE__); }

// The stores take integers, so the floats go through bits() and are written as four bytes.
EditAction titleConstantsEdit() {
  return editOf<FileTypes::ELF>("title constants", [](FileTypes::ELF& elf) {
    return runStores(elf, {{0, 0x101F7048, bits(1.4f), 4, __LINE__},
                           {0, 0x101F7044, bits(2.25f), 4, __LINE__},
                           {0, 0x10108280, bits(-38.0f), 4, __LINE__}});
  });
}

EditAction keyBagImageEdit() { return imageEdit("key bag image", "assets/KeyBag.dds", true, __LINE__); }

// The NUL is part of the value, so a known language gives at least one unit and an empty result
// can only mean an unknown language. keyBagTextEdit relies on that to refuse.
std::u16string keyBagSuffix(const std::string& language) {
  static const std::unordered_map<std::string, std::u16string> suffixes = {
      {"English", std::u16string(u" +Big") + u'\0'},
      {"Spanish", std::u16string(u" +Jefe") + u'\0'},
      {"French", std::u16string(u" +Boss") + u'\0'},
  };
  const auto found = suffixes.find(language);
  return found == suffixes.end() ? std::u16string() : found->second;
}

EditAction keyBagTextEdit(std::string language) {
  const std::string currency = names().currencyUnitLabel;
  const std::u16string suffix = keyBagSuffix(language);
  return editOf<FileTypes::MSBTFile>("key bag texts", [currency, suffix](FileTypes::MSBTFile& msbt) {
    // With no currency label the lookup is skipped and treated as a miss, so an empty key cannot
    // match a message by chance.
    const auto found = currency.empty() ? msbt.messages.end() : msbt.messages.find(currency);
    if (found == msbt.messages.end() || suffix.empty()) SCREEN_MISS();
    // Copied out before the adds, so the new messages do not depend on the iterator staying valid
    // while the container grows.
    const Attributes attributes = found->second.attributes;
    const uint32_t style = found->second.style;
    msbt.addMessage("Unit_Key_00", attributes, style, std::u16string(1, u'\0'));
    msbt.addMessage("Unit_Key_01", attributes, style, suffix);
    return editDone();
  });
}

EditAction statueImageEdit() { return imageEdit("statue image", "assets/StatueIcon.dds", true, __LINE__); }
EditAction statueShadowEdit() { return imageEdit("statue shadow", "assets/StatueIconShadow.dds", false, __LINE__); }

EditAction chestTextureEdit() {
  return editOf<FileTypes::resFile>("chest texture", [](FileTypes::resFile& res) {
    // Texture 3 is replaced, so the list must hold at least four.
    if (res.textures.size() < 4) SCREEN_MISS();
    const auto file = Utility::getDataPath() / "assets/KeyChest.dds";
    if (const FTEXError error = res.textures[3].replaceFromDDS(file, 4, 0, true, true); error != FTEXError::NONE) {
      ErrorLog::getInstance().log("Encountered FTEXError on line " + std::to_string(__LINE__));
      return editFailed(dataFileFailure(file, std::string("cannot replace the texture (") + ftexErrorName(error) + ")"));
    }
    return editDone();
  });
}

EditAction warpButtonPaneEdit() {
  return editOf<FileTypes::FLYTFile>("warp button pane", [](FileTypes::FLYTFile& layout) {
    // The type is tested on the original before copying. Were only the copy tested, a layout with
    // another kind of pane at child 4 would be refused but would already hold the stray copy.
    if (!paneOf<prt1>(childOf(&layout.rootPane, {4}))) SCREEN_MISS();
    prt1* button = paneOf<prt1>(layout.rootPane.duplicateChild(4));
    if (button == nullptr) SCREEN_MISS();
    button->name = paddedName("L_WarpArea_09", 24);
    button->translation[0] = -158.0f;
    button->translation[1] = 198.0f;
    return editDone();
  });
}

EditAction warpButtonMessageEdit() {
  return editOf<FileTypes::MSBTFile>("warp button message", [](FileTypes::MSBTFile& msbt) {
    const auto model = msbt.messages.find("00075");
    if (model == msbt.messages.end()) SCREEN_MISS();
    const Attributes attributes = model->second.attributes;
    const uint32_t style = model->second.style;
    msbt.addMessage("00076", attributes, style, u"");
    return editDone();
  });
}

EditAction spanishTextFixEdit() {
  const std::u16string wrong = names().explosiveNounEs, right = names().ammunitionNounEs;
  return editOf<FileTypes::MSBTFile>("Spanish text fix", [wrong, right](FileTypes::MSBTFile& msbt) {
    const auto found = msbt.messages.find("00277");
    // The order of the tests matters: replaceFirst changes the text, so it comes last, after the
    // message and the replacement word are known to exist.
    if (found == msbt.messages.end() || right.empty() || !replaceFirst(found->second.text.text, wrong, right))
      SCREEN_MISS();
    return editDone();
  });
}

// Joins the six runs with their markup. The fixed parts are six colour tags of 5 units, two line
// breaks and the NUL, 33 units in all, so the check for 131 in englishTextFixEdit holds only when
// the runs add up to 98. Changing a run's length or a tag means changing that number too.
std::u16string englishTextFix() {
  const auto& runs = names().englishTextFix;
  const std::u16string lineBreak(1, u'\n');
  return runs[0] + lineBreak + runs[1] + colour(0x0001) + runs[2] + colour(0xFFFF) + colour(0x0000) + runs[3] +
         lineBreak + colour(0x0001) + runs[4] + colour(0xFFFF) + colour(0x0000) + runs[5] + std::u16string(1, u'\0');
}

EditAction englishTextFixEdit() {
  const std::u16string text = englishTextFix();
  return editOf<FileTypes::MSBTFile>("English text fix", [text](FileTypes::MSBTFile& msbt) {
    const auto found = msbt.messages.find("05290");
    // Without the file's words the text has none of its runs.
    if (found == msbt.messages.end() || text.size() != 131) SCREEN_MISS();
    found->second.text.text = text;
    return editDone();
  });
}

// Rebuilds the exact wording the game's messages should contain, so that it can be found and
// replaced by a tag. An unknown language or a missing noun leaves a search string empty, which the
// edit reports as a miss when it runs.
EditAction dynamicItemTextEdit(std::string language) {
  const StageEditNames& n = names();
  const std::u16string thirty = u"30", space = u" ";
  std::u16string ammunition, bombs;
  if (language == "English") ammunition = n.ammunitionNounEn;
  if (language == "Spanish") ammunition = n.ammunitionNounEs;
  if (language == "French") ammunition = n.ammunitionNounFr;
  if (!ammunition.empty()) ammunition = thirty + space + ammunition;
  if (language == "English" || language == "Spanish")
    bombs = colour(0x0001) + thirty + colour(0xFFFF) + colour(0x0000);
  // In French the noun belongs to the searched text, and the space stands inside the colour; in
  // the other two languages only the coloured number is searched for.
  if (language == "French" && !n.explosiveNounFr.empty())
    bombs = colour(0x0001) + thirty + space + colour(0xFFFF) + colour(0x0000) + n.explosiveNounFr;
  // The number tag is wrapped in the same colour units as the searched text, so the quantity keeps
  // its colour.
  const std::u16string bombTag = colour(0x0001) + kTag16 + colour(0xFFFF) + colour(0x0000);
  return editOf<FileTypes::MSBTFile>("dynamic item texts", [ammunition, bombs, bombTag](FileTypes::MSBTFile& msbt) {
    const auto first = msbt.messages.find("00140");
    const auto second = msbt.messages.find("00150");
    // Both texts are searched before either is changed, so the two messages are edited together or
    // not at all.
    if (first == msbt.messages.end() || second == msbt.messages.end() || ammunition.empty() || bombs.empty() ||
        first->second.text.text.find(ammunition) == std::u16string::npos ||
        second->second.text.text.find(bombs) == std::u16string::npos)
      SCREEN_MISS();
    replaceFirst(first->second.text.text, ammunition, kTag17);
    replaceFirst(second->second.text.text, bombs, bombTag);
    return editDone();
  });
}
