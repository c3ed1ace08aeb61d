/*
 * Connects the guest exports of snd_core and sndcore2 to the AX functions and holds the library's
 * initialisation state. A handler takes its arguments from the guest registers, checks pointers
 * against the record tables or guest memory, calls the AX function and returns to the guest
 * through ret or done. The module classes register these handlers and reset the state on entry.
 * AX_Init, AX_Quit and AX_ResetState change the shared state under the frame guard, so they never
 * run in the middle of a frame.
 */
#include "audio/module.h"

#include <cstring>

#include "audio/ax.h"
#include "audio/multi_voice.h"
#include "audio/voice_params.h"
#include "bridge/cos_module.h"
#include "bridge/trampolines.h"
#include "core/guest_memory.h"
#include "gx2/arguments.h"
#include "host/lib_support.h"

namespace snd_core {
namespace {
// One state for both libraries: whichever initialises first sets it, and the other's init calls
// then do nothing until AX_Quit or a reset.
AXInitState g_init;

// Library 1 is snd_core, 2 sndcore2; each has handlers of its own.
template <int L>
constexpr const char* kLibrary = L == 1 ? "snd_core" : "sndcore2";

using lib_bridge::read_arg_u32;

// Every handler must finish through exactly one call of ret or done, which sends the guest back to
// its caller. An early exit is therefore written as return ret(...).
void ret(BridgeCpuState* s, u32 v) {
  lib_bridge::set_return(s, v);
  lib_bridge::return_to_lr(s);
}
void done(BridgeCpuState* s) { lib_bridge::return_to_lr(s); }

// An out-pointer that is null or not writable guest memory stores nothing.
void store_out(u32 address, u32 value) {
  // All 4 bytes must be readable, so a word that crosses a region's end is dropped whole and not
  // stored in part.
  if (address && ks::mem::readable_length(address, 4) == 4) ks::mem::store_be<u32>(ks::mem::host_ptr(address), value);
}
// A guest record copied out; unreadable bytes read as 0.
template <size_t N>
struct Record {
  u8 bytes[N] = {};
  // Tells a null pointer from a given one and nothing more: it is true for any non-null address,
  // even when all the bytes read as 0.
  bool present = false;
};
// Copies the record in one piece when it lies in one readable stretch. Otherwise it goes byte by
// byte, so a record that runs off a region's end keeps its readable part and gets zeros for the
// rest.
template <size_t N>
Record<N> read_record(u32 address) {
  Record<N> r;
  if (!address) return r;
  r.present = true;
  GuestReader rd;
  if (const u8* p = rd.span(address, N)) {
    std::memcpy(r.bytes, p, N);
  } else {
    for (size_t i = 0; i < N; ++i) r.bytes[i] = rd.byte(u32(address + i));
  }
  return r;
}

// A voice argument: null stays null; a pointer that is none of the records is refused.
AXVPB* voice_arg(BridgeCpuState* s, int& n, bool& valid) {
  // read_arg_u32 moves n on to the next argument, so handlers must read their arguments in the
  // guest's order, each in turn.
  const u32 a = read_arg_u32(s, n);
  if (!a) {
    // Null and refused pointers both come back as nullptr with valid false. A handler that treats
    // them differently also looks at r3.
    valid = false;
    return nullptr;
  }
  AXVPB* v = ks::mem::guest_ptr<AXVPB>(a);
  valid = voice_slot(v) >= 0;
  return valid ? v : nullptr;
}
// For handlers that treat a null voice and a refused one alike.
AXVPB* voice_arg(BridgeCpuState* s, int& n) {
  bool valid;
  return voice_arg(s, n, valid);
}
u32 guest_of(const void* p) { return p ? ks::mem::guest_address_of(p) : 0; }
// Counts float arguments from 0, so k = 0 reads f1. They have a numbering of their own and do not
// move n.
f32 float_arg(BridgeCpuState* s, int k) { return f32(s->fpr[k + 1].ps0); }

// Accepts only the exact start of a multi-voice record; null and anything else is logged and
// refused.
AXVPBMULTI* multi_arg(BridgeCpuState* s, int& n) {
  const u32 a = read_arg_u32(s, n);
  AXVPBMULTI* base = multi_voice_records();
  // Unsigned subtraction lets one comparison check both ends: an address 4 below the base gives
  // 0xFFFFFFFC, which is beyond the table like an address past its end.
  const u32 offset = a - guest_of(base);
  if (!a || !base || offset >= sizeof(AXVPBMULTI) * kMaxVoices || offset % sizeof(AXVPBMULTI)) {
    log_unreadable(a);
    return nullptr;
  }
  return ks::mem::guest_ptr<AXVPBMULTI>(a);
}

// --- Initialisation and queries -------------------------------------------------------------
template <int L>
void h_AXInit(BridgeCpuState* s) {
  // Library 1 runs as flavour 0 and library 2 as flavour 1. Renderer 0 means 96 samples per frame.
  // A repeated call changes nothing.
  if (!g_init.initialised) AX_Init(L == 1 ? 0 : 1, 0, 0, 0);
  done(s);
}
template <int L>
void h_AXInitEx(BridgeCpuState* s) {
  if (!g_init.initialised) AX_Init(L == 1 ? 0 : 1, 0, 0, 0);
  done(s);
}
void h_AXInitWithParams(BridgeCpuState* s) {
  // Three big-endian words: the renderer, a word that must be 0, and a word that is only stored.
  // AX_Init takes the second before the first, hence the offsets 4, 0, 8. A null pointer reads as
  // zeros and so picks renderer 0.
  const auto p = read_record<12>(s->gpr[3]);
  if (!g_init.initialised)
    AX_Init(1, ks::mem::load_be<u32>(p.bytes + 4), ks::mem::load_be<u32>(p.bytes), ks::mem::load_be<u32>(p.bytes + 8));
  done(s);
}
template <int L>
void h_AXIsInit(BridgeCpuState* s) { ret(s, g_init.initialised); }
template <int L>
void h_AXQuit(BridgeCpuState* s) {
  AX_Quit();
  done(s);
}
// Reports 0 voices until AX is initialised.
template <int L>
void h_AXGetMaxVoices(BridgeCpuState* s) { ret(s, g_init.initialised ? kMaxVoices : 0); }
template <int L>
void h_AXGetInputSamplesPerFrame(BridgeCpuState* s) { ret(s, AX_GetSamplesPerFrame()); }
// Multiplying first keeps the division exact: 96 samples give 32000 and 144 give 48000.
template <int L>
void h_AXGetInputSamplesPerSec(BridgeCpuState* s) { ret(s, AX_GetSamplesPerFrame() * 1000 / 3); }
// default_mixer_select returns a reference, so this assigns the shared setting. AX_Init puts it
// back to 1.
template <int L>
void h_AXSetDefaultMixerSelect(BridgeCpuState* s) {
  default_mixer_select() = s->gpr[3];
  done(s);
}
template <int L>
void h_AXGetDefaultMixerSelect(BridgeCpuState* s) { ret(s, default_mixer_select()); }

template <int L>
void h_AXGetDeviceFinalOutput(BridgeCpuState* s) {
  int n = 0;
  const u32 device = read_arg_u32(s, n), buffer = read_arg_u32(s, n), size = read_arg_u32(s, n),
            info = read_arg_u32(s, n);
  // Only devices 0 and 1 have a final output buffer; the copy below relies on this check, as other
  // numbers give a null buffer.
  if (device > 1) return ret(s, u32(-1));
  const u32 channels = AXOut_GetChannelCount(device);
  const u32 count = channels * AXOut_GetSamplesPerChannel(device);
  // Sizes are in bytes and count is in 16-bit values: 2 channels of 144 samples are 288 values and
  // need at least 576 bytes. A smaller buffer gets nothing.
  if (size < 2 * count) return ret(s, u32(-11));
  // A null or unreadable buffer only skips the copy, and the call still succeeds. The samples are
  // already big-endian, so they are copied as they are.
  if (buffer && ks::mem::readable_length(buffer, 2 * count) == 2 * count)
    std::memcpy(ks::mem::host_ptr(buffer), AXOut_GetFinalOutputBuffer(device), 2 * count);
  store_out(info, channels);
  store_out(info + 4, 1);
  store_out(info + 16, 2 * count);
  ret(s, 0);
}

// --- Exports with a trace line ---------------------------------------------------------------
template <int L>
void h_AXGetDeviceFinalMixCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXGetDeviceFinalMixCallback({},0x{:08x})", s->gpr[3], s->gpr[4]);
  u32 f = 0;
  const s32 r = AXGetDeviceFinalMixCallback(s->gpr[3], &f);
  // The guest's word is written only on success, so after an error it keeps its old value. The
  // other getters that return a status follow the same rule.
  if (r == 0) store_out(s->gpr[4], f);
  ret(s, u32(r));
}
template <int L>
void h_AXRegisterDeviceFinalMixCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXRegisterDeviceFinalMixCallback({},0x{:08x})", s->gpr[3], s->gpr[4]);
  ret(s, u32(AXRegisterDeviceFinalMixCallback(s->gpr[3], s->gpr[4])));
}
template <int L>
void h_AXRegisterAppFrameCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXRegisterAppFrameCallback(0x{:08x})", s->gpr[3]);
  ret(s, u32(AXRegisterAppFrameCallback(s->gpr[3])));
}
template <int L>
void h_AXDeregisterAppFrameCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXDeregisterAppFrameCallback(0x{:08x})", s->gpr[3]);
  ret(s, u32(AXDeregisterAppFrameCallback(s->gpr[3])));
}
template <int L>
void h_AXRegisterFrameCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXRegisterFrameCallback(0x{:08x})", s->gpr[3]);
  ret(s, AXRegisterFrameCallback(s->gpr[3]));
}
// Shares its slot with AXRegisterFrameCallback: registering through one export replaces what the
// other set, and the replaced function is returned.
template <int L>
void h_AXRegisterCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXRegisterCallback(0x{:08x})", s->gpr[3]);
  ret(s, AXRegisterFrameCallback(s->gpr[3]));
}
template <int L>
void h_AXRegisterAuxCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXRegisterAuxCallback(0x{:08x},0x{:08x},0x{:08x},0x{:08x},0x{:08x}) LR {:08x}",
                            s->gpr[3], s->gpr[4], s->gpr[5], s->gpr[6], s->gpr[7], s->lr);
  ret(s, u32(AXRegisterAuxCallback(s->gpr[3], s->gpr[4], s->gpr[5], s->gpr[6], s->gpr[7])));
}
// Two results through two pointers, both written only when the lookup succeeds; either pointer may
// be null.
template <int L>
void h_AXGetAuxCallback(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXGetAuxCallback(0x{:08x},0x{:08x},0x{:08x},0x{:08x},0x{:08x})", s->gpr[3],
                            s->gpr[4], s->gpr[5], s->gpr[6], s->gpr[7]);
  u32 cb = 0, user = 0;
  const s32 r = AXGetAuxCallback(s->gpr[3], s->gpr[4], s->gpr[5], &cb, &user);
  if (r == 0) {
    store_out(s->gpr[6], cb);
    store_out(s->gpr[7], user);
  }
  ret(s, u32(r));
}
template <int L>
void h_AXSetAuxReturnVolume(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXSetAuxReturnVolume(0x{:08x},0x{:08x},0x{:08x},0x{:04x})", s->gpr[3], s->gpr[4],
                            s->gpr[5], s->gpr[6]);
  // Only the low 16 bits of the volume register are used.
  ret(s, u32(AXSetAuxReturnVolume(s->gpr[3], s->gpr[4], s->gpr[5], u16(s->gpr[6]))));
}
// The mode goes out through the pointer and the return value is always 0. A device number above 2
// stores mode 0.
template <int L>
void h_AXGetDeviceMode(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXGetDeviceMode({})", s->gpr[3]);
  store_out(s->gpr[4], AXGetDeviceMode(s->gpr[3]));
  ret(s, 0);
}
template <int L>
void h_AXSetDeviceUpsampleStage(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXSetDeviceUpsampleStage({},{})", s->gpr[3], s->gpr[4]);
  ret(s, u32(AXSetDeviceUpsampleStage(s->gpr[3], s->gpr[4])));
}
template <int L>
void h_AXGetDeviceUpsampleStage(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXGetDeviceUpsampleStage({},0x{:08x})", s->gpr[3], s->gpr[4]);
  u32 v = 0;
  const s32 r = AXGetDeviceUpsampleStage(s->gpr[3], &v);
  if (r == 0) store_out(s->gpr[4], v);
  ret(s, u32(r));
}
template <int L>
void h_AXAcquireVoiceEx(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXAcquireVoiceEx({},0x{:08x},0x{:08x})", s->gpr[3], s->gpr[4], s->gpr[5]);
  // guest_of turns a null voice into guest address 0, so the guest sees null when no voice was
  // given.
  ret(s, guest_of(AXAcquireVoiceEx(s->gpr[3], s->gpr[4], s->gpr[5])));
}
template <int L>
void h_AXAcquireVoice(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXAcquireVoice({},0x{:08x},0x{:08x})", s->gpr[3], s->gpr[4], s->gpr[5]);
  ret(s, guest_of(AXAcquireVoice(s->gpr[3], s->gpr[4], s->gpr[5])));
}
template <int L>
void h_AXFreeVoice(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXFreeVoice(0x{:08x})", s->gpr[3]);
  // A null voice fails the assertion, while a non-null pointer that is no voice record is ignored
  // and still returns 0.
  lib_assert(s->gpr[3] != 0);
  int n = 0;
  if (AXVPB* v = voice_arg(s, n)) AXFreeVoice(v);
  ret(s, 0);
}
template <int L>
void h_AXUserIsProtected(BridgeCpuState* s) {
  const bool p = AXUserIsProtected();
  lib_bridge::log_formatted(10, "AXUserIsProtected() -> {}", p ? "true" : "false");
  ret(s, p ? 1 : 0);
}
template <int L>
void h_AXUserBegin(BridgeCpuState* s) {
  lib_bridge::log_typed(10, "AXUserBegin()");
  ret(s, u32(AXUserBegin()));
}
template <int L>
void h_AXUserEnd(BridgeCpuState* s) {
  lib_bridge::log_typed(10, "AXUserEnd()");
  ret(s, u32(AXUserEnd()));
}
template <int L>
void h_AXVoiceBegin(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXVoiceBegin(0x{:08x})", s->gpr[3]);
  int n = 0;
  bool valid;
  AXVPB* v = voice_arg(s, n, valid);
  // A null voice is passed on for AXVoiceBegin to answer, but a refused pointer gives -1 without a
  // call.
  ret(s, u32(s->gpr[3] && !valid ? -1 : AXVoiceBegin(v)));
}
// Unlike AXVoiceBegin, a refused pointer is not told apart here: AXVoiceEnd receives null for it.
template <int L>
void h_AXVoiceEnd(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXVoiceEnd(0x{:08x})", s->gpr[3]);
  int n = 0;
  ret(s, u32(AXVoiceEnd(voice_arg(s, n))));
}
template <int L>
void h_AXVoiceIsProtected(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXVoiceIsProtected(0x{:08x})", s->gpr[3]);
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  ret(s, v && AXVoiceIsProtected(v) ? 1 : 0);
}
template <int L>
void h_AXCheckVoiceOffsets(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXCheckVoiceOffsets(0x{:08x})", s->gpr[3]);
  // The check runs even for a null pointer, on a record of zeros, because the present flag is not
  // looked at.
  const auto r = read_record<20>(s->gpr[3]);
  AXVoiceOffsets o;
  std::memcpy(&o, r.bytes, 20);
  ret(s, AXCheckVoiceOffsets(o));
}
template <int L>
void h_AXSetDeviceRemixMatrix(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXSetDeviceRemixMatrix({},{},{},0x{:08x})", s->gpr[3], s->gpr[4], s->gpr[5], s->gpr[6]);
  ret(s, u32(AXSetDeviceRemixMatrix(s->gpr[3], s->gpr[4], s->gpr[5], s->gpr[6])));
}
template <int L>
void h_AXGetDeviceRemixMatrix(BridgeCpuState* s) {
  lib_bridge::log_formatted(10, "AXGetDeviceRemixMatrix({},{},{},0x{:08x})", s->gpr[3], s->gpr[4], s->gpr[5], s->gpr[6]);
  u32 m = 0;
  const s32 r = AXGetDeviceRemixMatrix(s->gpr[3], s->gpr[4], s->gpr[5], &m);
  if (r == 0) store_out(s->gpr[6], m);
  ret(s, u32(r));
}

