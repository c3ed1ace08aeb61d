// One generated hint as the world keeps it, and the order the hint-giver table uses.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

class Location;

// The numeric order is the order the general pool is handed to the sources in.
enum struct HintType : int32_t {
    NONE = 0,
    PATH = 1,
    BARREN = 2,
    ITEM = 3,
    LOCATION = 4,
};

struct Hint {
    std::unordered_map<std::string, std::u16string> text;
    Location* location = nullptr;
    HintType type = HintType::NONE;
};

// World id, then sort priority, then name: never the address, so a seed walks its
// hint givers in one order on every run.
struct LocationOrder {
    bool operator()(const Location* a, const Location* b) const;
};
