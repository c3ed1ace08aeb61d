// Fixed-width integer names used across the runtime.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ks {
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using f32 = float;
using f64 = double;
}  // namespace ks

using ks::f32;
using ks::f64;
using ks::s16;
using ks::s32;
using ks::s64;
using ks::s8;
using ks::u16;
using ks::u32;
using ks::u64;
using ks::u8;
