#include <windows.h>

#include <thread>

#include "platform/host_vblank.h"

namespace ks::platform {
namespace {
// The kernel display interface: open the primary display's adapter and wait on its vertical
// blank (the calls are gdi32's exports, found at run time).
struct OpenAdapterFromHdc {
  HDC hdc;
  UINT adapter;
  LUID luid;
  UINT vidpn_source;
};
struct WaitForVblank {
  UINT adapter;
  UINT device;
  UINT vidpn_source;
};
using OpenFn = LONG(APIENTRY*)(OpenAdapterFromHdc*);
using WaitFn = LONG(APIENTRY*)(const WaitForVblank*);
}  // namespace

bool start_host_vblank_thread(void (*callback)()) {
  HMODULE gdi = LoadLibraryW(L"gdi32.dll");
  if (!gdi) return false;
  const auto open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(gdi, "D3DKMTOpenAdapterFromHdc")));
  const auto wait =
      reinterpret_cast<WaitFn>(reinterpret_cast<void*>(GetProcAddress(gdi, "D3DKMTWaitForVerticalBlankEvent")));
  if (!open || !wait) return false;
  OpenAdapterFromHdc adapter{};
  adapter.hdc = GetDC(nullptr);
  const LONG opened = adapter.hdc ? open(&adapter) : -1;
  if (adapter.hdc) ReleaseDC(nullptr, adapter.hdc);
  if (opened != 0) return false;
  WaitForVblank request{adapter.adapter, 0, adapter.vidpn_source};
  // One wait first: a display that cannot be waited on starts no thread.
  if (wait(&request) != 0) return false;
  std::thread([wait, request, callback] {
    while (wait(&request) == 0) callback();
  }).detach();
  return true;
}
}  // namespace ks::platform
