// Every hint of every world with its texts, location and source: what two runs must share.
#pragma once
#include <string>
#include <vector>

#include "logic/hints.hpp"
#include "logic/world.hpp"
#include "utility/string.h"

namespace hints_test {
// With `withHinted`, also the locations the hints marked as hinted.
inline std::string dump(std::vector<World>& worlds, bool withHinted = false) {
    std::string out;
    auto line = [&](const std::string& source, const Hint& h) {
        out += source + " " + std::to_string(static_cast<int>(h.type)) + " " +
               (h.location ? h.location->getName() : std::string("-"));
        for (const char* language : {"English", "Spanish", "French"}) {
            const auto it = h.text.find(language);
            out += " | " + (it == h.text.end() ? std::string() : Utility::Str::toUTF8(it->second));
        }
        out += "\n";
    };
    for (World& w : worlds) {
        for (const auto& [g, hints] : w.hintGiverHints) {
            for (const Hint& h : hints) line(g->getName(), h);
        }
        for (const Hint& h : w.boatCompanionHints) line("boat", h);
        for (const Hint& h : w.boatCompanionFinalAreaHints) line("sword", h);
        for (const Hint& h : w.bowHintGiverHints) line("bow", h);
        line("fairy", w.fixedPlaceHint);
        if (!withHinted) continue;
        for (Location* l : w.getLocations()) {
            if (l->hasBeenHinted) out += "hinted " + l->getName() + "\n";
        }
    }
    return out;
}
}  // namespace hints_test