// --- Voice parameter exports ----------------------------------------------------------------
// A voice export: a voice argument (a refused one does nothing), then the body.
#define KS_VOICE_SETTER(name, body)                 \
  template <int L>                                  \
  void h_##name(BridgeCpuState* s) {                \
    int n = 0;                                      \
    if (AXVPB* v = voice_arg(s, n)) {               \
      body;                                         \
    }                                               \
    done(s);                                        \
  }
// A null record pointer leaves the voice unchanged, while an unreadable one sets the voice from
// zeros. The size is the number of bytes copied from the guest before the setter sees them.
#define KS_RECORD_SETTER(name, size)                              \
  KS_VOICE_SETTER(name, {                                         \
    const auto r = read_record<size>(read_arg_u32(s, n));         \
    if (r.present) name(v, r.bytes);                              \
  })

// The bodies use v, s and n from the macro. A comma in a body must stand inside parentheses, or
// the preprocessor splits the body into further macro arguments. Where several guest arguments are
// needed, they are read in separate statements, because C++ does not fix the order in which a
// call's arguments are evaluated.
KS_VOICE_SETTER(AXSetVoiceState, AXSetVoiceState(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceType, AXSetVoiceType(v, u16(read_arg_u32(s, n))))
KS_VOICE_SETTER(AXSetVoiceSrcType, AXSetVoiceSrcType(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceLoop, AXSetVoiceLoop(v, u16(read_arg_u32(s, n))))
KS_VOICE_SETTER(AXSetVoiceLpfCoefs, {
  const u16 a0 = u16(read_arg_u32(s, n));
  AXSetVoiceLpfCoefs(v, a0, u16(read_arg_u32(s, n)));
})
KS_VOICE_SETTER(AXSetVoiceBiquadCoefs, {
  u16 c[5];
  for (u16& x : c) x = u16(read_arg_u32(s, n));
  AXSetVoiceBiquadCoefs(v, c[0], c[1], c[2], c[3], c[4]);
})
KS_RECORD_SETTER(AXSetVoiceSrc, 14)
KS_RECORD_SETTER(AXSetVoiceVe, 4)
KS_RECORD_SETTER(AXSetVoiceAdpcm, 36)
KS_RECORD_SETTER(AXSetVoiceAdpcmLoop, 6)
KS_RECORD_SETTER(AXSetVoiceLpf, 8)
KS_RECORD_SETTER(AXSetVoiceBiquad, 20)
KS_VOICE_SETTER(AXSetVoiceCurrentOffset, AXSetVoiceCurrentOffset(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceLoopOffset, AXSetVoiceLoopOffset(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceEndOffset, AXSetVoiceEndOffset(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceSamplesAddr, AXSetVoiceSamplesAddr(v, read_arg_u32(s, n)))
KS_VOICE_SETTER(AXSetVoiceOffsets, {
  const auto r = read_record<20>(read_arg_u32(s, n));
  AXVoiceOffsets o;
  std::memcpy(&o, r.bytes, 20);
  if (r.present) AXSetVoiceOffsets(v, o);
})

template <int L>
void h_AXSetVoiceSrcRatio(BridgeCpuState* s) {
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  // The ratio is the first float argument, so it comes from f1 while the voice comes from r3.
  // Without a usable voice the result is 0.
  ret(s, v ? u32(AXSetVoiceSrcRatio(v, float_arg(s, 0))) : 0);
}
template <int L>
void h_AXSetVoiceDeviceMix(BridgeCpuState* s) {
  int n = 0;
  bool valid;
  AXVPB* v = voice_arg(s, n, valid);
  const u32 device = read_arg_u32(s, n), index = read_arg_u32(s, n), mix = read_arg_u32(s, n);
  // A refused voice returns -4 here, but a null one goes on to AXSetVoiceDeviceMix, as does a null
  // mix pointer.
  if (s->gpr[3] && !valid) return ret(s, u32(-4));
  // The full 96 bytes are read for either device. If a GamePad's 64-byte record ends at a region's
  // end, read_record fills the rest with zeros.
  const auto r = read_record<96>(mix);  // six TV channels; a GamePad's four use 64 bytes
  ret(s, u32(AXSetVoiceDeviceMix(v, device, index, r.present ? r.bytes : nullptr)));
}
// Each coefficient has its own check, so one unusable pointer does not keep the other from being
// stored.
template <int L>
void h_AXComputeLpfCoefs(BridgeCpuState* s) {
  u16 a0, b0;
  AXComputeLpfCoefs(s->gpr[3], &a0, &b0);
  if (s->gpr[4] && ks::mem::readable_length(s->gpr[4], 2) == 2) ks::mem::store_be<u16>(ks::mem::host_ptr(s->gpr[4]), a0);
  if (s->gpr[5] && ks::mem::readable_length(s->gpr[5], 2) == 2) ks::mem::store_be<u16>(ks::mem::host_ptr(s->gpr[5]), b0);
  done(s);
}
template <int L>
void h_AXSetVoiceOffsetsEx(BridgeCpuState* s) {
  // Asserts on the voice and the samples argument, r3 and r5. The record pointer in r4 may be
  // null, and then nothing is set.
  lib_assert(s->gpr[3] != 0 && s->gpr[5] != 0);
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  const auto r = read_record<20>(read_arg_u32(s, n));
  const u32 samples = read_arg_u32(s, n);
  AXVoiceOffsets o;
  std::memcpy(&o, r.bytes, 20);
  // The separate argument replaces the samples field that came with the record.
  o.samples = samples;
  if (v && r.present) AXSetVoiceOffsets(v, o);
  done(s);
}
// One body for the current, loop and end offset exports. The plain setter is a template argument,
// so each export gets a handler with a direct call and no table lookup.
template <int L, void (*Plain)(AXVPB*, u32)>
void h_offset_ex(BridgeCpuState* s) {
  lib_assert(s->gpr[3] != 0 && s->gpr[5] != 0);
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  const u32 offset = read_arg_u32(s, n), samples = read_arg_u32(s, n);
  if (v) {
    // Must come before Plain, so that the offset is set on a voice that already has its new
    // samples argument applied.
    set_samples_then(v, samples);
    Plain(v, offset);
  }
  done(s);
}
template <int L>
void h_AXIsVoiceRunning(BridgeCpuState* s) {
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  ret(s, v ? AXIsVoiceRunning(v) : 0);
}
template <int L>
void h_AXGetVoiceLoopCount(BridgeCpuState* s) {
  int n = 0;
  // A null or refused voice is handed on as null, so AXGetVoiceLoopCount decides the answer.
  ret(s, AXGetVoiceLoopCount(voice_arg(s, n)));
}
template <int L>
void h_AXGetVoiceOffsets(BridgeCpuState* s) {
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  const u32 out = read_arg_u32(s, n);
  // AXGetVoiceOffsets writes straight into guest memory, so all 20 bytes are checked first; if any
  // is out of reach, nothing is written.
  if (v && out && ks::mem::readable_length(out, 20) == 20) AXGetVoiceOffsets(v, ks::mem::guest_ptr<AXVoiceOffsets>(out));
  done(s);
}
// Null arguments assert, but a non-null pointer that is no voice record returns 0.
template <int L>
void h_AXGetVoiceCurrentOffsetEx(BridgeCpuState* s) {
  lib_assert(s->gpr[3] != 0 && s->gpr[4] != 0);
  int n = 0;
  AXVPB* v = voice_arg(s, n);
  const u32 samples = read_arg_u32(s, n);
  ret(s, v ? AXGetVoiceCurrentOffsetEx(v, samples) : 0);
}

// --- Multi-voices (sndcore2) -----------------------------------------------------------------
void h_AXAcquireMultiVoice(BridgeCpuState* s) {
  int n = 0;
  const u32 priority = read_arg_u32(s, n), callbackEx = read_arg_u32(s, n), context = read_arg_u32(s, n);
  // The description is copied out before the call, so AXAcquireMultiVoice never touches the
  // guest's pointer; a null pointer is passed on as null.
  const auto description = read_record<76>(read_arg_u32(s, n));
  const u32 out = read_arg_u32(s, n);
  betype<u32> result = 0;
  const s32 r = AXAcquireMultiVoice(priority, callbackEx, context, description.present ? description.bytes : nullptr,
                                    &result);
  // The new multi-voice reaches the guest only on success.
  if (r == 0) store_out(out, result);
  ret(s, u32(r));
}
void h_AXFreeMultiVoice(BridgeCpuState* s) {
  int n = 0;
  if (AXVPBMULTI* m = multi_arg(s, n)) AXFreeMultiVoice(m);
  done(s);
}
void h_AXGetMultiVoiceReformatBufferSize(BridgeCpuState* s) {
  betype<u32> size = 0;
  const s32 r = AXGetMultiVoiceReformatBufferSize(s->gpr[3], s->gpr[4], s->gpr[5], &size);
  if (r == 0) store_out(s->gpr[6], size);
  ret(s, u32(r));
}
void h_AXIsMultiVoiceRunning(BridgeCpuState* s) {
  int n = 0;
  AXVPBMULTI* m = multi_arg(s, n);
  // A refused pointer counts as not running.
  ret(s, m ? AXIsMultiVoiceRunning(m) : 0);
}
// Reads the multi-voice and one more argument, then runs the body once for each member voice, with
// k as the member's index. The argument is read even for setters that ignore it, such as the
// ratio, which comes from f1. As above, commas in a body must stand inside parentheses.
#define KS_MULTI_SETTER(name, single, body)                                   \
  void h_##name(BridgeCpuState* s) {                                          \
    int n = 0;                                                                \
    AXVPBMULTI* m = multi_arg(s, n);                                          \
    const u32 arg = read_arg_u32(s, n);                                       \
    (void)arg;                                                                \
    if (m) for_each_member(m, [&](AXVPB* v, [[maybe_unused]] u32 k) { body; }); \
    done(s);                                                                  \
  }
// For Ve and Src all members share one record. For offsets, ADPCM loop and ADPCM the argument is
// an array with a stride of 20, 6 and 96 bytes: member 2 reads at arg + 40, arg + 12 and arg + 192
// + 28. The test of arg keeps a null array null, since adding an offset would make it look like a
// real address from member 1 on.
KS_MULTI_SETTER(AXSetMultiVoiceType, AXSetVoiceType, AXSetVoiceType(v, u16(arg)))
KS_MULTI_SETTER(AXSetMultiVoiceSrcType, AXSetVoiceSrcType, AXSetVoiceSrcType(v, arg))
KS_MULTI_SETTER(AXSetMultiVoiceState, AXSetVoiceState, AXSetVoiceState(v, u16(arg)))
KS_MULTI_SETTER(AXSetMultiVoiceLoop, AXSetVoiceLoop, AXSetVoiceLoop(v, u16(arg)))
KS_MULTI_SETTER(AXSetMultiVoiceSrcRatio, AXSetVoiceSrcRatio, AXSetVoiceSrcRatio(v, float_arg(s, 0)))
KS_MULTI_SETTER(AXSetMultiVoiceVe, AXSetVoiceVe, {
  const auto r = read_record<4>(arg);
  if (r.present) AXSetVoiceVe(v, r.bytes);
})
KS_MULTI_SETTER(AXSetMultiVoiceSrc, AXSetVoiceSrc, {
  const auto r = read_record<14>(arg);
  if (r.present) AXSetVoiceSrc(v, r.bytes);
})
KS_MULTI_SETTER(AXSetMultiVoiceOffsets, AXSetVoiceOffsets, {
  const auto r = read_record<20>(arg ? arg + 20 * k : 0);
  AXVoiceOffsets o;
  std::memcpy(&o, r.bytes, 20);
  if (r.present) AXSetVoiceOffsets(v, o);
})
KS_MULTI_SETTER(AXSetMultiVoiceAdpcmLoop, AXSetVoiceAdpcmLoop, {
  const auto r = read_record<6>(arg ? arg + 6 * k : 0);
  if (r.present) AXSetVoiceAdpcmLoop(v, r.bytes);
})
KS_MULTI_SETTER(AXSetMultiVoiceAdpcm, AXSetVoiceAdpcm, {
  const auto r = read_record<40>(arg ? arg + 96 * k + 28 : 0);
  if (r.present) AXSetVoiceAdpcm(v, r.bytes);
})

// --- Registration -------------------------------------------------------------------------------
template <int L>
void register_common() {
  // The library number picks both the export library's name and the handler instances, so snd_core
  // and sndcore2 get separate functions under the same export names. An export added here exists
  // in both.
  const char* lib = kLibrary<L>;
  osLib_addHandler(lib, "AXInit", &h_AXInit<L>);
  osLib_addHandler(lib, "AXInitEx", &h_AXInitEx<L>);
  osLib_addHandler(lib, "AXIsInit", &h_AXIsInit<L>);
  osLib_addHandler(lib, "AXQuit", &h_AXQuit<L>);
  osLib_addHandler(lib, "AXGetMaxVoices", &h_AXGetMaxVoices<L>);
  osLib_addHandler(lib, "AXGetInputSamplesPerFrame", &h_AXGetInputSamplesPerFrame<L>);
  osLib_addHandler(lib, "AXGetInputSamplesPerSec", &h_AXGetInputSamplesPerSec<L>);
  osLib_addHandler(lib, "AXSetDefaultMixerSelect", &h_AXSetDefaultMixerSelect<L>);
  osLib_addHandler(lib, "AXGetDefaultMixerSelect", &h_AXGetDefaultMixerSelect<L>);
  osLib_addHandler(lib, "AXGetDeviceFinalMixCallback", &h_AXGetDeviceFinalMixCallback<L>);
  osLib_addHandler(lib, "AXRegisterDeviceFinalMixCallback", &h_AXRegisterDeviceFinalMixCallback<L>);
  osLib_addHandler(lib, "AXRegisterAppFrameCallback", &h_AXRegisterAppFrameCallback<L>);
  osLib_addHandler(lib, "AXDeregisterAppFrameCallback", &h_AXDeregisterAppFrameCallback<L>);
  osLib_addHandler(lib, "AXRegisterFrameCallback", &h_AXRegisterFrameCallback<L>);
  osLib_addHandler(lib, "AXRegisterCallback", &h_AXRegisterCallback<L>);
  osLib_addHandler(lib, "AXRegisterAuxCallback", &h_AXRegisterAuxCallback<L>);
  osLib_addHandler(lib, "AXGetAuxCallback", &h_AXGetAuxCallback<L>);
  osLib_addHandler(lib, "AXSetAuxReturnVolume", &h_AXSetAuxReturnVolume<L>);
  osLib_addHandler(lib, "AXGetDeviceMode", &h_AXGetDeviceMode<L>);
  osLib_addHandler(lib, "AXSetDeviceUpsampleStage", &h_AXSetDeviceUpsampleStage<L>);
  osLib_addHandler(lib, "AXGetDeviceUpsampleStage", &h_AXGetDeviceUpsampleStage<L>);
  osLib_addHandler(lib, "AXAcquireVoiceEx", &h_AXAcquireVoiceEx<L>);
  osLib_addHandler(lib, "AXAcquireVoice", &h_AXAcquireVoice<L>);
  osLib_addHandler(lib, "AXFreeVoice", &h_AXFreeVoice<L>);
  osLib_addHandler(lib, "AXUserIsProtected", &h_AXUserIsProtected<L>);
  osLib_addHandler(lib, "AXUserBegin", &h_AXUserBegin<L>);
  osLib_addHandler(lib, "AXUserEnd", &h_AXUserEnd<L>);
  osLib_addHandler(lib, "AXVoiceBegin", &h_AXVoiceBegin<L>);
  osLib_addHandler(lib, "AXVoiceEnd", &h_AXVoiceEnd<L>);
  osLib_addHandler(lib, "AXVoiceIsProtected", &h_AXVoiceIsProtected<L>);
  osLib_addHandler(lib, "AXCheckVoiceOffsets", &h_AXCheckVoiceOffsets<L>);
  osLib_addHandler(lib, "AXSetDeviceRemixMatrix", &h_AXSetDeviceRemixMatrix<L>);
  osLib_addHandler(lib, "AXGetDeviceRemixMatrix", &h_AXGetDeviceRemixMatrix<L>);
  osLib_addHandler(lib, "AXGetDeviceFinalOutput", &h_AXGetDeviceFinalOutput<L>);
}

// Voice exports for one library. The Ex offset exports share h_offset_ex, whose setter must have
// the signature void(AXVPB*, u32).
template <int L>
void register_voice_exports() {
  const char* lib = kLibrary<L>;
  osLib_addHandler(lib, "AXSetVoiceDeviceMix", &h_AXSetVoiceDeviceMix<L>);
  osLib_addHandler(lib, "AXComputeLpfCoefs", &h_AXComputeLpfCoefs<L>);
  osLib_addHandler(lib, "AXSetVoiceState", &h_AXSetVoiceState<L>);
  osLib_addHandler(lib, "AXSetVoiceType", &h_AXSetVoiceType<L>);
  osLib_addHandler(lib, "AXSetVoiceAdpcmLoop", &h_AXSetVoiceAdpcmLoop<L>);
  osLib_addHandler(lib, "AXSetVoiceSrc", &h_AXSetVoiceSrc<L>);
  osLib_addHandler(lib, "AXSetVoiceSrcType", &h_AXSetVoiceSrcType<L>);
  osLib_addHandler(lib, "AXSetVoiceSrcRatio", &h_AXSetVoiceSrcRatio<L>);
  osLib_addHandler(lib, "AXSetVoiceVe", &h_AXSetVoiceVe<L>);
  osLib_addHandler(lib, "AXSetVoiceAdpcm", &h_AXSetVoiceAdpcm<L>);
  osLib_addHandler(lib, "AXSetVoiceLoop", &h_AXSetVoiceLoop<L>);
  osLib_addHandler(lib, "AXSetVoiceLpf", &h_AXSetVoiceLpf<L>);
  osLib_addHandler(lib, "AXSetVoiceLpfCoefs", &h_AXSetVoiceLpfCoefs<L>);
  osLib_addHandler(lib, "AXSetVoiceBiquad", &h_AXSetVoiceBiquad<L>);
  osLib_addHandler(lib, "AXSetVoiceBiquadCoefs", &h_AXSetVoiceBiquadCoefs<L>);
  osLib_addHandler(lib, "AXSetVoiceOffsets", &h_AXSetVoiceOffsets<L>);
  osLib_addHandler(lib, "AXSetVoiceOffsetsEx", &h_AXSetVoiceOffsetsEx<L>);
  osLib_addHandler(lib, "AXSetVoiceCurrentOffset", &h_AXSetVoiceCurrentOffset<L>);
  osLib_addHandler(lib, "AXSetVoiceCurrentOffsetEx", &h_offset_ex<L, &AXSetVoiceCurrentOffset>);
  osLib_addHandler(lib, "AXSetVoiceLoopOffset", &h_AXSetVoiceLoopOffset<L>);
  osLib_addHandler(lib, "AXSetVoiceLoopOffsetEx", &h_offset_ex<L, &AXSetVoiceLoopOffset>);
  osLib_addHandler(lib, "AXSetVoiceEndOffset", &h_AXSetVoiceEndOffset<L>);
  osLib_addHandler(lib, "AXSetVoiceEndOffsetEx", &h_offset_ex<L, &AXSetVoiceEndOffset>);
  osLib_addHandler(lib, "AXSetVoiceSamplesAddr", &h_AXSetVoiceSamplesAddr<L>);
  osLib_addHandler(lib, "AXIsVoiceRunning", &h_AXIsVoiceRunning<L>);
  osLib_addHandler(lib, "AXGetVoiceLoopCount", &h_AXGetVoiceLoopCount<L>);
  osLib_addHandler(lib, "AXGetVoiceOffsets", &h_AXGetVoiceOffsets<L>);
  osLib_addHandler(lib, "AXGetVoiceCurrentOffsetEx", &h_AXGetVoiceCurrentOffsetEx<L>);
}

// These exist in sndcore2 only, so their handlers are plain functions without the library number.
void register_multi_voice_exports() {
  const char* lib = "sndcore2";
  osLib_addHandler(lib, "AXAcquireMultiVoice", &h_AXAcquireMultiVoice);
  osLib_addHandler(lib, "AXFreeMultiVoice", &h_AXFreeMultiVoice);
  osLib_addHandler(lib, "AXGetMultiVoiceReformatBufferSize", &h_AXGetMultiVoiceReformatBufferSize);
  osLib_addHandler(lib, "AXIsMultiVoiceRunning", &h_AXIsMultiVoiceRunning);
  osLib_addHandler(lib, "AXSetMultiVoiceType", &h_AXSetMultiVoiceType);
  osLib_addHandler(lib, "AXSetMultiVoiceAdpcm", &h_AXSetMultiVoiceAdpcm);
  osLib_addHandler(lib, "AXSetMultiVoiceSrcType", &h_AXSetMultiVoiceSrcType);
  osLib_addHandler(lib, "AXSetMultiVoiceOffsets", &h_AXSetMultiVoiceOffsets);
  osLib_addHandler(lib, "AXSetMultiVoiceVe", &h_AXSetMultiVoiceVe);
  osLib_addHandler(lib, "AXSetMultiVoiceSrcRatio", &h_AXSetMultiVoiceSrcRatio);
  osLib_addHandler(lib, "AXSetMultiVoiceSrc", &h_AXSetMultiVoiceSrc);
  osLib_addHandler(lib, "AXSetMultiVoiceLoop", &h_AXSetMultiVoiceLoop);
  osLib_addHandler(lib, "AXSetMultiVoiceState", &h_AXSetMultiVoiceState);
  osLib_addHandler(lib, "AXSetMultiVoiceAdpcmLoop", &h_AXSetMultiVoiceAdpcmLoop);
}

// The two modules share one AX state, so registering or entering either of them resets it for
// both.
class Sndcore1Module final : public COSModule {
 public:
  std::string_view GetName() override { return "snd_core"; }
  std::vector<std::string_view> GetDependencies() override { return {}; }
  void RegisterExports() override {
    AX_ResetState();
    register_common<1>();
    // Registers the voice exports of both libraries, whichever module makes the call.
    RegisterVoiceExports();
  }
  void NotifyEntry(u32, u32 reason) override {
    // Only entry reasons 1 and 2 reset the state; for others it stays as it is.
    if (reason == 1 || reason == 2) AX_ResetState();
  }
};
class Sndcore2Module final : public COSModule {
 public:
  std::string_view GetName() override { return "sndcore2"; }
  std::vector<std::string_view> GetDependencies() override { return {}; }
  void RegisterExports() override {
    // This export has no counterpart in snd_core, so it is registered here and not in
    // register_common.
    osLib_addHandler("sndcore2", "AXInitWithParams", &h_AXInitWithParams);
    register_common<2>();
    register_multi_voice_exports();
    RegisterVoiceExports();
  }
  void NotifyEntry(u32, u32 reason) override {
    if (reason == 1 || reason == 2) AX_ResetState();
  }
};
// Static objects: the getters at the end hand out their addresses, so a caller must not delete
// them.
Sndcore1Module s_COSsndcore1Module;
Sndcore2Module s_COSsndcore2Module;
}  // namespace

// Returns the live state, not a copy, so the mixer sees a changed renderer or flavour with its
// next read.
AXInitState& ax_state() { return g_init; }

// Does not test whether AX is already initialised; the handlers do that before they call. A
// renderer above 1 or a non-zero mustBeZero fails the assertion.
void AX_Init(u32 flavour, u32 mustBeZero, u32 renderer, u32 paramsWord) {
  lib_assert(mustBeZero == 0 && renderer <= 1);
  FrameGuard frame;  // the tables below are replaced between frames, never under one
  // Set before the init calls below, because the frame size is worked out from the renderer.
  g_init.flavour = u8(flavour);
  g_init.reserved = 0;
  g_init.renderer = renderer;
  g_init.paramsWord = paramsWord;
  AXOut_Reset();
  AXOut_InitDeviceModes();
  AXVoice_Init();
  AXAux_Init();
  default_mixer_select() = 1;
  AXMultiVoice_Init();
  // Comes after the tables are set up. The guard is still held, so a first frame on the new thread
  // waits until this function returns.
  AX_StartFrameThread();
  // Set last, so a guest that asks AXIsInit sees 1 only when the setup is complete.
  g_init.initialised = 1;
}

// Clears the callbacks and the voices and allows a new init. Renderer and flavour keep their
// values, and the frame thread is not stopped.
void AX_Quit() {
  FrameGuard frame;
  AXFrameCallbacks_Reset();
  AXVoice_Shutdown();
  g_init.initialised = 0;
}

void AX_ResetState() {
  FrameGuard frame;
  // Unlike AX_Quit, puts every field of the state back to its default, renderer and flavour
  // included.
  g_init = AXInitState{};
  AXVoice_Shutdown();
}

void RegisterVoiceExports() {
  register_voice_exports<1>();
  register_voice_exports<2>();
}

COSModule* GetCOSModuleSndcore1() { return &s_COSsndcore1Module; }
COSModule* GetCOSModuleSndcore2() { return &s_COSsndcore2Module; }
}  // namespace snd_core
