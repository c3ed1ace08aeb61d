#include "core/guest_printf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/betype.h"
#include "core/guest_memory.h"

namespace ks::hle {
namespace {
constexpr u32 kMaxText = 4096;       // longest format or string argument read
constexpr size_t kConversionBuffer = 512;
// Widths and precisions above this change nothing visible (one conversion shows at most
// 511 characters and a double has no more digits), but would make snprintf pad for ages.
constexpr s64 kMaxField = 4096;

std::string bad_pointer(u32 address) { return fmt::format("<bad pointer 0x{:08X}>", address); }

// How many bytes from address up to max lie inside one region of the guest window.
std::optional<std::string_view> guest_text(u32 address) { return mem::guest_text(address, kMaxText); }

bool readable(u32 address, u32 length) { return mem::guest_base && mem::is_guest_range(address, length); }

// An argument source. A read from outside the guest window yields 0 and remembers the
// address, so the conversion that asked prints a marker in place of garbage.
class Source {
 public:
  virtual u32 next_u32() = 0;
  virtual f64 next_f64() = 0;
  virtual void align_pair() = 0;
  virtual ~Source() = default;

  std::optional<u32> bad;

 protected:
  u32 load_u32(u32 address) {
    if (!readable(address, 4)) return fail(address), 0;
    return mem::load_be<u32>(mem::host_ptr(address));
  }
  f64 load_f64(u32 address) {
    if (!readable(address, 8)) return fail(address), 0.0;
    return mem::load_be<f64>(mem::host_ptr(address));
  }
  void fail(u32 address) {
    if (!bad) bad = address;
  }
};

class CallSource final : public Source {
 public:
  explicit CallSource(const GuestCallArgs& args) : a_(args) {}

  u32 next_u32() override {
    if (a_.next_gpr <= 10) return a_.ctx->gpr[a_.next_gpr++];
    const u32 v = load_u32(a_.stack_address);
    a_.stack_address += 4;
    return v;
  }
  f64 next_f64() override {
    if (a_.next_fpr <= 8) return a_.ctx->fpr[a_.next_fpr++].ps0;
    a_.stack_address = (a_.stack_address + 7) & ~7u;
    const f64 v = load_f64(a_.stack_address);
    a_.stack_address += 8;
    return v;
  }
  // A 64-bit value sits in r3:r4, r5:r6, r7:r8 or r9:r10, high word first.
  void align_pair() override {
    if (a_.next_gpr <= 10) {
      if (a_.next_gpr % 2 == 0) ++a_.next_gpr;
    } else {
      a_.stack_address = (a_.stack_address + 7) & ~7u;
    }
  }

 private:
  GuestCallArgs a_;
};

// The guest va_list: u8 gpr count, u8 fpr count, u16 reserved, u32 overflow area, u32 save
// area (r3..r10 at +0, f1..f8 at +32). Every step writes back into guest memory.
class VaSource final : public Source {
 public:
  explicit VaSource(u32 va_list) : va_(va_list), valid_(readable(va_list, 12)) {}

  u32 next_u32() override {
    if (!valid_) return fail(va_), 0;
    u8* va = mem::host_ptr(va_);
    const u8 count = va[0];
    if (count <= 7) {
      va[0] = count + 1;
      return load_u32(save_area() + 4 * count);
    }
    const u32 overflow = mem::load_be<u32>(va + 4);
    mem::store_be<u32>(va + 4, overflow + 4);
    return load_u32(overflow);
  }
  f64 next_f64() override {
    if (!valid_) return fail(va_), 0.0;
    u8* va = mem::host_ptr(va_);
    const u8 count = va[1];
    if (count <= 7) {
      va[1] = count + 1;
      return load_f64(save_area() + 32 + 8 * count);
    }
    const u32 overflow = (mem::load_be<u32>(va + 4) + 7) & ~7u;
    mem::store_be<u32>(va + 4, overflow + 8);
    return load_f64(overflow);
  }
  void align_pair() override {
    if (!valid_) return;
    u8* va = mem::host_ptr(va_);
    if (va[0] <= 7) {
      if (va[0] & 1) ++va[0];
    } else {
      mem::store_be<u32>(va + 4, (mem::load_be<u32>(va + 4) + 7) & ~7u);
    }
  }

 private:
  u32 save_area() const { return mem::load_be<u32>(mem::host_ptr(va_ + 8)); }

