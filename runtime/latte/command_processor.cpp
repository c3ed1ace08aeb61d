/*
 * Turns a stream of PM4 packets into register writes, draws, guest memory writes and
 * synchronisation. Ring words and host words pass through process_stream, which hands each packet
 * to execute; an indirect buffer opens process_command_buffer, which walks guest memory with its
 * own small stack of nested buffers. A draw in a buffer starts a sequence, and
 * LatteCommands_RunDrawSequence then consumes the draws and register writes that may follow it
 * without ending it. The register file and the state behind cp() are shared by all these paths.
 * Waits and the ring loop call the host hooks so that other periodic work keeps running.
 */
#include "latte/command_processor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bridge/services.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/events.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"
#include "host/lib_support.h"
#include "latte/buffer_cache.h"
#include "latte/draw_flags.h"
#include "latte/draw_sequence_registers.h"
#include "latte/draw_stats.h"
#include "latte/frame_counter.h"
#include "latte/frame_end.h"
#include "latte/gpu_registers.h"
#include "latte/index_conversion.h"
#include "latte/occlusion.h"
#include "latte/readback.h"
#include "latte/render_targets.h"
#include "latte/renderer.h"
#include "latte/surface_copy.h"
#include "latte/texture_view.h"

namespace {
namespace op = LattePM4Opcodes;

// LatteCommandBufferStack holds this many frames in a fixed array, so the limit bounds both
// nesting and stack use. A buffer that calls itself is cut off here instead of recursing.
constexpr u32 kMaxNesting = 4;  // command-buffer frames, the ring's buffer included
constexpr u32 kRingMaxPayload = 127;

struct ProcessorState {
  LatteCommandHooks hooks;
  u32 immediate_indices = 0;  // guest scratch for DRAW_INDEX_IMMD, 64 KiB
  // Two vectors are needed because a ring packet can open a command buffer: its packets overwrite
  // payload while ring_payload still belongs to the packet being executed.
  std::vector<u32> payload;       // host-order copy of one buffer packet's payload
  std::vector<u32> ring_payload;  // the same for ring packets
  // Sum of the costs of ring packets since the hooks last ran from process_stream; it is carried
  // over from one call of that loop to the next.
  u32 cost = 0;
};
ProcessorState& cp() {
  static ProcessorState s;
  return s;
}

u32* regs() { return g_latte_registers.registers.data(); }

// Either hook may be unset. Besides process_stream's cost limit, this is called from the polling
// loops, so the hooks still run while the processor has nothing to execute.
void run_hooks() {
  ProcessorState& s = cp();
  if (s.hooks.vsync_update) s.hooks.vsync_update();
  if (s.hooks.deferred_queue) s.hooks.deferred_queue();
}

// Address 0 is refused separately because packets use it for "no address", whatever is_guest_range
// would answer.
bool guest_range_ok(u32 address, u32 length) { return address != 0 && ks::mem::is_guest_range(address, length); }

// The register file has LATTE_REGISTER_COUNT entries; the offset and count come from the
// game, so the whole range is checked before anything is stored.
bool register_range_ok(u64 first, u32 count, const char* what) {
  // The sum is 64-bit, so an offset near the top of the 32-bit range cannot wrap round to a small
  // register number. A range that ends exactly at LATTE_REGISTER_COUNT passes.
  if (first + count <= LATTE_REGISTER_COUNT) return true;
  lib_bridge::log_formatted(0, "GPU: {} register range 0x{:x}+{} is outside the register file", what, first, count);
  return false;
}

// Word 0 is the offset from base and the other n - 1 words are values for consecutive registers. A
// range that does not fit is dropped whole, so no part of it is stored.
void set_registers(u32 base, const u32* p, u32 n) {
  if (n < 1) return;
  if (!register_range_ok(static_cast<u64>(base) + p[0], n - 1, "set")) return;
  const u32 first = base + p[0];
  std::memcpy(regs() + first, p + 1, 4ull * (n - 1));
  if (!g_latte_registers.shadowing()) return;
  for (u32 i = 0; i + 1 < n; ++i) {
    // With shadowing on, a register that was loaded from guest memory is also written back there,
    // so a later load from the same place gives the current value. Address 0 means the register
    // has no such place.
    const u32 shadow = g_latte_registers.shadowAddress[first + i];
    if (shadow && ks::mem::is_guest_range(shadow, 4)) ks::mem::store_be<u32>(ks::mem::host_ptr(shadow), p[1 + i]);
  }
}

// Word 0 is the guest address and word 1 is not read; pairs of offset and count follow, which is
// why n must be even. The values lie packed in memory without gaps between pairs: for pairs (0x10,
// 2) and (0x40, 1) at address A, registers 0x10 and 0x11 come from A and A + 4, and 0x40 from A +
// 8.
void load_registers(u32 base, const u32* p, u32 n) {
  if (n < 2 || (n & 1)) {
    lib_bridge::log_typed(0, "itLoadReg: Invalid nWords value");
    return;
  }
  u32 address = p[0];
  for (u32 i = 2; i < n; i += 2) {
    const u32 offset = p[i], count = p[i + 1];
    if (!count) continue;
    // This check has to come before the address check: it bounds count, so 4 * count below cannot
    // overflow. A bad pair ends the packet, but registers loaded by earlier pairs keep their new
    // values.
    if (!register_range_ok(static_cast<u64>(base) + offset, count, "load")) return;
    if (!guest_range_ok(address, 4 * count)) {
      lib_bridge::log_formatted(0, "GPU: register load from invalid address 0x{:08x}", address);
      return;
    }
    for (u32 k = 0; k < count; ++k, address += 4) {
      regs()[base + offset + k] = ks::mem::load_be<u32>(ks::mem::host_ptr(address));
      // Recorded even while shadowing is off, so the write-back in the set paths has its target as
      // soon as it is turned on.
      g_latte_registers.shadowAddress[base + offset + k] = address;
    }
  }
}

// All draw packets end here. The renderer sees the change flags in st as they accumulated since
// the previous draw; they are cleared afterwards so that the next draw of the sequence sees only
// its own changes. Without a renderer the draw is still counted and the flags are still cleared.
void execute_draw(u32 count, u32 index_address, u32 index_type, LatteDrawSequenceState& st) {
  const u32* r = regs();
  if (g_renderer) {
    g_renderer->ExecuteDraw(r[0xF3FC], r[0xF3FD], r[0xA2A2], count, index_address, index_type, st);
    g_draw_calls.fetch_add(1, std::memory_order_relaxed);
  }
  ++g_latte_registers.drawCount;
  LatteDrawStats& stats = LatteDrawStats_Current();
  ++stats.drawCalls;
  // A fast draw is one after the first in its sequence, so this count has to be taken before
  // firstDraw is cleared.
  if (!st.firstDraw) ++stats.fastDrawCalls;
  st.firstDraw = 0;
  st.changedVertexBuffers = st.changedVertexUniformBuffers = st.changedPixelUniformBuffers =
      st.changedGeometryUniformBuffers = 0;
  st.vertexConstantsChanged = st.pixelConstantsChanged = 0;
}

void store_draw_tick() {
  g_latte_registers.LatteLastDrawTick = static_cast<u64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void draw_index_2(const u32* p, u32 n, LatteDrawSequenceState& st) {
  if (n < 5) return;
  store_draw_tick();
  // A null index address skips the draw but leaves st untouched: firstDraw and the change flags
  // stay set for the next draw of the sequence. The draw tick has already been updated by then.
  if (p[1] == 0) return;
  execute_draw(p[3], p[1], regs()[0xA29F], st);
}

void draw_index_auto(const u32* p, u32 n, LatteDrawSequenceState& st) {
  if (n < 1) return;
  store_draw_tick();
  // A draw that matches here is logged as compute and dropped, again without consuming firstDraw.
  if ((regs()[0x2300] >> 24) == 0xE4) {
    lib_bridge::log_formatted(0, "Compute {} {:08x} {:08x} (unsupported)", p[0], regs()[0xA220] << 8,
                              regs()[0xA221] << 3);
    return;
  }
  // There is no index buffer: address 0 goes with index type 0xFFFF, and the type register is left
  // alone for later indexed draws.
  execute_draw(p[0], 0, 0xFFFF, st);
}

// Inline indices go to a scratch buffer in guest memory, restored to the game's byte order,
// and are drawn with the draw's own index type.
void draw_index_immd(const u32* p, u32 n, LatteDrawSequenceState& st) {
  // The indices start at word 2, so this also keeps n - 2 below from wrapping.
  if (n < 2) return;
  store_draw_tick();
  const u32 count = p[0];
  const u32 type = regs()[0xA29F];
  // Types 9 and 1 take a whole word per index, types 4 and 0 pack two into one, rounded up: 5
  // indices need 3 words. The sum is done in 64 bits so that a count of 0xFFFFFFFF cannot wrap to
  // 0.
  u32 words;
  if (type == 9 || type == 1)
    words = count;
  else if (type == 4 || type == 0)
    words = static_cast<u32>((static_cast<u64>(count) + 1) / 2);
  else {
    lib_bridge::log_typed(0, "itDrawImmediate - Unsupported index type");
    return;
  }
  // The first test keeps the read inside the packet, the second keeps the write inside the 64 KiB
  // scratch buffer, which holds 16384 words.
  if (words > n - 2 || words > 0x10000 / 4) {
    lib_bridge::log_formatted(0, "GPU: immediate draw of {} indices exceeds its packet", count);
    return;
  }
  ProcessorState& s = cp();
  // Allocated at the first immediate draw and reused by later ones; 0 means not allocated yet.
  if (!s.immediate_indices) s.immediate_indices = lib_bridge::sys_alloc(0x10000, 4);
  u8* dst = ks::mem::host_ptr(s.immediate_indices);
  for (u32 i = 0; i < words; ++i) {
    u32 v = p[2 + i];
    // The first of two packed indices sits in the low half of the host word. 0x00020001 becomes
    // 0x00010002 and is stored as bytes 00 01 00 02, which are the big-endian indices 1 and 2 in
    // drawing order.
    if (type == 4 || type == 0) v = (v >> 16) | (v << 16);
    ks::mem::store_be<u32>(dst + 4 * i, v);
  }
  // Each immediate draw reuses the same address with new contents, so a conversion cached for an
  // earlier one would otherwise be drawn again.
  LatteIndexConv_InvalidateRange(dst, 0x10000);
  execute_draw(count, s.immediate_indices, type, st);
}

void mem_write(const u32* p, u32 n) {
  if (n < 4) return;
  // The low two bits of the address word are not part of the address, so the target is 4-byte
  // aligned, as the 32-bit atomic store needs.
  const u32 address = p[0] & ~3u;
  if (address == 0) {
    lib_bridge::log_typed(0, "GPU: Invalid itMemWrite to null pointer");
    return;
  }
  const u32 control = p[1];
  const u32 length = control == op::MEM_WRITE_32 ? 4 : 8;
  // Other control values write nothing. This test follows the length calculation, which gives 8
  // for them, but comes before any use of it.
  if (control != op::MEM_WRITE_32 && control != op::MEM_WRITE_64 && control != op::MEM_WRITE_64_LE) return;
  if (!ks::mem::is_guest_range(address, length)) {
    lib_bridge::log_formatted(0, "GPU: itMemWrite to invalid address 0x{:08x}", address);
    return;
  }
  u8* dst = ks::mem::host_ptr(address);
  if (control == op::MEM_WRITE_32) {
    // Release order lets a guest thread that sees this value also see the memory writes made
    // before it.
    __atomic_store_n(reinterpret_cast<u32*>(dst), ks::mem::byte_swap(p[2]), __ATOMIC_RELEASE);
    return;
  }
  u64 v;
  // MEM_WRITE_64 stores each word big-endian, p[2] at the lower address: 0x11223344 gives bytes 11
  // 22 33 44. MEM_WRITE_64_LE keeps the host's order and gives 44 33 22 11.
  if (control == op::MEM_WRITE_64)
    v = static_cast<u64>(ks::mem::byte_swap(p[2])) | static_cast<u64>(ks::mem::byte_swap(p[3])) << 32;
  else
    v = static_cast<u64>(p[2]) | static_cast<u64>(p[3]) << 32;
  // The address is only known to be a multiple of 4. An atomic 8-byte store is used where the
  // alignment allows it, otherwise a plain copy.
  if ((address & 7) == 0)
    __atomic_store_n(reinterpret_cast<u64*>(dst), v, __ATOMIC_RELEASE);
  else
    std::memcpy(dst, &v, 8);
}

// All comparisons are unsigned. wait_reg_mem has already dealt with functions 0 and 7, so the
// values that reach this from there are 1 to 6.
bool compare(u32 function, u32 value, u32 reference) {
  switch (function) {
    case 1: return value < reference;
    case 2: return value <= reference;
    case 3: return value == reference;
    case 4: return value != reference;
    case 5: return value >= reference;
    case 6: return value > reference;
    default: return true;
  }
}

void wait_reg_mem(const u32* p, u32 n, bool (*stop)()) {
  if (n < 5) return;
  const u32 function_word = p[0];
  // Without the memory-space bit the packet is ignored, so a wait on a register does not block.
  if (!(function_word & op::WAIT_MEM_SPACE)) return;
  const u32 function = function_word & 7;
  if (function == 0) return;
  // This condition can never become true, so the packet is skipped; waiting for it would hang the
  // processor.
  if (function == 7) {
    lib_bridge::log_typed(0, "Latte: WAIT_MEM_OP_NEVER encountered");
    return;
  }
  const u32 address = p[1] & ~3u;
  // The fence address comes from the game; polling outside committed memory would fault.
  if (!guest_range_ok(address, 4)) {
    lib_bridge::log_formatted(0, "GPU: WAIT_REG_MEM on invalid address 0x{:08x} refused", address);
    return;
  }
  const u32 reference = p[3], mask = p[4];
  // Reads the guest word afresh on each call; acquire order pairs with the writer's release. The
  // mask applies to the value only: with mask 0xFF, 0x1234 is compared as 0x34 against the
  // unmasked reference.
  auto ready = [&] {
    const u32 v = ks::mem::byte_swap(__atomic_load_n(reinterpret_cast<u32*>(ks::mem::host_ptr(address)), __ATOMIC_ACQUIRE));
    return compare(function, v & mask, reference);
  };
  if (ready()) return;
  if (g_renderer) g_renderer->OnCommandProcessorIdle();
  // The hooks run on each pass because the wait may last arbitrarily long. With a null stop, as
  // for LatteCommands_ProcessCommandBuffer, only the condition itself ends the loop.
  while (!ready()) {
    run_hooks();
    if (stop && stop()) return;
    std::this_thread::yield();
  }
}

void mem_semaphore(const u32* p, u32 n, bool (*stop)()) {
  if (n < 2) return;
  const u32 address = p[0];
  // The counter is a 64-bit atomic, so besides being in guest memory it must be 8-byte aligned.
  if (!guest_range_ok(address, 8) || (address & 7)) {
    lib_bridge::log_formatted(0, "GPU: MEM_SEMAPHORE on invalid address 0x{:08x} refused", address);
    return;
  }
  auto* counter = reinterpret_cast<u64*>(ks::mem::host_ptr(address));
  // The action is the top three bits: 6 signals by adding one, 7 waits until the counter is above
  // zero and takes one. Other actions do nothing.
  const u32 action = p[1] >> 29;
  if (action == 6) {
    __atomic_fetch_add(counter, 1, __ATOMIC_ACQ_REL);
  } else if (action == 7) {
    for (u32 spins = 0;; ++spins) {
      u64 v = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
      // Testing v first keeps a zero counter from wrapping to a huge count. The exchange succeeds
      // only if nobody changed the counter since the load; otherwise the loop reads it again.
      if (v && __atomic_compare_exchange_n(counter, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
      if (stop && stop()) return;
      // Short waits spin without giving up the thread; after about 2000 tries it yields on every
      // pass.
      if (spins > 2000) std::this_thread::yield();
    }
  }
}

void event_write_eop(const u32* p, u32 n) {
  if (n < 5) return;
  if (p[0] == op::EOP_EVENT_CONTROL && (p[2] & 0x40000000)) {
    const u32 address = p[1];
    if (guest_range_ok(address, 8) && (address & 7) == 0) {
      // The low half comes first in the packet. The whole value is swapped and stored at once, so
      // a guest thread cannot read halves of two different timestamps.
      const u64 t = static_cast<u64>(p[4]) << 32 | p[3];
      __atomic_store_n(reinterpret_cast<u64*>(ks::mem::host_ptr(address)), ks::mem::byte_swap(t), __ATOMIC_RELEASE);
    } else {
      lib_bridge::log_formatted(0, "GPU: EVENT_WRITE_EOP to invalid address 0x{:08x}", address);
    }
  }
  // Signalled after the store, so a woken waiter finds the new timestamp. It is sent even when the
  // packet asked for no write or its address was refused.
  TCL::SignalTimestampEvent();
}

void surface_sync(const u32* p, u32 n) {
  if (n < 3) return;
  const u32 control = p[0];
  // Both fields count 256-byte units in 24 bits, so the product fits 32 bits: 0x100000 becomes
  // 0x10000000, and the largest value gives 0xFFFFFF00.
  const u32 size = (p[1] & 0xFFFFFF) * 256, base = (p[2] & 0xFFFFFF) * 256;
  if ((control & 0x02003FC0) && g_renderer) g_renderer->NotifySurfaceSync(control, size, base);
  // Base 0 is a whole-memory notice; the buffer cache's per-frame check covers it.
  if ((control & (1u << 23)) && base != 0) {
    LatteGpuBuffers_InvalidateRange(base, size);
    LatteTexCache_NotifyDataChangedAt(base, size);
  }
}

// Words of one surface half of an HLE_COPY_SURFACE packet: address, swizzle, format, pitch,
// height, slice, dim, tile mode, aa.
LatteSurfaceCopyDesc copy_desc(const u32* w) { return {w[0], w[1], w[2], w[4], w[3], w[6], w[7], w[8], w[5]}; }

void hle_copy_surface(const u32* p, u32 n) {
  if (n < 22 || !g_renderer) return;
  // The two surface halves take words 4 to 12 and 13 to 21, hence the minimum of 22 words. Words 2
  // and 3 go into the last argument.
  LatteSurfaceCopy_Execute(copy_desc(p + 4), copy_desc(p + 13), {0, 0, p[2], p[3]});
}

void hle_clear(const u32* p, u32 n) {
  if (n < 23 || !g_renderer) return;
  // The environment is read once, at the first clear that gets this far; changing the variable
  // later has no effect.
  static const bool logScanCopy = std::getenv("KS_LOG_SCANCOPY") != nullptr;
  if (logScanCopy && (p[0] & 1))
    lib_bridge::log_formatted(0, "gpu clear frame {} draws {} buffer {:08X} {}x{}",
                              g_finished_frames.load(std::memory_order_relaxed), ks::gpu::draw_number, p[1], p[4], p[5]);
  // Colour components arrive as signed integers scaled by 255, so 255 gives 1.0. They are not
  // clamped: 510 gives 2.0 and negative values stay negative.
  auto component = [&](u32 i) { return static_cast<float>(static_cast<s32>(p[17 + i])) / 255.0f; };
  float depth;
  // The depth word holds the bits of a float, so it is copied and not converted as the components
  // are.
  std::memcpy(&depth, &p[21], 4);
  LatteTargets_ClearBuffer(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                           p[14], p[15], p[16], component(0), component(1), component(2), component(3), depth,
                           p[22] & 0xFF);
}

// Blocks the GPU thread: readbacks are updated with the force argument set, then all occlusion
// queries are waited for.
void hle_flush_readbacks() {
  if (!g_renderer) return;
  LatteReadback_Update(true);
  LatteOcclusion_WaitForAll();
}

void strmout_buffer_update(const u32* p, u32 n) {
  if (n < 2) return;
  const u32 buffer = (p[0] >> 8) & 3;
  const u32 mode = (p[0] >> 1) & 3;
  // Each buffer's offset register is 4 after the last. Control 0x204 selects buffer 2 and mode 2,
  // so the register is 0xA2BF. Mode 3 saves it to memory, mode 0 resets it, mode 2 restores it;
  // mode 1 is ignored.
  const u32 reg = 0xA2B7 + 4 * buffer;
  if (mode == 3) {
    if (guest_range_ok(p[1], 4)) ks::mem::store_be<u32>(ks::mem::host_ptr(p[1]), regs()[reg]);
  } else if (mode == 0) {
    regs()[reg] = 0;
  } else if (mode == 2 && n >= 4) {
    // Restore of a saved context: the offset comes from the word at the context pointer.
    if (guest_range_ok(p[3], 4)) regs()[reg] = ks::mem::load_be<u32>(ks::mem::host_ptr(p[3]));
  }
}

// The first value goes to the lower address. HLE_WRITE_GPU_TICKS passes the high half first, so
// the guest can read the pair as one big-endian 64-bit number.
void guest_store_pair(u32 address, u32 a, u32 b) {
  if (!guest_range_ok(address, 8)) {
    lib_bridge::log_formatted(0, "GPU: write to invalid address 0x{:08x}", address);
    return;
  }
  ks::mem::store_be<u32>(ks::mem::host_ptr(address), a);
  ks::mem::store_be<u32>(ks::mem::host_ptr(address + 4), b);
}

void process_command_buffer(u32 start, u32 size_words, bool (*stop)());

// A set packet inside a draw sequence, straight from big-endian guest words: each changed
// register acts as its row of the sequence's register list says; true when one ends the sequence.
bool set_in_sequence(u32 base, const u8* be, u32 n, LatteDrawSequenceState& st) {
  if (n < 2) return false;
  const u32 offset = ks::mem::load_be<u32>(be);
  if (!register_range_ok(static_cast<u64>(base) + offset, n - 1, "set")) return false;
  // n is at least 2 and the range has been checked, so first < end and end is at most
  // LATTE_REGISTER_COUNT.
  const u32 first = base + offset, end = first + (n - 1);
  u32* r = regs();
  const u8* values = be + 4;
  // The row pointer only moves forward. This relies on the table being in ascending order and
  // having a last row that reaches the end of the register file, or the search below would run
  // past it.
  const LatteSequenceRegisterRow* row = kLatteSequenceRegisters;
  bool ends = false;
  for (u32 reg = first; reg < end;) {
    while (row->last < reg) ++row;
    const u32 stop = std::min(end, row->last + 1);
    for (; reg < stop; ++reg) {
      const u32 v = ks::mem::load_be<u32>(values + 4 * (reg - first));
      // Rewriting a register with the value it already holds has no effect on the sequence. Games
      // often repeat state between draws, and this is what keeps such draws in one sequence.
      if (r[reg] == v) continue;
      r[reg] = v;
      // A buffer row's slot (7 words each); other rows are too long to have one.
      const auto slot = [&] { return 1u << ((reg - row->first) / 7); };
      switch (row->action) {
        // The loop goes on after this, because the packet will not be executed again: all its
        // values must reach the register file before the sequence ends.
        case LatteSequenceRegister::Ends: ends = true; break;
        case LatteSequenceRegister::DrawArgument: break;
        case LatteSequenceRegister::PixelConstants: st.pixelConstantsChanged = 1; break;
        case LatteSequenceRegister::VertexConstants: st.vertexConstantsChanged = 1; break;
        // The flag is one bit per slot. A change 15 words into the row falls in slot 15 / 7 = 2
        // and sets bit value 4.
        case LatteSequenceRegister::VertexBuffers: st.changedVertexBuffers |= slot(); break;
        case LatteSequenceRegister::VertexUniformBuffers: st.changedVertexUniformBuffers |= slot(); break;
        case LatteSequenceRegister::PixelUniformBuffers: st.changedPixelUniformBuffers |= slot(); break;
        case LatteSequenceRegister::GeometryUniformBuffers: st.changedGeometryUniformBuffers |= slot(); break;
      }
    }
  }
  // Registers whose value did not change are written back too, since their shadow word in memory
  // may differ from the register.
  if (g_latte_registers.shadowing())
    for (u32 reg = first; reg < end; ++reg) {
      const u32 shadow = g_latte_registers.shadowAddress[reg];
      if (shadow && ks::mem::is_guest_range(shadow, 4)) ks::mem::store_be<u32>(ks::mem::host_ptr(shadow), r[reg]);
    }
  return ends;
}

void begin_sequence() {
  if (g_renderer) g_renderer->BeginDrawSequence();
}
// Must follow each begin_sequence exactly once. LatteCommands_RunDrawSequence does this on all its
// exits, so its caller does not do it again.
void end_sequence(LatteDrawSequenceState& st) {
  if (g_renderer) g_renderer->EndDrawSequence();
  st.inSequence = 0;
}

// One packet with its host-order payload; returns its cost. Draws and INDIRECT_BUFFER inside
// command buffers are handled by the buffer loop.
u32 execute(u32 opcode, const u32* p, u32 n, bool ring_level, bool (*stop)()) {
  switch (opcode) {
    case op::SET_PREDICATION: return 2;
    case op::DRAW_INDEX_2:
    case op::DRAW_INDEX_AUTO:
    case op::DRAW_INDEX_IMMD: {
      // A draw outside a command buffer forms a sequence of its own. Nothing is carried over, so
      // firstDraw is set and the renderer gets the full state.
      LatteDrawSequenceState st{};
      st.firstDraw = 1;
      begin_sequence();
      if (opcode == op::DRAW_INDEX_2) {
        lib_bridge::log("[TopLevel] DrawIndex2");
        draw_index_2(p, n, st);
      } else if (opcode == op::DRAW_INDEX_AUTO) {
        lib_bridge::log("[TopLevel] DrawIndexAuto");
        draw_index_auto(p, n, st);
      } else {
        lib_bridge::log("[TopLevel] DrawIndexImm");
        draw_index_immd(p, n, st);
      }
      end_sequence(st);
      return opcode == op::DRAW_INDEX_AUTO ? 2 : 16;
    }
    case op::CONTEXT_CONTROL:
      if (n >= 2) {
        g_latte_registers.contextControl[0] = p[0];
        g_latte_registers.contextControl[1] = p[1];
      }
      return 8;
    case op::INDEX_TYPE:
      if (n >= 1) regs()[0xA29F] = p[0];
      return 1;
    case op::NUM_INSTANCES:
      // An instance count of 0 is stored as 1, so the draw still happens once.
      if (n >= 1) regs()[0xA2A2] = p[0] ? p[0] : 1;
      return 1;
    case op::INDIRECT_BUFFER:
      // Reached from the ring only, because the buffer loop pushes nested buffers on its own
      // stack. This call returns when the buffer and all those nested in it are done, or when a
      // refused start skips it.
      if (n >= 3 && p[2]) process_command_buffer(p[0], p[2], stop);
      return 2;
    case op::STRMOUT_BUFFER_UPDATE: strmout_buffer_update(p, n); return 2;
    case op::MEM_SEMAPHORE:
      // The game may rewrite index data around a synchronisation point, so conversions cached
      // before it are dropped here, as for the other waits and at present.
      LatteIndexConv_InvalidateAll();
      mem_semaphore(p, n, stop);
      return 8;
    case op::WAIT_REG_MEM:
      LatteIndexConv_InvalidateAll();
      wait_reg_mem(p, n, stop);
      // The buffer loop discards the returned cost, so the hooks get their turn here; at ring
      // level the cost of 64 brings them on instead.
      if (!ring_level) run_hooks();
      return 64;
    case op::MEM_WRITE: mem_write(p, n); return 8;
    case op::SURFACE_SYNC: surface_sync(p, n); return 2;
    case op::EVENT_WRITE_EOP:
      if (ring_level) event_write_eop(p, n);
      return 0;
    case op::LOAD_CONFIG_REG: load_registers(op::CONFIG_REG_BASE, p, n); return 16;
    case op::LOAD_CONTEXT_REG: load_registers(op::CONTEXT_REG_BASE, p, n); return 16;
    case op::LOAD_ALU_CONST: load_registers(op::ALU_CONST_BASE, p, n); return 16;
    case op::LOAD_LOOP_CONST: load_registers(op::LOOP_CONST_BASE, p, n); return 16;
    case op::LOAD_RESOURCE: load_registers(op::RESOURCE_BASE, p, n); return 16;
    case op::LOAD_SAMPLER: load_registers(op::SAMPLER_BASE, p, n); return 16;
    case op::SET_CONFIG_REG: set_registers(op::CONFIG_REG_BASE, p, n); return 2;
    case op::SET_CONTEXT_REG:
    case op::SET_CONTEXT_REG_ALT: set_registers(op::CONTEXT_REG_BASE, p, n); return 2;
    case op::SET_ALU_CONST: set_registers(op::ALU_CONST_BASE, p, n); return 2;
    case op::SET_RESOURCE: set_registers(op::RESOURCE_BASE, p, n); return 2;
    case op::SET_SAMPLER: set_registers(op::SAMPLER_BASE, p, n); return 2;
    case op::SET_CTL_CONST: set_registers(op::CTL_CONST_BASE, p, n); return 2;
    case op::HLE_COPY_SURFACE: hle_copy_surface(p, n); return 8;
    case op::HLE_FLUSH_READBACKS: hle_flush_readbacks(); return 0;
    case op::HLE_REQUEST_SWAP: g_latte_registers.LattePendingFlipCount.fetch_add(1); return 32;
    // The cost alone exceeds the limit of 1023, so process_stream runs the hooks straight after
    // this packet.
    case op::HLE_WAIT_COUNTER: LatteIndexConv_InvalidateAll(); return 1024;
    case op::HLE_BOTTOM_TIMESTAMP:
      if (n >= 3) guest_store_pair(p[0], p[1], p[2]);
      GX2::GX2NotifyEvent(GX2::EVENT_TIMESTAMP_BOTTOM);
      return 0;
    case op::HLE_COPY_COLORBUFFER_TO_SCANBUFFER:
      if (n >= 9) LatteTargets_CopyColorBufferToScanBuffer(p[0], p[1], p[2], p[6], p[7], p[3], p[4], p[5], p[8]);
      return 16;
    case op::HLE_CLEAR_COLOR_DEPTH_STENCIL: hle_clear(p, n); return 8;
    case op::HLE_WRITE_GPU_TICKS:
      if (n >= 1) {
        const u64 t = lib_bridge::timer_ticks();
        guest_store_pair(p[0], static_cast<u32>(t >> 32), static_cast<u32>(t));
      }
      return 2;
    case op::HLE_PRESENT:
      LatteIndexConv_InvalidateAll();
      LatteFrame_Finish();
      // Called after LatteFrame_Finish, so the hook sees a completed frame.
      if (cp().hooks.frame_end) cp().hooks.frame_end();
      return 16;
    case op::HLE_SPECIAL_STATE:
      // The index comes from the packet, so it is checked against the block's size before it is
      // added to the base.
      if (n >= 2 && p[0] < LATTE_SPECIAL_STATE_COUNT) regs()[LATTE_SPECIAL_STATE_BASE + p[0]] = p[1];
      return 2;
    case op::HLE_BEGIN_OCCLUSION_QUERY:
      if (n >= 1 && g_renderer) LatteOcclusion_Begin(p[0]);
      return 2;
    case op::HLE_END_OCCLUSION_QUERY:
      if (n >= 1 && g_renderer) LatteOcclusion_End(p[0]);
      return 2;
    default: return 0;
  }
}

void handle_type0(u32 header) {
  // Writes to other registers by type-0 packets have no effect; the values are skipped by the
  // callers.
  if (op::packet_reg(header) == op::REG_TIMESTAMP_EVENT) GX2::GX2NotifyEvent(GX2::EVENT_TIMESTAMP_TOP);
}

// Frames of the buffers being executed: the current one on top, the buffers that called it
// below with their continue positions.
struct LatteCommandBufferStack {
  struct Frame {
    u32 pos, start, end;
  };
  // Being a fixed array, it never moves its frames, so a reference to the current frame stays
  // valid while push_buffer adds another above it.
  Frame frames[kMaxNesting];
  u32 size = 0;
  Frame& top() { return frames[size - 1]; }
};

bool push_buffer(LatteCommandBufferStack& stack, u32 start, u32 size_words) {
  if (!guest_range_ok(start, 4 * size_words) || size_words > 0x40000000) {
    lib_bridge::log_formatted(0, "GPU: command buffer at 0x{:08x} of {} words is outside guest memory", start,
                              size_words);
    return false;
  }
  // A frame counts until next_header removes it, even if its last packet was the call. A refused
  // buffer is simply skipped: the caller's position is already past the packet, so it carries on
  // there.
  if (stack.size >= kMaxNesting) {
    lib_bridge::log_formatted(0, "GPU: command buffers nested deeper than {} skipped", kMaxNesting);
    return false;
  }
  stack.frames[stack.size++] = {start, start, start + 4 * size_words};
  return true;
}

// The packet at the top frame's position, checked against its buffer: 0 when the header is
// not a complete type-3 packet.
u32 packet_words(const LatteCommandBufferStack::Frame& f, u32 header) {
  const u32 count = op::packet_count(header);
  // The words left include the header, hence the minus one; next_header guarantees pos < end, so
  // it cannot wrap. With 5 words left, a count of 4 passes and 5 gives 0.
  return (f.end - f.pos) / 4 - 1 < count ? 0 : count;
}

// The header at the top frame's position, past filler words and finished frames; false once
// every frame is done.
bool next_header(LatteCommandBufferStack& stack, u32& header) {
  while (stack.size) {
    LatteCommandBufferStack::Frame& f = stack.top();
    // Popping a finished buffer resumes its caller, whose position was moved past the call before
    // the push.
    if (f.pos >= f.end) {
      --stack.size;
      continue;
    }
    header = ks::mem::load_be<u32>(ks::mem::host_ptr(f.pos));
    if (op::packet_type(header) != 2) return true;
    f.pos += 4;
  }
  return false;
}

const u32* host_payload(u32 address, u32 count) {
  std::vector<u32>& payload = cp().payload;
  // The vector only grows, so it may hold stale words beyond count. The returned pointer is good
  // until the next call, which overwrites or moves the data.
  if (payload.size() < count) payload.resize(count);
  const u8* src = ks::mem::host_ptr(address);
  for (u32 i = 0; i < count; ++i) payload[i] = ks::mem::load_be<u32>(src + 4 * i);
  return payload.data();
}

// Draws that follow the first one of a sequence, with the register writes that need not
// end it (kLatteSequenceRegisters). Any other packet ends the sequence and stays for the
// buffer loop.
void LatteCommands_RunDrawSequence(LatteCommandBufferStack& stack, LatteDrawSequenceState& st) {
  // A nonzero value here limits the sequence to its first draw; following packets are left to the
  // buffer loop.
  if (regs()[0xA2AC] != 0) return end_sequence(st);
  u32 header;
  while (next_header(stack, header)) {
    LatteCommandBufferStack::Frame& f = stack.top();
    // Leaving without moving pos hands the packet to the buffer loop, which reports bad or
    // truncated ones.
    if (op::packet_type(header) != 3) break;
    const u32 count = packet_words(f, header);
    if (!count) break;
    const u32 payload = f.pos + 4;
    const u8* be = ks::mem::host_ptr(payload);
    const u32 next = payload + 4 * count;
    bool ends = false;
    switch (op::packet_opcode(header)) {
      case op::DRAW_INDEX_2:
        // The position moves before the draw, so when it is skipped the sequence still continues
        // with the next packet.
        f.pos = next;
        draw_index_2(host_payload(payload, count), count, st);
        continue;
      case op::INDEX_TYPE:
        regs()[0xA29F] = ks::mem::load_be<u32>(be);
        break;
      case op::NUM_INSTANCES: {
        const u32 v = ks::mem::load_be<u32>(be);
        regs()[0xA2A2] = v ? v : 1;
        break;
      }
      case op::INDIRECT_BUFFER:
        f.pos = next;
        if (count >= 3) {
          const u32* p = host_payload(payload, count);
          // The sequence continues into the nested buffer and, once that is finished, back in the
          // caller, because next_header works on the shared stack.
          if (p[2]) push_buffer(stack, p[0], p[2]);
        }
        continue;
      case op::SET_CONFIG_REG: ends = set_in_sequence(op::CONFIG_REG_BASE, be, count, st); break;
      case op::SET_CTL_CONST: ends = set_in_sequence(op::CTL_CONST_BASE, be, count, st); break;
      case op::SET_ALU_CONST: ends = set_in_sequence(op::ALU_CONST_BASE, be, count, st); break;
      case op::SET_RESOURCE: ends = set_in_sequence(op::RESOURCE_BASE, be, count, st); break;
      case op::SET_CONTEXT_REG:
      case op::SET_CONTEXT_REG_ALT: ends = set_in_sequence(op::CONTEXT_REG_BASE, be, count, st); break;
      case op::SET_SAMPLER: ends = set_in_sequence(op::SAMPLER_BASE, be, count, st); break;
      // DRAW_INDEX_AUTO lands here as well: it is left in place and starts a new sequence in the
      // buffer loop.
      default: return end_sequence(st);
    }
    // A set packet that ends the sequence is consumed all the same, as its registers are already
    // stored. The next draw then starts a fresh sequence with firstDraw set.
    f.pos = next;
    if (ends) break;
  }
  end_sequence(st);
}

void process_command_buffer(u32 start, u32 size_words, bool (*stop)()) {
  LatteCommandBufferStack stack;
  if (!push_buffer(stack, start, size_words)) return;
  LatteDrawSequenceState st{};
  u32 header;
  while (next_header(stack, header)) {
    LatteCommandBufferStack::Frame& f = stack.top();
    const u32 type = op::packet_type(header);
    if (type == 1) {
      LatteCommands_DumpBadCommandBuffer(f.start, f.end, f.pos);
      f.pos += 4;
      continue;
    }
    const u32 count = op::packet_count(header);
    // A packet that claims more words than its buffer holds ends the buffer here.
    if ((f.end - f.pos) / 4 - 1 < count) {
      lib_bridge::log_formatted(0, "GPU: packet of {} words truncated by the end of its buffer", count);
      LatteCommands_DumpBadCommandBuffer(f.start, f.end, f.pos);
      // Only this buffer is given up, as its remaining words cannot be told apart from packets;
      // its caller continues after the call.
      --stack.size;
      continue;
    }
    if (type == 0) {
      const u32 reg = op::packet_reg(header);
      if (reg == op::REG_TIMESTAMP_EVENT)
        handle_type0(header);
      else if (reg != op::REG_SKIPPED)
        LatteCommands_DumpBadCommandBuffer(f.start, f.end, f.pos);
      // Its payload is register values, never packet headers.
      f.pos += 4 * (1 + count);
      continue;
    }
    const u32 opcode = op::packet_opcode(header);
    const u32* p = host_payload(f.pos + 4, count);
    f.pos += 4 * (1 + count);
    switch (opcode) {
      case op::INDIRECT_BUFFER:
        if (count >= 3 && p[2]) push_buffer(stack, p[0], p[2]);
        break;
      case op::DRAW_INDEX_2:
      case op::DRAW_INDEX_AUTO:
        st = LatteDrawSequenceState{};
        st.inSequence = 1;
        st.firstDraw = 1;
        begin_sequence();
        if (opcode == op::DRAW_INDEX_2)
          draw_index_2(p, count, st);
        else
          draw_index_auto(p, count, st);
        // Returns with the sequence closed and the stack possibly deeper or shallower than before,
        // so f must not be used after it.
        LatteCommands_RunDrawSequence(stack, st);
        break;
      case op::DRAW_INDEX_IMMD: {
        LatteDrawSequenceState one{};
        one.firstDraw = 1;
        begin_sequence();
        draw_index_immd(p, count, one);
        end_sequence(one);
        break;
      }
      // Timestamps are written for ring packets only; inside a buffer the packet is passed over.
      case op::EVENT_WRITE_EOP: break;
      default: execute(opcode, p, count, false, stop); break;
    }
  }
  if (st.inSequence) end_sequence(st);
}

// Ring-level packet loop over any word source; `next` answers false when the stream ends.
template <typename Next>
void process_stream(Next&& next, bool (*stop)()) {
  ProcessorState& s = cp();
  u32 header;
  while (next(header)) {
    const u32 type = op::packet_type(header);
    if (type == 2 || type == 1) continue;
    const u32 count = op::packet_count(header);
    if (type == 0) {
      handle_type0(header);
      // Register values follow; dropped with the header.
      u32 w;
      // The words must be taken from the stream even though they are unused, or they would be read
      // as packet headers.
      for (u32 i = 0; i < count; ++i)
        if (!next(w)) return;
      continue;
    }
    // A ring packet carries at most 127 payload words; a longer one is dropped whole.
    const bool too_long = count > kRingMaxPayload;
    if (too_long) lib_bridge::log_formatted(0, "GPU: ring packet of {} words refused", count);
    s.ring_payload.resize(count);
    // A packet that is too long is still read to its end, so the next header is found in the right
    // place. If the stream ends inside a packet, the part read so far is dropped.
    for (u32 i = 0; i < count; ++i)
      if (!next(s.ring_payload[i])) return;
    if (too_long) continue;
    s.cost += execute(op::packet_opcode(header), s.ring_payload.data(), count, true, stop);
    if (s.cost > 1023) {
      run_hooks();
      s.cost = 0;
    }
  }
}
}  // namespace

void LatteCommands_SetHooks(const LatteCommandHooks& hooks) { cp().hooks = hooks; }
void LatteCommands_SetDeferredQueueHook(void (*hook)()) { cp().hooks.deferred_queue = hook; }
void LatteCommands_SetFrameEndHook(void (*hook)()) { cp().hooks.frame_end = hook; }
void LatteCommands_SetVsyncHook(void (*hook)()) { cp().hooks.vsync_update = hook; }

void LatteCommands_ProcessRing(bool (*stop_requested)()) {
  auto next = [&](u32& out) {
    // An empty ring is retried after a brief pause before the costlier steps of checking for a
    // stop, running hooks and yielding. A stop is noticed here only when the ring is empty, so
    // queued packets are executed first.
    while (!TCL::ReadRingWord(out)) {
      if (g_renderer) g_renderer->OnCommandProcessorIdle();
      for (int i = 0; i < 10; ++i) __builtin_ia32_pause();
      if (TCL::ReadRingWord(out)) return true;
      if (stop_requested()) return false;
      run_hooks();
      std::this_thread::yield();
    }
    return true;
  };
  process_stream(next, stop_requested);
}

void LatteCommands_ProcessCommandBuffer(u32 start, u32 size_words) { process_command_buffer(start, size_words, nullptr); }

// The words are already in host order and are handled as ring packets, so the 127-word limit and
// ring-only packets such as EVENT_WRITE_EOP apply.
void LatteCommands_ProcessHostWords(const u32* words, u32 count) {
  u32 i = 0;
  auto next = [&](u32& out) {
    if (i >= count) return false;
    out = words[i++];
    return true;
  };
  process_stream(next, nullptr);
}

void LatteCommands_DumpBadCommandBuffer(u32 start, u32 end, u32 position) {
  lib_bridge::log_formatted(0, "Detected error in GPU command buffer");
  lib_bridge::log_formatted(0, "Dumping contents and info");
  lib_bridge::log_formatted(0, "Buffer 0x{0:08x} Size 0x{1:08x}", start, end - start);
  lib_bridge::log_formatted(0, "Error at 0x{0:08x}", position);
  // Prints 16 bytes per row and marks the row that contains position. Words past the end of the
  // buffer are not read and show as zero.
  for (u32 a = start; a < end; a += 16) {
    u32 w[4] = {};
    for (u32 i = 0; i < 4; ++i)
      if (a + 4 * i < end) w[i] = ks::mem::load_be<u32>(ks::mem::host_ptr(a + 4 * i));
    if (position >= a && position < a + 16)
      lib_bridge::log_formatted(0, "0x{0:08x}: {1:08x} {2:08x} {3:08x} {4:08x} <<<<<", a, w[0], w[1], w[2], w[3]);
    else
      lib_bridge::log_formatted(0, "0x{0:08x}: {1:08x} {2:08x} {3:08x} {4:08x}", a, w[0], w[1], w[2], w[3]);
  }
}
