// The replacement message table: 36 of the game's messages get new English, Spanish and French
// texts that name what the randomizer placed at fixed shop, auction, prize and trial locations
// and at the place the fairy's hint names. The templates fix the tags, slots, wrapping and
// terminators; the fixed wording is the game's and comes from the game-data file as pieces.
#pragma once
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <yaml-cpp/yaml.h>

class Item;
class World;

using LanguageTexts = std::unordered_map<std::string, std::u16string>;
using TextReplacementTable = std::unordered_map<std::string, LanguageTexts>;

inline constexpr size_t kNamedLocationCount = 13;
inline constexpr size_t kReplacementCount = 36;

// The game's names and wording the table needs: the logic names of the 13 named locations
// (auction slots 5, 40, 60, 80, 100, minigame prizes 1 and 2, trial floors 30 and 50, the
// travelling shop's slot 20, the second shop's slots 500, 950, 900) and, per label and
// language (English, Spanish, French), the fixed pieces of its template in template order.
struct TextReplacementNames {
    std::array<std::string, kNamedLocationCount> namedLocations;
    std::map<std::string, std::array<std::vector<std::u16string>, 3>> pieces;
};

const TextReplacementNames& textReplacementNames();
void setTextReplacementNames(const TextReplacementNames& names);
// The 36 labels in the order the table builds them.
const std::vector<std::string>& replacementLabels();
// How many pieces the template of a label takes in a language (0 English, 1 Spanish, 2 French).
size_t pieceCount(const std::string& label, size_t language);
// Reads the "text_replacements" section of the game-data file: named_locations (13 strings) and
// pieces (label -> English/Spanish/French -> list of strings, each count as pieceCount says;
// pieces hold text and line breaks only). Returns the empty text, or the first key that is
// missing or malformed ("pieces.00076.English"); names is then unchanged.
std::string readTextReplacementNames(const YAML::Node& section, TextReplacementNames& names);

// The words that agree with an item's number and gender (read with insertion from its world).
std::u16string getEnglishDemonstrative(const Item& item);  // "This " or "These "
std::u16string getEnglishIsAre(const Item& item);          // " is " or " are "
std::u16string getSpanishDemonstrative(const Item& item);  // "este ", "estos ", "esta ", "estas " or empty
// The French vowels before which "de " elides to "d'".
const std::vector<char16_t>& frenchElisionVowels();

// The error naming the first named location the world's logic data lacks, or the empty text
// (also while no names are set). The run checks it with the hints, before anything is written.
std::string missingNamedLocation(const World& world);

// The table for one world. A named location missing from the logic data is an error naming it
// (error then holds it and the table is empty); without a fairy hint the three pages about its
// place stay empty, so the game's texts stay (logged). Throws only MissingNameError, for a region
// or goal name a message would show that the logic data lacks.
TextReplacementTable buildTextReplacements(World& world, std::string* error = nullptr);
