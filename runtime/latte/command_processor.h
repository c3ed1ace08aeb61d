// The PM4 command processor: reads the TCL ring, follows INDIRECT_BUFFER packets into guest
// memory and executes the stream into the register file, guest memory, waits and events.
// Every packet comes from the game, so each is checked against its buffer, the register file
// and committed guest memory before it is executed; a bad packet is logged and skipped.
#pragma once
#include "base/types.h"

// Work the processor gives a chance to run while it waits and every 1024 cost units.
struct LatteCommandHooks {
  void (*vsync_update)() = nullptr;
  void (*deferred_queue)() = nullptr;
  // Once per finished frame (the end-of-frame packet), after the frame count has advanced.
  void (*frame_end)() = nullptr;
};
void LatteCommands_SetHooks(const LatteCommandHooks& hooks);
void LatteCommands_SetDeferredQueueHook(void (*hook)());
void LatteCommands_SetFrameEndHook(void (*hook)());
void LatteCommands_SetVsyncHook(void (*hook)());

// The GPU thread's loop; returns only once stop_requested answers true.
void LatteCommands_ProcessRing(bool (*stop_requested)());
// Runs one command buffer of size_words big-endian words at a guest address.
void LatteCommands_ProcessCommandBuffer(u32 start, u32 size_words);
// Runs host-order words as the ring would deliver them.
void LatteCommands_ProcessHostWords(const u32* words, u32 count);
void LatteCommands_DumpBadCommandBuffer(u32 start, u32 end, u32 position);
