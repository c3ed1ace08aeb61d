/* The table a mod's plug-in receives in kestrel_mod_init: fifteen 8-byte slots, plain C
   with the platform's standard calling convention. Guest addresses are 32-bit; values are
   read and written in the game's (big-endian) byte order; invalid addresses read 0 and
   drop writes. A plug-in exports: int kestrel_mod_init(const ModApi* api). */
#ifndef KS_MODS_MOD_API_H
#define KS_MODS_MOD_API_H
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModApi {
  int64_t version; /* 1 */
  void (*log)(const char* mod, const char* text);
  bool (*is_valid)(uint32_t address, uint32_t length);
  uint8_t (*read_u8)(uint32_t address);
  uint16_t (*read_u16)(uint32_t address);
  uint32_t (*read_u32)(uint32_t address);
  float (*read_f32)(uint32_t address);
  void (*write_u8)(uint32_t address, uint8_t value);
  void (*write_u16)(uint32_t address, uint16_t value);
  void (*write_u32)(uint32_t address, uint32_t value);
  void (*write_f32)(uint32_t address, float value);
  uint8_t* (*host_pointer)(uint32_t address);
  void (*add_frame_callback)(void (*fn)(void* user), void* user);
  uint32_t (*frame_count)(void);
  uint32_t (*tick_count)(void);
} ModApi;

typedef int (*KestrelModInit)(const ModApi* api);

#ifdef __cplusplus
}
#endif
#endif
