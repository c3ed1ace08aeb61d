/*
 * Holds one process-wide hook record, built empty on first use.
 */
#include "latte/draw_hooks.h"

LatteDrawHooks& LatteDraw_Hooks() {
  static LatteDrawHooks hooks;
  return hooks;
}
