/* A mod plug-in for the tests: logs, registers two frame callbacks (the second registers a
   third from inside itself), writes guest memory through the API and returns -1. */
#include "mods/mod_api.h"

#define COUNTER_A 0x10000000u
#define COUNTER_B 0x10000004u
#define COUNTER_INNER 0x10000008u
#define INIT_FLOAT 0x1000000Cu

static const ModApi* g_api;
static int g_inner_registered;

static void bump(uint32_t address) { g_api->write_u32(address, g_api->read_u32(address) + 1); }
static void inner(void* user) {
  (void)user;
  bump(COUNTER_INNER);
}
static void first(void* user) {
  (void)user;
  bump(COUNTER_A);
}
static void second(void* user) {
  (void)user;
  bump(COUNTER_B);
  if (!g_inner_registered) {
    g_inner_registered = 1;
    g_api->add_frame_callback(inner, 0);
  }
}

__attribute__((visibility("default"))) int kestrel_mod_init(const ModApi* api) {
  g_api = api;
  api->log("testplug", "hello from the plug-in");
  api->add_frame_callback(first, 0);
  api->add_frame_callback(second, 0);
  api->write_f32(INIT_FLOAT, 1.0f);
  return -1;
}
