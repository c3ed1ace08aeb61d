/*
 * Answers the error viewer's calls without keeping any state. Queries return zero or false, while
 * creating the viewer and asking for an error only write to the log. The state query returns 0
 * even after an error was requested, so the game sees no dialog open or close.
 */
#include "core/log.h"
#include "os/applet_stubs.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
// These exports return nothing on the console: r3 keeps the caller's first argument.
void nothing(GuestContext*, u8*) {}
// For queries with a numeric result; unlike nothing, it overwrites r3.
void zero(GuestContext* c, u8*) { set_return(c, 0); }
void no(GuestContext* c, u8*) { set_return_bool(c, 0); }

void ErrEulaCreate(GuestContext*, u8*) { log::info_tagged("hle", "ErrEulaCreate"); }
void ErrEulaAppearError(GuestContext*, u8*) { erreula_appear_error(); }
}  // namespace

// Returns at once and waits for no user input.
void erreula_appear_error() { log::warn("game asked to show a system error dialog (erreula)"); }

void register_erreula_exports() {
  // The names are mangled C++ symbols with the parameter types encoded in them, so each must be
  // kept character for character to be found by the game's import.
  static constexpr Export kExports[] = {
      {"ErrEulaCreate__3RplFPUcQ3_2nn7erreula10RegionTypeQ3_2nn7erreula8LangTypeP8FSClient", &ErrEulaCreate},
      {"ErrEulaDestroy__3RplFv", &nothing},
      {"ErrEulaCalc__3RplFRCQ3_2nn7erreula14ControllerInfo", &nothing},
      {"ErrEulaDrawTV__3RplFv", &nothing},
      {"ErrEulaDrawDRC__3RplFv", &nothing},
      {"ErrEulaAppearError__3RplFRCQ3_2nn7erreula9AppearArg", &ErrEulaAppearError},
      {"ErrEulaDisappearError__3RplFv", &nothing},
      {"ErrEulaGetStateErrorViewer__3RplFv", &zero},
      {"ErrEulaIsDecideSelectButtonError__3RplFv", &no},
      {"ErrEulaIsDecideSelectLeftButtonError__3RplFv", &no},
      {"ErrEulaIsDecideSelectRightButtonError__3RplFv", &no},
      {"ErrEulaSetControllerRemo__3RplFQ3_2nn7erreula14ControllerType", &nothing},
      {"ErrEulaAppearHomeNixSign__3RplFRCQ3_2nn7erreula14HomeNixSignArg", &nothing},
      {"ErrEulaIsAppearHomeNixSign__3RplFv", &no},
      {"ErrEulaDisappearHomeNixSign__3RplFv", &nothing},
      {"ErrEulaChangeLang__3RplFQ3_2nn7erreula8LangType", &nothing},
      {"ErrEulaIsSelectCursorActive__3RplFv", &no},
      {"ErrEulaGetResultType__3RplFv", &zero},
      {"ErrEulaGetResultCode__3RplFv", &zero},
      {"ErrEulaGetSelectButtonNumError__3RplFv", &zero},
  };
  register_exports("erreula", kExports);
}
}  // namespace ks::hle
