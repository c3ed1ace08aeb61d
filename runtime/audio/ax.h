// The AX library's internal interface: what the parts of one AX frame (voices, sync, mixer,
// aux buses, callbacks, final mix, remix and output) offer each other. The game reaches them
// only through the snd_core and sndcore2 exports (module.cpp).
#pragma once
#include <atomic>
#include <vector>

#include "audio/records.h"
#include "base/types.h"

namespace snd_core {
// --- Initialisation state -------------------------------------------------------------------
struct AXInitState {
  u8 initialised = 0;
  u8 flavour = 0;  // 1 through sndcore2: selects the clamping volume envelope
  u32 renderer = 0;
  u32 reserved = 0;
  u32 paramsWord = 0;
};
AXInitState& ax_state();
void AX_Init(u32 flavour, u32 mustBeZero, u32 renderer, u32 paramsWord);
void AX_Quit();
void AX_ResetState();
// 144 at renderer 1 (48 kHz), else 96 (32 kHz).
u32 AX_GetSamplesPerFrame();

// --- Voices, lists and protection ----------------------------------------------------------
AXVPB* voice_records();            // null before the modules start
AXVPBInternal_t* param_records();  // the copy the exports write
AXVPBInternal_t* proc_records();   // the copy the mixer works on
// The voice's number when p is one of the 96 records; otherwise logs once and gives -1.
s32 voice_slot(const AXVPB* p);
inline AXVPBInternal_t* params_of(AXVPB* v) { return param_records() + v->index.value() % kMaxVoices; }

void voice_list_lock();
void voice_list_unlock();
struct VoiceListGuard {
  VoiceListGuard() { voice_list_lock(); }
  ~VoiceListGuard() { voice_list_unlock(); }
};

// A game thread's parameter write and the frame's sync of the parameters exclude each other:
// a write racing the sync would be overwritten by the mixer's copy (a voice set playing stays
// stopped). Re-entrant on one thread; nothing under it calls the guest.
void voice_params_lock();
void voice_params_unlock();
struct VoiceParamsGuard {
  VoiceParamsGuard() { voice_params_lock(); }
  ~VoiceParamsGuard() { voice_params_unlock(); }
  VoiceParamsGuard(const VoiceParamsGuard&) = delete;
  VoiceParamsGuard& operator=(const VoiceParamsGuard&) = delete;
};

void AXVoice_Init();
void AXVoice_Shutdown();
AXVPB* AXAcquireVoiceEx(u32 priority, u32 callbackEx, u32 userContext);
AXVPB* AXAcquireVoice(u32 priority, u32 callback, u32 userContext);
void AXFreeVoice(AXVPB* voice);
void AXVoice_ResetParameters(AXVPB* voice);
std::vector<AXVPB*>& AXVoiceList_Get(u32 priority);
std::vector<AXVPB*>& AXVoiceList_GetFree();
bool AXVoiceOwner_IsOwned(const AXVPB* voice);
void AXVoiceOwner_Touch(AXVPB* voice);
void AXVoice_Depop(AXVPBInternal_t* record);
u32& default_mixer_select();
struct LoopCounter {
  u32 count = 0;
  u32 lastPosition = 0;
};
LoopCounter& loop_counter(u32 index);

s32 AXUserBegin();
s32 AXUserEnd();
bool AXUserIsProtected();
s32 AXVoiceBegin(AXVPB* voice);
s32 AXVoiceEnd(AXVPB* voice);
bool AXVoiceIsProtected(AXVPB* voice);

// --- Sync ------------------------------------------------------------------------------------
AXVPBInternal_t* AXVoice_SyncAll();
void AXVoice_SyncOne(AXVPB* voice);

// --- Frame -----------------------------------------------------------------------------------
extern std::atomic<bool> g_axFrameBusy;
inline bool AX_IsFrameBusy() { return g_axFrameBusy.load(std::memory_order_acquire); }
void AX_RunFrame();
void AX_ProcessFrame();
// Held by a whole frame, and by AX_Init, AX_Quit and the reset while they replace the tables
// the frame reads. Re-entrant for the guest thread (or host thread) that holds it.
void AX_FrameLock();
void AX_FrameUnlock();
struct FrameGuard {
  FrameGuard() { AX_FrameLock(); }
  ~FrameGuard() { AX_FrameUnlock(); }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
};
void AX_StartFrameThread();
void AXOut_Reset();
void AXFinalMix_PrepareParams();
void AXFinalMix_Process();
// 2:3 upsampler of one frame; returns the samples written per channel.
u32 AXFinalMix_Upsample(const betype<s32>* source, betype<s32>* destination, s32* history, u32 n, bool shift,
                        u32 channels);
betype<s32>* tv_mix();   // 6 channels of spf
betype<s32>* drc_mix();  // 8 channels of spf
betype<s32>* tv_output();
betype<s32>* drc_output();
// The final-mix parameter blocks' input channel counts, as the callbacks left them.
u16 tv_final_mix_input_channels();
u16 drc_final_mix_input_channels();
s32 AXSetDeviceUpsampleStage(u32 device, u32 value);
s32 AXGetDeviceUpsampleStage(u32 device, u32* value);
s32 AXRegisterDeviceFinalMixCallback(u32 device, u32 function);
s32 AXGetDeviceFinalMixCallback(u32 device, u32* function);
void clear_final_mix_callbacks();
// Runs a guest function on the current bridge record with up to three arguments.
void AX_CallGuest(u32 function, u32 r3 = 0, u32 r4 = 0, u32 r5 = 0);

// --- Mixer -----------------------------------------------------------------------------------
void AXMix_ProcessVoices(AXVPBInternal_t* head);

// --- Frame callbacks -------------------------------------------------------------------------
u32 AXRegisterFrameCallback(u32 function);
s32 AXRegisterAppFrameCallback(u32 function);
s32 AXDeregisterAppFrameCallback(u32 function);
void AXFrameCallbacks_Run();
void AXFrameCallbacks_Reset();

// --- Aux buses -------------------------------------------------------------------------------
s32 AXCheckDevice(u32 device, u32 index);
s32 AXRegisterAuxCallback(u32 device, u32 index, u32 bus, u32 callback, u32 user);
s32 AXGetAuxCallback(u32 device, u32 index, u32 bus, u32* callback, u32* user);
s32 AXSetAuxReturnVolume(u32 device, u32 index, u32 bus, u16 volume);
void AXAux_Init();
betype<s32>* AXAux_GetSendBuffer(u32 device, u32 index, u32 bus);
betype<s32>* AXAux_GetReturnBuffer(u32 device, u32 index, u32 bus);
void AXAux_ProcessCallbacks();
void AXAux_SwapBuffers();
u16 aux_tv_return_volume(u32 bus);

// --- Remix -----------------------------------------------------------------------------------
s32 AXSetDeviceRemixMatrix(u32 device, u32 inputs, u32 outputs, u32 matrix);
s32 AXGetDeviceRemixMatrix(u32 device, u32 inputs, u32 outputs, u32* matrix);
void AXRemix_ApplyAll();
void AXRemix_Apply(betype<s32>* buffer, u32 matrix, u32 inputs, u32 outputs, u32 samples);

// --- Device modes and output blocks ---------------------------------------------------------
void AXOut_InitDeviceModes();
u32 AXGetDeviceMode(u32 device);
u32 AXOut_GetChannelCount(u32 device);
inline u32 AXOut_GetSamplesPerChannel(u32) { return 144; }
u32 tv_channels();
u32 drc_channels();
betype<s16>* AXOut_GetFinalOutputBuffer(u32 device);
void AXOut_SubmitTV();
void AXOut_SubmitDRC();
void AXOut_QueueTVFrame(const betype<s16>* buffer, u32 bytes);
void AXOut_QueueDRCFrame(const betype<s16>* buffer, u32 bytes);
// Tests: frame indices back to 0.
void AXOut_ResetBlocks();
void AXOut_Init();

// --- Multi-voices ----------------------------------------------------------------------------
void AXMultiVoice_Init();
AXVPBMULTI* multi_voice_records();

// --- Guest reads -----------------------------------------------------------------------------
// Guest bytes for the mixer and the exports: an unreadable byte reads as 0 and is logged once.
class GuestReader {
 public:
  const u8* span(u32 address, u32 length);  // null when not all readable
  u8 byte(u32 address) {
    if (address - lo_ < hi_ - lo_) [[likely]]
      return base_[address - lo_];
    return slow_byte(address);
  }
  s16 be16(u32 address) { return s16((u16(byte(address)) << 8) | byte(address + 1)); }

 private:
  u8 slow_byte(u32 address);
  u32 lo_ = 0, hi_ = 0;
  const u8* base_ = nullptr;
};
void log_unreadable(u32 address);
}  // namespace snd_core
