// Edits of what the player sees on the title, collection, quest and warp-map screens: the
// title layout's version and seed-hash lines, images replaced with pictures of the data
// folder ("./data/assets/"), the chest model's texture, the key bag's unit strings, the
// warp map's tenth button and its message, and message text fixes. A layout or message file
// without the panes or messages an edit needs is logged (MISSING_ENTITY) and left as it was
// (0); a picture that cannot be put in logs "Encountered FLIMError on line <n>" (or
// FTEXError) and gives 8.
#pragma once
#include <string>

#include "command/RandoSession.h"

// Title layout: the version pane and the moved logo panes; the seed-hash pane.
EditAction titleVersionEdit();
EditAction seedHashPaneEdit(std::u16string seedHash);
// Title images: "assets/Title.dds", "assets/Subtitle.dds", "assets/SubtitleMask.dds".
EditAction seriesLogoEdit();
EditAction titleLogoEdit();
EditAction titleLogoMaskEdit();
// Three float constants of the title screen in the main module (7 after a failed store).
EditAction titleConstantsEdit();

// Collection icon: "assets/KeyBag.dds"; the unit strings "Unit_Key_00" and "Unit_Key_01"
// with the currency unit message's attributes and style.
EditAction keyBagImageEdit();
EditAction keyBagTextEdit(std::string language);
// The key-bag suffix of a language (its NUL included); empty for another language.
std::u16string keyBagSuffix(const std::string& language);

// Quest screen: "assets/StatueIcon.dds" and "assets/StatueIconShadow.dds".
EditAction statueImageEdit();
EditAction statueShadowEdit();
// Texture 3 of the chest model with "assets/KeyChest.dds".
EditAction chestTextureEdit();

// Warp map: child 4 of the root copied as "L_WarpArea_09" at (-158, 198); message "00076"
// modelled on "00075".
EditAction warpButtonPaneEdit();
EditAction warpButtonMessageEdit();
// The Spanish message "00277" names the ammunition, not the explosive; the English "05290"
// gets its corrected text (131 units).
EditAction spanishTextFixEdit();
EditAction englishTextFixEdit();
std::u16string englishTextFix();
// Item-get messages "00140" and "00150" print their quantity from a tag.
EditAction dynamicItemTextEdit(std::string language);
