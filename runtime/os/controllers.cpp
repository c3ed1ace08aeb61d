/*
 * Answers the game's controller calls from a snapshot of the host input. The WPADProbe and
 * KPADReadEx handlers unpack guest registers and hand over to wpad_probe and kpad_read_ex, which
 * write their results to guest memory. KPAD reads share one state under a mutex, the time and
 * buttons of the last delivered sample; it limits the sample rate and yields the press and release
 * edges.
 */
#include "os/controllers.h"

#include <cstring>
#include <mutex>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "os/handler_args.h"
#include "os/host_input.h"
#include "os/internal/guest_words.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
// Changed only when a sample is delivered. A button pressed around a refused read and still held
// at the next delivered one is therefore still reported as newly pressed.
struct KpadState {
  std::mutex kpad_mutex;  // taken only after the input mutex is released
  u64 last_sample_ns = 0;
  u32 last_buttons = 0;
};
KpadState g_kpad;

constexpr u8 kProController = 31;
constexpr u32 kNoDevice = 253;
constexpr s32 kKpadNoSample = -1, kKpadNoController = -2;
constexpr u64 kSamplePeriodNs = 1'000'000;

// p must have room for kKpadStatusSize bytes. The three button words are held, newly pressed and
// newly released: previous 3 and current 6 give 6, 4 and 1.
void fill_status(u8* p, const input::InputSnapshot& s, u32 previous) {
  std::memset(p, 0, kKpadStatusSize);
  p[92] = kProController;
  p[95] = 22;
  mem::store_be<u32>(p + 96, s.buttons);
  mem::store_be<u32>(p + 100, s.buttons & ~previous);
  mem::store_be<u32>(p + 104, previous & ~s.buttons);
  mem::store_be<f32>(p + 108, s.left_x);
  mem::store_be<f32>(p + 112, s.left_y);
  mem::store_be<f32>(p + 116, s.right_x);
  mem::store_be<f32>(p + 120, s.right_y);
  mem::store_be<u32>(p + 128, 1);
}

// Returns 0 and sets the error word without touching the sample buffer, so its old contents stay
// there.
void VPADRead(GuestContext* c, u8*) {
  store_guest_u32(c->gpr[6], static_cast<u32>(-2));
  set_return(c, 0);
}
void VPADControlMotor(GuestContext*, u8*) {}
void VPADStopMotor(GuestContext*, u8*) {}
void VPADBASEGetHeadphoneStatus(GuestContext* c, u8*) { set_return(c, 0); }

void WPADProbe(GuestContext* c, u8*) { set_return(c, static_cast<u32>(wpad_probe(c->gpr[3], c->gpr[4]))); }
void WPADGetBatteryLevel(GuestContext* c, u8*) { set_return(c, 4); }
void WPADControlMotor(GuestContext* c, u8*) {
  // Requests for other channels are ignored; on channel 0 any command but 1 switches the rumble
  // off.
  if (c->gpr[3] == 0) host_set_rumble(c->gpr[4] == 1);
}
void KPADInitEx(GuestContext*, u8*) {}
void KPADGetMplsWorkSize(GuestContext* c, u8*) { set_return(c, 24544); }
void KPADSetMplsWorkarea(GuestContext*, u8*) {}
void KPADReadEx(GuestContext* c, u8*) {
  set_return(c, kpad_read_ex(c->gpr[3], c->gpr[4], c->gpr[5], c->gpr[6]));
}
}  // namespace

s32 wpad_probe(u32 channel, u32 type_out) {
  const bool connected = channel == 0 && host_snapshot().connected != 0;
  store_guest_u32(type_out, connected ? kProController : kNoDevice);
  return connected ? 0 : -1;
}

u32 kpad_read_ex(u32 channel, u32 status_out, u32 count, u32 error_out) {
  const input::InputSnapshot s = host_snapshot();
  if (channel != 0 || !s.connected) {
    store_guest_u32(error_out, static_cast<u32>(kKpadNoController));
    return 0;
  }
  std::lock_guard lock(g_kpad.kpad_mutex);
  const u64 now = os::host_ns();
  // After a sample at 5,000,000 ns, a read at 5,400,000 gets -1 and one at 6,000,000 gets new
  // data. Even a large count yields one sample.
  if (count == 0 || now - g_kpad.last_sample_ns < kSamplePeriodNs ||
      !guest_span_ok(status_out, kKpadStatusSize)) {
    store_guest_u32(error_out, static_cast<u32>(kKpadNoSample));
    return 0;
  }
  g_kpad.last_sample_ns = now;
  fill_status(mem::host_ptr(status_out), s, g_kpad.last_buttons);
  g_kpad.last_buttons = s.buttons;
  store_guest_u32(error_out, 0);
  return 1;
}

void register_controller_exports() {
  static constexpr Export kVpad[] = {
      {"VPADRead", &VPADRead},
      {"VPADControlMotor", &VPADControlMotor},
      {"VPADStopMotor", &VPADStopMotor},
  };
  static constexpr Export kVpadBase[] = {
      {"VPADBASEGetHeadphoneStatus", &VPADBASEGetHeadphoneStatus},
  };
  static constexpr Export kPadscore[] = {
      {"WPADProbe", &WPADProbe},
      {"WPADGetBatteryLevel", &WPADGetBatteryLevel},
      {"WPADControlMotor", &WPADControlMotor},
      {"KPADInitEx", &KPADInitEx},
      {"KPADGetMplsWorkSize", &KPADGetMplsWorkSize},
      {"KPADSetMplsWorkarea", &KPADSetMplsWorkarea},
      {"KPADReadEx", &KPADReadEx},
  };
  register_exports("vpad", kVpad);
  register_exports("vpadbase", kVpadBase);
  register_exports("padscore", kPadscore);
}
}  // namespace ks::hle
