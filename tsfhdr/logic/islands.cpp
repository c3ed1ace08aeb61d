/*
 * Translates between island names and room numbers through two lookup tables, each built from the
 * vocabulary on its first use and kept for later calls.
 */
#include "logic/islands.hpp"

#include <array>
#include <unordered_map>

#include "logic/vocabulary.hpp"

uint8_t islandRoomByName(const std::string& name) {
    static const std::unordered_map<std::string, uint8_t> table = [] {
        std::unordered_map<std::string, uint8_t> t;
        const auto& names = Vocabulary::islandNames();
        // Rooms count from 1, so the name at index 0 gets room 1, and 0 stays free to mean an
        // unknown name.
        for (size_t i = 0; i < names.size(); ++i) t.emplace(std::string(names[i]), static_cast<uint8_t>(i + 1));
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

std::string islandNameByRoom(const uint8_t& room) {
    static const std::array<std::string, 50> table = [] {
        std::array<std::string, 50> t;
        t[0] = "INVALID";
        const auto& names = Vocabulary::islandNames();
        for (size_t i = 0; i < names.size(); ++i) t[i + 1] = std::string(names[i]);
        return t;
    }();
    return room == 0 || room >= 50 ? std::string("INVALID") : table[room];
}
