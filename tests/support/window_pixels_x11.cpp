/*
 * Reads the main window back through Xlib, with both handles taken from the shared window state.
 * Redirecting the window comes first, and a resize also updates the size held in that state.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>

#include "host/window_state.h"
#include "support/window_pixels.h"

namespace ks::test {
namespace {
Display* display() { return static_cast<Display*>(window::state().main_window.display); }
::Window x_window() { return reinterpret_cast<uintptr_t>(window::state().main_window.window); }
}  // namespace

void prepare_window_readback() { XCompositeRedirectWindow(display(), x_window(), CompositeRedirectAutomatic); }

void resize_main_window(s32 width, s32 height) {
  XResizeWindow(display(), x_window(), width, height);
  // Xlib only queues the resize; this waits until the server has processed it, before the new size
  // is stored.
  XSync(display(), False);
  window::state().pixel_width.store(width);
  window::state().pixel_height.store(height);
}

std::vector<Pixel> read_window_pixels(s32 x, s32 y, s32 width, s32 height) {
  std::vector<Pixel> out;
  XImage* image = XGetImage(display(), x_window(), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(size_t(width) * height);
  for (s32 row = 0; row < height; ++row)
    for (s32 col = 0; col < width; ++col) {
      // Red sits in bits 16 to 23: 0x28466E becomes 40, 70, 110.
      const unsigned long v = XGetPixel(image, col, row);
      out.push_back({int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
    }
  XDestroyImage(image);
  return out;
}
}  // namespace ks::test
