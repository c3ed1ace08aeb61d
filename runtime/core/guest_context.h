// The PowerPC register file of one guest thread. The separately built game module is
// compiled against this exact layout (every recompiled function and every library handler
// takes a GuestContext* and the guest memory base), so the offsets below are fixed; 0x300 is
// also the revision word of the module interface. Values are in host byte order.
#pragma once
#include <atomic>
#include <cstddef>

#include "base/types.h"

namespace ks::os {
struct Thread;
}

struct GuestContext {
  struct Fpr {
    f64 ps0;  // the scalar value and paired-single slot 0
    f64 ps1;
  };

  u32 gpr[32];
  u32 lr;
  u32 ctr;
  u8 cr[32];  // one byte (0 or 1) per bit: 4n+0 LT, 4n+1 GT, 4n+2 EQ, 4n+3 SO of crn
  u8 xer_so;
  u8 xer_ov;
  u8 xer_ca;
  u8 xer_byte_count;  // bits 0 to 6
  u32 fpscr;
  u32 gqr[8];
  u32 reserve_address;
  u32 reserve_value;
  u8 reserve_valid;
  u8 pad0[7];
  Fpr fpr[32];
  // Set by other host threads, cleared by the running thread: touch it only through
  // reschedule_word() so every access is atomic.
  u32 reschedule_request;
  u32 core_index;
  ks::os::Thread* owner;
  u8 reserved[16];

  std::atomic_ref<u32> reschedule_word() { return std::atomic_ref<u32>(reschedule_request); }
};

inline constexpr u32 kGuestContextRevision = 0x300;

static_assert(sizeof(GuestContext) == 0x300);
static_assert(offsetof(GuestContext, gpr) == 0x000);
static_assert(offsetof(GuestContext, lr) == 0x080);
static_assert(offsetof(GuestContext, ctr) == 0x084);
static_assert(offsetof(GuestContext, cr) == 0x088);
static_assert(offsetof(GuestContext, xer_so) == 0x0A8);
static_assert(offsetof(GuestContext, xer_ov) == 0x0A9);
static_assert(offsetof(GuestContext, xer_ca) == 0x0AA);
static_assert(offsetof(GuestContext, xer_byte_count) == 0x0AB);
static_assert(offsetof(GuestContext, fpscr) == 0x0AC);
static_assert(offsetof(GuestContext, gqr) == 0x0B0);
static_assert(offsetof(GuestContext, reserve_address) == 0x0D0);
static_assert(offsetof(GuestContext, reserve_value) == 0x0D4);
static_assert(offsetof(GuestContext, reserve_valid) == 0x0D8);
static_assert(offsetof(GuestContext, fpr) == 0x0E0);
static_assert(sizeof(GuestContext::Fpr) == 16);
static_assert(offsetof(GuestContext, reschedule_request) == 0x2E0);
static_assert(offsetof(GuestContext, core_index) == 0x2E4);
static_assert(offsetof(GuestContext, owner) == 0x2E8);
static_assert(offsetof(GuestContext, reserved) == 0x2F0);
static_assert(std::atomic_ref<u32>::required_alignment <= alignof(u32));
