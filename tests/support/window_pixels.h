// Reading back what a present put in the runtime's main window, for the renderer's tests
// (swap images cannot be read). On X11 the window is kept off-screen by the Composite
// extension and read with XGetImage, so windows of other test programs lying over it change
// nothing. A Windows program under Wine reads the screen: a Vulkan present lands in an X
// window of Wine's, which a window DC or PrintWindow read as black; the screen DC reads the
// X root, where the window must lie uncovered.
#pragma once
#include <array>
#include <vector>

#include "base/types.h"

namespace ks::test {
using Pixel = std::array<int, 3>;  // red, green, blue

// Call once after window::create, before the first present. On Windows the window is moved
// to the screen's top-left corner, above the centred windows other test programs open.
void prepare_window_readback();
// Gives the main window's client area that size and records it where the renderer reads it.
void resize_main_window(s32 width, s32 height);
// The width x height pixels of the client area from (x, y), row by row; empty when the
// window could not be read.
std::vector<Pixel> read_window_pixels(s32 x, s32 y, s32 width, s32 height);
}  // namespace ks::test
