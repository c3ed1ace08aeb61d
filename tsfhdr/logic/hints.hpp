// The hints of a generated seed: which locations lie on the paths to the goals, which regions
// hold nothing needed, which hints each world gives, who gives them, and their sentences in
// English, Spanish and French. Runs once after the fill; every draw comes from the seeded
// engine in a fixed order, so one permalink always gives the same hints.
#pragma once
#include <array>
#include <list>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "logic/hint.hpp"
#include "logic/world.hpp"

// The game's names that the hints need besides the final-boss location. The project ships
// none: the game-data file supplies them (tests set invented ones); until set, all are empty.
struct HintNames {
    std::string finalDungeonRegion;     // never a barren candidate
    std::string fairyLocation;          // never the fairy's own target
    std::string fairyFallbackLocation;  // the fairy's target when no candidate is left
    // Either English region name in a one-region list makes the French verb plural.
    std::array<std::string, 2> frenchPluralRegions;
    // These four letters in a one-region Spanish list make the Spanish path verb plural.
    std::string spanishPluralFragment;
};

const HintNames& hintNames();
void setHintNames(const HintNames& names);
// Reads the "hints" section of the game-data file: final_dungeon_region, fairy_location,
// fairy_fallback_location (strings), french_plural_region_names (two strings) and
// spanish_plural_fragment (four characters). Returns the empty text, or the first key that is
// missing or malformed (names then unchanged).
std::string readHintNames(const YAML::Node& section, HintNames& names);

// Sentence builders: each appends one hint about location to hints.
void buildPathHintText(Location& location, Location& goal, std::list<Hint>& hints);
void buildItemHintText(Location& location, std::list<Hint>& hints);
void buildLocationHintText(Location& location, std::list<Hint>& hints);

// The steps of placeHints, for tests. The analysis fills the path goals and path lists of
// every world and puts every withheld item back; the barren analysis fills one world's
// candidate regions and junk marks; the choice gives one world all its hints. Each returns the
// empty text or an error naming the world and what is missing.
std::string analysePaths(std::vector<World>& worlds);
void analyseBarrenRegions(World& world);
std::string chooseWorldHints(std::vector<World>& worlds, World& world);
// Two of the choice's steps, appending to the world's general pool.
void givePathHints(World& world, std::list<Hint>& pool);
void giveBarrenHints(World& world, std::list<Hint>& pool);

// The attempts at sharing one world's hint-giver hints out before the givers count as unable
// to take their shares.
inline constexpr int kHintGiverAttempts = 1000;
// The hint giver stands at exactly this many places.
inline constexpr size_t kHintGiverCount = 10;

// 0 when every world got its hints; otherwise the reason is logged and the result is 1.
int placeHints(std::vector<World>& worlds);
// Makes the generation call placeHints; the program installs it at start-up.
void installHintPlacer();
