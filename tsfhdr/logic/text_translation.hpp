// Per-language display texts of an item or a region name.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "utility/text.h"

namespace Text {

enum struct Type : uint8_t { STANDARD = 0, PRETTY = 1, CRYPTIC = 2 };
enum Plurality : uint8_t { SINGULAR = 0, PLURAL = 1 };

struct Translation {
    std::map<Type, std::string> names;
    Gender gender = Gender::NONE;
    Plurality plurality = SINGULAR;
};

}  // namespace Text
