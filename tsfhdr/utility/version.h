// The randomizer's version texts, carried by config.yaml, the permalink and the log headers.
#pragma once

inline constexpr char RANDOMIZER_VERSION[] = "cb7b1c9";
// The format version of config.yaml.
inline constexpr char CONFIG_VERSION[] = "1.0";
