// Long-lived guest objects declared as host statics: a SysAllocator<T, count, alignment>
// registers itself during static initialisation and receives zero-filled system-area memory,
// plus its initial contents, when the console library modules start. Until then its guest
// address is 0 and it must not be used; afterwards it stays valid for the whole run.
#pragma once
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "base/types.h"
#include "core/guest_memory.h"

class SysAllocatorBase {
 public:
  SysAllocatorBase();
  virtual ~SysAllocatorBase() = default;
  // Allocates the objects unless they already have a guest address.
  virtual void Initialize() = 0;

  // Every instance, in construction order.
  static std::vector<SysAllocatorBase*>& GetList();
  static void InitializeAll();

  SysAllocatorBase(const SysAllocatorBase&) = delete;
  SysAllocatorBase& operator=(const SysAllocatorBase&) = delete;

 protected:
  // A zero-filled block of the system area (lib_bridge::sys_alloc).
  static u32 Allocate(u32 size, u32 alignment);
};

template <typename T, size_t count = 1, size_t alignment = 8>
class SysAllocator : public SysAllocatorBase {
  static_assert(std::is_trivially_copyable_v<T>, "guest objects are plain bytes");
  static_assert(count > 0 && sizeof(T) * count <= 0xFFFFFFFFull);

 public:
  // Zero initial contents.
  SysAllocator() = default;
  explicit SysAllocator(const T& initial) : initial_(1, initial) {}
  SysAllocator(std::initializer_list<T> initial) : initial_(initial) {}

  void Initialize() override {
    if (address_.address() != 0) return;
    const u32 a = Allocate(static_cast<u32>(sizeof(T) * count), static_cast<u32>(alignment));
    // Copied through bytes: T is a guest layout and may have no default constructor.
    if (!initial_.empty())
      std::memcpy(ks::mem::host_ptr(a), initial_.data(), sizeof(T) * std::min(initial_.size(), count));
    address_ = MEMPTR<T>(a);
  }

  T* GetPtr() const { return address_.get(); }
  u32 GetMPTR() const { return address_.address(); }
  operator T*() const { return GetPtr(); }
  T* operator->() const { return GetPtr(); }
  T& operator[](size_t i) const { return GetPtr()[i]; }
  static constexpr size_t GetCount() { return count; }

 private:
  MEMPTR<T> address_{nullptr};
  std::vector<T> initial_;
};
