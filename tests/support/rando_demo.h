// The miniature game that sfhd_rando runs on end to end, in the tests and in the demo script.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/format_builders.h"

namespace rando_demo {
// The file writeDemo puts first into the folder: scripts/rando-demo.sh empties a folder again
// only when it holds this mark.
inline constexpr const char* kDemoMark = "rando-demo-folder.txt";

// Replaces the whole entry "key:" of a YAML text (with its indented or listed lines), or
// appends the line when the key is missing.
std::string replaceKey(std::string text, const std::string& key, const std::string& line);
// A path as a double-quoted YAML scalar: UTF-8, its backslashes (Windows' separators) and
// quotes escaped.
std::string yamlPath(const std::filesystem::path& path);

// The miniature game's sea stage, and where a stage's and a room's archives lie in its dump.
inline constexpr const char* kSeaStage = "Qse";
std::string stageArchivePath(const std::string& stage);
std::string roomArchivePath(const std::string& stage, int room);

// The caves of the miniature's entrance table, "Hollow A" to "Hollow C" in the logic data:
// the k-th one's forward exit is the k-th exit of sea room kHollowIsland and leads to spawn 1
// of room 0 of its stage; its way back, that room's only exit, to spawn k + 1 of the sea room.
// The first hollow's stage file holds a savewarp exit, which takes the way back's place.
inline constexpr const char* kHollowStages[] = {"Qhola", "Qholb", "Qholc"};
inline constexpr int kHollowIsland = 47;

// The raw file of the item locations' records: the k-th location that names it (in the
// logic data's order) has its record of kRecordSize bytes at kRecordSize k.
inline constexpr const char* kChestFile = "content/Stage/Room.szs";
inline constexpr size_t kRecordSize = 32;

// Each patch-diff file of the miniature writes bytes of its own into unused code: at
// kPatchDiffBase + 16 k for the k-th file of the tweak data's list, 'Q', 'd' and k.
inline constexpr uint32_t kPatchDiffBase = 0x02590000;
std::string patchDiffBytes(size_t k);

// Item locations the other writers place: the location, its kind, the item actor named in
// its record (Actor, SCOB, Boss) and the module byte it writes (RPX, Custom_Symbol, Boss).
// The symbol writer also writes the byte of kItemSlotSymbol.
struct ItemWriterCase {
    const char* location;
    const char* type;
    const char* actor;
    uint32_t address;
};
const std::vector<ItemWriterCase>& itemWriterCases();
inline constexpr const char* kItemSlotSymbol = "demo_item_slot";
inline constexpr uint32_t kItemSlotSymbolAddress = 0x025A0030;

// The chest model of the dump's 3D pack: four textures, each 16384 bytes of 'a'.
std::string chestModel();

// The game-data file with the names the miniature logic data and dump use.
void writeGameData(const std::filesystem::path& folder);

// The k-th invented word of a replacement message's template (the same in every language;
// a word without blanks, so wrapping never breaks it).
std::string piece(const std::string& label, size_t k);

// The messages of one language's message file ("message" to "message4") in the dump.
std::vector<fixtures::Message> messagesOf(const std::string& language, const std::string& stem);

// The player model's two textures in the dump.
std::pair<fixtures::TextureSpec, fixtures::TextureSpec> heroTextures();

// data/ (logic, game data, customizer model, patch files, pictures) and dump/ in the folder.
bool writeDemo(const std::filesystem::path& folder, std::string& error);

// Settings the miniature data can meet, each of configLines ("key: value") over the defaults
// (written as sfhd_rando writes them when the folder has none yet), the dump at folder/dump,
// the copy in out and the hair colour 20A040.
bool configure(const std::filesystem::path& folder, const std::filesystem::path& out,
               const std::vector<std::string>& configLines, std::string& error);
}  // namespace rando_demo
