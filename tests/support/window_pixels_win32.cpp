#include <windows.h>

#include "host/window_state.h"
#include "support/window_pixels.h"

namespace ks::test {
namespace {
HWND hwnd() { return static_cast<HWND>(window::state().main_window.window); }

// The window's size for a client area of that size.
SIZE outer_size(s32 width, s32 height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongW(hwnd(), GWL_STYLE)), FALSE, DWORD(GetWindowLongW(hwnd(), GWL_EXSTYLE)));
  return {r.right - r.left, r.bottom - r.top};
}
}  // namespace

void prepare_window_readback() {
  // The other test programs' windows are centred (1280 x 720 on the suite's 1280 x 1024
  // screen: from row 152 down); one mapped over ours would take its pixels for good, as the
  // X server keeps no hidden copy. The frame goes above the screen.
  RECT frame{};
  GetWindowRect(hwnd(), &frame);
  POINT origin{0, 0};
  ClientToScreen(hwnd(), &origin);
  SetWindowPos(hwnd(), HWND_TOPMOST, frame.left - origin.x, frame.top - origin.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void resize_main_window(s32 width, s32 height) {
  const SIZE outer = outer_size(width, height);
  SetWindowPos(hwnd(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  window::state().pixel_width.store(width);
  window::state().pixel_height.store(height);
}

std::vector<Pixel> read_window_pixels(s32 x, s32 y, s32 width, s32 height) {
  std::vector<Pixel> out;
  POINT origin{x, y};
  if (!ClientToScreen(hwnd(), &origin)) return out;
  HDC screen = GetDC(nullptr);
  if (!screen) return out;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      GdiFlush();
      const auto* px = static_cast<const u32*>(bits);
      out.reserve(size_t(width) * height);
      for (size_t i = 0; i < size_t(width) * height; ++i)
        out.push_back({int((px[i] >> 16) & 0xFF), int((px[i] >> 8) & 0xFF), int(px[i] & 0xFF)});
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}
}  // namespace ks::test
