// The plandomizer file: one YAML section per world ("World 1", ...) fixing items at
// locations, entrance connections, the starting island and the random starting item's
// candidates. A file that cannot be read is skipped; a malformed one is an error.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "logic/plandomizer.hpp"

enum struct PlandomizerError : uint32_t {
    NONE = 0,
    BAD_STARTING_ISLAND,
    INVALID_STARTING_ITEM,
    MISSING_ITEM_KEY,
    MISSING_ITEM,
    BAD_WORLD_ID,
    MISSING_PARENT_ENTRANCE,
    MISSING_LOCATION,
    ITEM_NAME_NOT_FOUND,
    // A value of the wrong YAML kind where a text or a number is read.
    BAD_VALUE_TYPE,
};

PlandomizerError loadPlandomizer(const std::filesystem::path& path, std::vector<Plandomizer>& plandomizers,
                                 size_t worldCount);
