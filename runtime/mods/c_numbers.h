// Number reading as the C library's strto* functions do it, independent of the locale and
// with the target's 32-bit long (a value past the limit clamps to it, as on Windows).
#pragma once
#include <cstddef>
#include <string_view>

#include "base/types.h"

namespace ks::mods {
// Leading blanks, a sign, then digits in base (0: "0x" hexadecimal, leading 0 octal, else
// decimal; 16 also accepts "0x"). consumed: characters read, 0 when there were no digits.
s32 c_strtol(std::string_view text, int base, std::size_t* consumed = nullptr);
u32 c_strtoul(std::string_view text, int base, std::size_t* consumed = nullptr);
s64 c_strtoll(std::string_view text, int base, std::size_t* consumed = nullptr);
u64 c_strtoull(std::string_view text, int base, std::size_t* consumed = nullptr);
// strtod: blanks, sign, decimal or hexadecimal forms, "inf" and "nan"; 0 when nothing reads.
double c_strtod(std::string_view text, std::size_t* consumed = nullptr);
}  // namespace ks::mods
