/*
 * Holds the one hook record, built on first call with null entries.
 */
#include "latte/overlay_hooks.h"

LatteOverlayHooks& LatteOverlay_Hooks() {
  static LatteOverlayHooks hooks;
  return hooks;
}
