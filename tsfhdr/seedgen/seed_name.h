// Readable labels of a seed: the seed name a new configuration starts with (from rand(), which
// the program seeds with the time) and the two-name seed hash every run draws first from the
// seeded engine, shown on the title screen and naming the logs.
#pragma once
#include <string>
#include <vector>

extern const std::vector<std::string> seedNameAdjectives;  // 795
extern const std::vector<std::string> seedNameNouns;       // 1471
extern const std::vector<std::string> seedNameCharacters;  // 115
extern const std::vector<std::string> seedHashCharacters;  // 57, the names of at most five characters

// Two adjectives, then a noun (odd parity draw) or a character's name; four rand() draws.
std::string makeSeedName();
// Two short names and one blank between them; two randomInRange draws.
std::string makeSeedHash();
