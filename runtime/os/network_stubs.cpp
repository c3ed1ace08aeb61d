/*
 * Gives fixed answers to calls into nn_ac, nn_olv, nn_boss and nn_act. The handlers keep no state:
 * they return the shared failure code, report success with 0, or name slot 1.
 * register_network_stub_exports ties them to the mangled C++ names the game imports.
 */
#include "os/applet_stubs.h"
#include "os/handler_args.h"
#include "os/internal/guest_words.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
// The one failure result of the services that do not exist here.
constexpr u32 kNotAvailable = 0xC0A00000;

void not_available(GuestContext* c, u8*) { set_return(c, kNotAvailable); }
void ok(GuestContext* c, u8*) { set_return(c, 0); }
void GetSlotNo(GuestContext* c, u8*) { set_return_bool(c, 1); }
void GetParentalControlSlotNoEx(GuestContext* c, u8*) {
  // Writes a single byte. An address of 0 or outside guest memory is skipped, and the call still
  // reports success.
  if (guest_span_ok(c->gpr[3], 1)) *mem::host_ptr(c->gpr[3]) = 1;
  set_return(c, 0);
}
}  // namespace

void register_network_stub_exports() {
  static constexpr Export kAc[] = {
      {"Connect__Q2_2nn2acFv", &not_available},
      {"Initialize__Q2_2nn2acFv", &ok},
  };
  static constexpr Export kOlv[] = {
      {"Initialize__Q2_2nn3olvFPCQ3_2nn3olv15InitializeParam", &not_available},
  };
  static constexpr Export kBoss[] = {
      {"Initialize__Q2_2nn4bossFv", &not_available},
  };
  static constexpr Export kAct[] = {
      {"Initialize__Q2_2nn3actFv", &ok},
      {"GetSlotNo__Q2_2nn3actFv", &GetSlotNo},
      {"GetParentalControlSlotNoEx__Q2_2nn3actFPUcUc", &GetParentalControlSlotNoEx},
  };
  register_exports("nn_ac", kAc);
  register_exports("nn_olv", kOlv);
  register_exports("nn_boss", kBoss);
  register_exports("nn_act", kAct);
}
}  // namespace ks::hle
