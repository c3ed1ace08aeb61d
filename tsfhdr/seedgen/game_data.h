// Values of the game's own data that the randomizer needs by name: the six bosses that
// identify the required-boss flags, the default excluded locations and the identity of the
// supported (US) edition. They come with the build (see game_data.cpp.in), as the project
// ships nothing of the game.
#pragma once
#include <array>
#include <set>
#include <string>

struct RandomizerGameData {
  // In the order of the flags: E, A, B, C, F, D.
  std::array<std::string, 6> bossNames;
  std::set<std::string> defaultExcludedLocations;
  std::string usTitleId;  // 16 hex digits as meta.xml writes them
  std::string jpTitleId;
  std::string euTitleId;
  std::string longNameEn;  // 37 characters: series line, line feed, title line
};

const RandomizerGameData& randomizerGameData();
