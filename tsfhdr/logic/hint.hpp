// One generated hint as the world keeps it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

class Location;

struct Hint {
    std::unordered_map<std::string, std::u16string> text;
    Location* location = nullptr;
    int32_t type = 0;
};
