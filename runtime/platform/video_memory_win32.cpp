/*
 * Finds the DXGI adapter with the wanted LUID and reads its memory figures.
 * open_video_memory_adapter walks the adapters and hands one IDXGIAdapter3 reference to a
 * DxgiAdapter. Without a match, or with a null LUID, the object holds a null adapter and its
 * queries fail.
 */
#include <windows.h>
// DXGI after windows.h
#include <dxgi1_4.h>

#include <cstring>
#include <stdexcept>

#include "platform/video_memory.h"

namespace ks::platform {
namespace {
class DxgiAdapter final : public VideoMemoryAdapter {
 public:
  // Takes over the caller's reference without adding one; the destructor releases it.
  explicit DxgiAdapter(IDXGIAdapter3* adapter) : adapter_(adapter) {}
  ~DxgiAdapter() override {
    if (adapter_) adapter_->Release();
  }
  bool has_adapter() const override { return adapter_ != nullptr; }
  bool query(u64& usage, u64& budget) const override {
    // Zeroed first, so a failed query leaves no stale figures.
    usage = budget = 0;
    if (!adapter_) return false;
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    if (FAILED(adapter_->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info))) return false;
    usage = info.CurrentUsage;
    budget = info.Budget;
    return true;
  }

 private:
  IDXGIAdapter3* adapter_;
};
}  // namespace

std::unique_ptr<VideoMemoryAdapter> open_video_memory_adapter(const u8* luid) {
  IDXGIFactory4* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory4, reinterpret_cast<void**>(&factory))) || !factory)
    throw std::runtime_error("the DXGI adapter service cannot be reached");
  IDXGIAdapter3* found = nullptr;
  LUID want{};
  if (luid) std::memcpy(&want, luid, sizeof want);
  IDXGIAdapter1* adapter = nullptr;
  for (UINT i = 0; luid && !found && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    // QueryInterface adds a reference of its own, so `found` outlives the Release below; if it
    // fails, `found` stays null and the walk goes on.
    if (SUCCEEDED(adapter->GetDesc1(&desc)) && desc.AdapterLuid.LowPart == want.LowPart &&
        desc.AdapterLuid.HighPart == want.HighPart)
      adapter->QueryInterface(IID_IDXGIAdapter3, reinterpret_cast<void**>(&found));
    adapter->Release();
  }
  factory->Release();
  return std::make_unique<DxgiAdapter>(found);
}
}  // namespace ks::platform