  u32 va_;
  bool valid_;
};

bool is_one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// A field number as snprintf may safely see it.
std::string clamped(s64 value) {
  return std::to_string(std::clamp<s64>(value, -kMaxField, kMaxField));
}

// The conversion being built: `text` as the guest wrote it (copied out for an unknown
// conversion character), `safe` as handed to snprintf.
struct Conversion {
  std::string text = "%";
  std::string safe = "%";
};

// A '*' or a run of digits after position i.
void read_field(std::string_view f, size_t& i, Source& src, Conversion& c, bool precision) {
  if (i < f.size() && f[i] == '*') {
    ++i;
    const s32 v = static_cast<s32>(src.next_u32());
    c.text += std::to_string(v);
    // A negative precision means "none", but "%.-5d" is no valid host format.
    if (precision && v < 0) {
      c.safe.pop_back();
      return;
    }
    c.safe += clamped(v);
    return;
  }
  const size_t begin = i;
  s64 value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    value = std::min<s64>(value * 10 + (f[i] - '0'), kMaxField + 1);
    ++i;
  }
  if (i == begin) return;
  c.text += f.substr(begin, i - begin);
  c.safe += value > kMaxField ? clamped(value) : std::string(f.substr(begin, i - begin));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T>
void append_converted(std::string& out, const std::string& spec, T value) {
  char buffer[kConversionBuffer];
  if (std::snprintf(buffer, sizeof buffer, spec.c_str(), value) < 0) return;
  out += buffer;
}
#pragma GCC diagnostic pop

std::string format(u32 format_address, Source& src) {
  if (format_address == 0) return {};
  const std::optional<std::string_view> text = guest_text(format_address);
  if (!text) return bad_pointer(format_address);
  const std::string_view f = *text;

  std::string out;
  size_t i = 0;
  while (i < f.size()) {
    const char ch = f[i++];
    if (ch != '%') {
      out += ch;
      continue;
    }
    src.bad.reset();
    Conversion c;
    while (i < f.size() && is_one_of(f[i], " #+-0")) {
      c.text += f[i];
      c.safe += f[i];
      ++i;
    }
    read_field(f, i, src, c, false);
    if (i < f.size() && f[i] == '.') {
      ++i;
      c.text += '.';
      c.safe += '.';
      read_field(f, i, src, c, true);
    }
    bool short_mark = false;
    int long_count = 0;
    while (i < f.size() && is_one_of(f[i], "hlLqjzt")) {
      if (f[i] == 'h') short_mark = true;
      if (is_one_of(f[i], "lLqj")) ++long_count;
      ++i;
    }
    if (i >= f.size()) break;  // the format ended inside a conversion
    const char conv = f[i++];

    std::string piece;
    switch (conv) {
      case '%':
        out += '%';
        continue;
      case 'd':
      case 'i':
        if (long_count >= 2) {
          src.align_pair();
          const u64 high = src.next_u32();
          const u64 low = src.next_u32();
          append_converted(piece, c.safe + "lld", static_cast<long long>(high << 32 | low));
        } else {
          const u32 v = src.next_u32();
          const int value = short_mark ? static_cast<s16>(v & 0xFFFF) : static_cast<s32>(v);
          append_converted(piece, c.safe + "d", value);
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (long_count >= 2) {
          src.align_pair();
          const u64 high = src.next_u32();
          const u64 low = src.next_u32();
          append_converted(piece, c.safe + "ll" + conv, static_cast<unsigned long long>(high << 32 | low));
        } else {
          append_converted(piece, c.safe + conv, static_cast<unsigned>(src.next_u32()));
        }
        break;
      case 'c':
        append_converted(piece, c.safe + "c", static_cast<int>(src.next_u32()));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        append_converted(piece, c.safe + conv, src.next_f64());
        break;
      case 's': {
        const u32 address = src.next_u32();
        if (src.bad) break;
        if (address == 0) {
          append_converted(piece, c.safe + "s", "");
          break;
        }
        const std::optional<std::string_view> s = guest_text(address);
        if (!s) {
          src.bad = address;
          break;
        }
        append_converted(piece, c.safe + "s", std::string(*s).c_str());
        break;
      }
      case 'p':
        append_converted(piece, std::string("0x%08X"), static_cast<unsigned>(src.next_u32()));
        break;
      case 'n':
        src.next_u32();  // read and dropped: nothing is written into guest memory
        break;
      default:
        out += c.text;
        out += conv;
        continue;
    }
    out += src.bad ? bad_pointer(*src.bad) : piece;
  }
  return out;
}
}  // namespace

std::string format_guest_printf(u32 format_address, const GuestCallArgs& args) {
  CallSource src(args);
  return format(format_address, src);
}

std::string format_guest_vprintf(u32 format_address, u32 va_list) {
  VaSource src(va_list);
  return format(format_address, src);
}
}  // namespace ks::hle
