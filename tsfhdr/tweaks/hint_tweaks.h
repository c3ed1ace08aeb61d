// Tweaks that put the world's hints and replacement texts into the game's messages: the
// boat companion's hint messages, the hint givers' and the bow hint giver's messages, the
// hint givers' facing, and the messages that name placed items. They read the World, which
// lives unchanged until the repack.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "tweaks/tweak_error.h"

class World;
struct Hint;

// The boat companion's messages of one language: blocks wrapped at 42 columns and padded to
// whole text boxes, at most 40 lines a message (a longer single hint stays whole), each
// ending in a terminator in place of its final line break.
std::vector<std::u16string> boatCompanionMessages(const std::list<Hint>& hints, const std::string& language);
// "0" + (3443 + index): "03443" to "03446". More would reach the sword-hint message "03447".
inline constexpr size_t kMostBoatCompanionMessages = 4;
std::string boatCompanionLabel(size_t index);

TweakError update_boat_companion_dialog(World& world);
TweakError update_hint_giver_dialog(World& world);
TweakError update_bow_hint_giver_dialog(World& world);
// The island (1-49) a hint giver turns to: the last island region of the first hint that
// names one, a dungeon standing for its first island; 0 when no hint names one.
uint8_t hintTargetIsland(World& world, const std::list<Hint>& hints);
TweakError rotate_hint_givers_to_face_hints(World& world);

// The replacement message table's texts, label by label in ascending number.
TweakError update_text_replacements(World& world);
