#include "tweaks/layout_edits.h"

#include <algorithm>
#include <string>

#include "filetypes/bflyt.h"
#include "tweaks/edit_support.h"
#include "utility/string.h"

namespace {
using OrrinWare::Layout::pan1;
using OrrinWare::Layout::txt1;

constexpr unsigned kFirstMarker = 144, kLastMarker = 151;

template <class Pane>
Pane* paneAs(PaneNode& node) {
  return dynamic_cast<Pane*>(node.pane.get());
}
}  // namespace

EditAction dungeonMarkerEdit(std::vector<uint8_t> requiredIslands) {
  std::sort(requiredIslands.begin(), requiredIslands.end());
  return editOf<FileTypes::FLYTFile>("dungeon markers", [requiredIslands](FileTypes::FLYTFile& layout) {
    PaneNode& root = layout.rootPane;
    // The chart's shape: a text pane at child 1, plain marker panes, at least one material.
    bool shaped = root.children.size() > kLastMarker && paneAs<txt1>(root.children[1]) != nullptr &&
                  layout.materials && !layout.materials->materials.empty();
    for (unsigned i = kFirstMarker; shaped && i <= kLastMarker; ++i) shaped = paneAs<pan1>(root.children[i]) != nullptr;
    if (!shaped) return EDIT_FAILURE("TweakError::MISSING_ENTITY");
    const size_t k = root.children.size();
    const uint16_t material = static_cast<uint16_t>(layout.materials->materials.size());
    std::vector<unsigned> markers;
    for (unsigned i = kFirstMarker; i <= kLastMarker; ++i) markers.push_back(i);
    // A marker that cannot be placed fails the edit once the others are placed.
    bool overflowLogged = false, rangeLogged = false;
    std::string unplaced;
    for (auto it = requiredIslands.begin(); it != requiredIslands.end();) {
      const uint8_t island = *it;
      const auto next = std::upper_bound(it, requiredIslands.end(), island);
      const size_t count = static_cast<size_t>(next - it);
      it = next;
      if (island < 1 || island > 49) {
        if (!rangeLogged) LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE");
        rangeLogged = true;
        if (unplaced.empty()) unplaced = "island " + std::to_string(island) + " is no island of the chart";
        continue;
      }
      if (markers.empty()) {
        if (!overflowLogged) LOG_PATCH_FAILURE("TweakError::UNEXPECTED_VALUE");
        overflowLogged = true;
        if (unplaced.empty()) unplaced = "the chart has no marker left for island " + std::to_string(island);
        continue;
      }
      const float column = static_cast<float>((island - 1) % 7);
      const float row = -static_cast<float>((island - 1) / 7);
      pan1* marker = paneAs<pan1>(root.children[markers.back()]);
      markers.pop_back();
      marker->translation[0] = column * 73.0f + -148.0f;
      marker->translation[1] = row * 73.0f + 175.0f;
      if (count < 2) continue;
      PaneNode* copy = root.duplicateChild(1);
      txt1* text = copy ? paneAs<txt1>(*copy) : nullptr;
      if (text == nullptr) {
        if (unplaced.empty()) unplaced = "could not add the count of island " + std::to_string(island);
        continue;
      }
      text->name = "Required_Dungeon_Text_" + std::to_string(island);
      text->translation[0] = column * 73.0f + -155.0f;
      text->translation[1] = row * 73.0f + 156.0f;
      text->width = 40.0f;
      text->height = 40.0f;
      text->text = Utility::Str::toUTF16(std::to_string(count)) + std::u16string{0x000E, 0x0000, 0x0003, 0x0002, 0xFFFF, 0x0000};
      text->fontSize[0] = 40.0f;
      text->fontSize[1] = 40.0f;
      text->fontTopColor = {0xFF, 0xFF, 0xFF, 0xFF};
      text->fontBottomColor = {0xFF, 0xFF, 0xFF, 0xFF};
      text->alpha = 200;
      text->materialIndex = material;
    }
    // The child that was last is drawn last again.
    if (root.children.size() > k) std::swap(root.children[k - 1], root.children.back());
    for (const unsigned i : markers)
      if (pan1* left = paneAs<pan1>(root.children[i])) left->alpha = 0;
    LayoutMaterial added = layout.materials->materials.back();
    added.colors[0] = added.colors[1];
    added.colors[1] = {0xFF, 0xFF, 0xFF, 0xFF};
    layout.materials->materials.push_back(std::move(added));
    if (!unplaced.empty()) return editFailed(unplaced);
    return editDone();
  });
}
