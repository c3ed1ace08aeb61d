// Big-endian values as they lie in guest memory. A betype<T> has the size and alignment of T,
// so guest records can be declared with it field for field; every read swaps the bytes into
// host order and every write swaps them back. Floating-point values swap as bit patterns.
#pragma once
#include <bit>
#include <cstring>
#include <type_traits>

#include "base/types.h"

namespace ks::mem {
template <typename T>
constexpr T byte_swap(T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    return v;
  } else {
    using Bits = std::conditional_t<sizeof(T) == 2, u16, std::conditional_t<sizeof(T) == 4, u32, u64>>;
    static_assert(sizeof(T) == sizeof(Bits), "betype holds 1, 2, 4 or 8 byte values");
    Bits b = std::bit_cast<Bits>(v);
    if constexpr (sizeof(T) == 2) b = __builtin_bswap16(b);
    if constexpr (sizeof(T) == 4) b = __builtin_bswap32(b);
    if constexpr (sizeof(T) == 8) b = __builtin_bswap64(b);
    return std::bit_cast<T>(b);
  }
}

// Reads and writes a big-endian value at any host address, aligned or not.
template <typename T>
inline T load_be(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return byte_swap(v);
}
template <typename T>
inline void store_be(void* p, T v) {
  v = byte_swap(v);
  std::memcpy(p, &v, sizeof v);
}
}  // namespace ks::mem

template <typename T>
class betype {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;

  betype() = default;
  betype(T v) : raw_(ks::mem::byte_swap(v)) {}
  betype& operator=(T v) {
    raw_ = ks::mem::byte_swap(v);
    return *this;
  }

  T value() const { return ks::mem::byte_swap(raw_); }
  operator T() const { return value(); }
  // The value exactly as it lies in guest memory.
  T raw() const { return raw_; }
  void set_raw(T r) { raw_ = r; }

  template <typename U>
  betype& operator+=(U v) { return *this = static_cast<T>(value() + v); }
  template <typename U>
  betype& operator-=(U v) { return *this = static_cast<T>(value() - v); }
  template <typename U>
  betype& operator|=(U v) { return *this = static_cast<T>(value() | v); }
  template <typename U>
  betype& operator&=(U v) { return *this = static_cast<T>(value() & v); }
  template <typename U>
  betype& operator^=(U v) { return *this = static_cast<T>(value() ^ v); }
  betype& operator++() { return *this = static_cast<T>(value() + 1); }
  betype& operator--() { return *this = static_cast<T>(value() - 1); }
  T operator++(int) {
    T old = value();
    *this = static_cast<T>(old + 1);
    return old;
  }
  T operator--(int) {
    T old = value();
    *this = static_cast<T>(old - 1);
    return old;
  }

 private:
  T raw_;
};

static_assert(sizeof(betype<u64>) == 8 && alignof(betype<u64>) == alignof(u64));
static_assert(sizeof(betype<u16>) == 2 && alignof(betype<u16>) == 2);
