// A modal error box with one OK button; the calling thread waits until it is closed.
#pragma once
#include <string_view>

namespace ks::platform {
// Skipped (returns at once) when no display is available.
void show_error_box(std::string_view title, std::string_view text);
}  // namespace ks::platform
