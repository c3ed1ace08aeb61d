// The snd_core and sndcore2 modules through their registered handlers, as the game calls
// them. Built twice: with and without KS_LIB_LOG.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/ax.h"
#include "audio/module.h"
#include "ax_fixture.h"
#include "bridge/cos_module.h"
#include "core/hle_registry.h"
#include "scheduler_harness.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// Exports that must be found in both libraries. A name listed here but missing from one of them
// fails the registration test.
const char* const kCommon[] = {
    "AXInit", "AXInitEx", "AXIsInit", "AXQuit", "AXGetMaxVoices", "AXGetInputSamplesPerFrame",
    "AXGetInputSamplesPerSec", "AXSetDefaultMixerSelect", "AXGetDefaultMixerSelect",
    "AXGetDeviceFinalMixCallback", "AXRegisterDeviceFinalMixCallback", "AXRegisterAppFrameCallback",
    "AXDeregisterAppFrameCallback", "AXRegisterFrameCallback", "AXRegisterCallback", "AXRegisterAuxCallback",
    "AXGetAuxCallback", "AXSetAuxReturnVolume", "AXGetDeviceMode", "AXSetDeviceUpsampleStage",
    "AXGetDeviceUpsampleStage", "AXAcquireVoiceEx", "AXAcquireVoice", "AXFreeVoice", "AXUserIsProtected",
    "AXUserBegin", "AXUserEnd", "AXVoiceBegin", "AXVoiceEnd", "AXVoiceIsProtected", "AXCheckVoiceOffsets",
    "AXSetDeviceRemixMatrix", "AXGetDeviceRemixMatrix", "AXGetDeviceFinalOutput",
    // the voice exports
    "AXSetVoiceDeviceMix", "AXComputeLpfCoefs", "AXSetVoiceState", "AXSetVoiceType", "AXSetVoiceAdpcmLoop",
    "AXSetVoiceSrc", "AXSetVoiceSrcType", "AXSetVoiceSrcRatio", "AXSetVoiceVe", "AXSetVoiceAdpcm",
    "AXSetVoiceLoop", "AXSetVoiceLpf", "AXSetVoiceLpfCoefs", "AXSetVoiceBiquad", "AXSetVoiceBiquadCoefs",
    "AXSetVoiceOffsets", "AXSetVoiceOffsetsEx", "AXSetVoiceCurrentOffset", "AXSetVoiceCurrentOffsetEx",
    "AXSetVoiceLoopOffset", "AXSetVoiceLoopOffsetEx", "AXSetVoiceEndOffset", "AXSetVoiceEndOffsetEx",
    "AXSetVoiceSamplesAddr", "AXIsVoiceRunning", "AXGetVoiceLoopCount", "AXGetVoiceOffsets",
    "AXGetVoiceCurrentOffsetEx"};
// These must be found in sndcore2 and must be absent from snd_core, which the registration test
// also checks.
const char* const kOnlySndcore2[] = {
    "AXInitWithParams", "AXAcquireMultiVoice", "AXFreeMultiVoice", "AXGetMultiVoiceReformatBufferSize",
    "AXIsMultiVoiceRunning", "AXSetMultiVoiceType", "AXSetMultiVoiceAdpcm", "AXSetMultiVoiceSrcType",
    "AXSetMultiVoiceOffsets", "AXSetMultiVoiceVe", "AXSetMultiVoiceSrcRatio", "AXSetMultiVoiceSrc",
    "AXSetMultiVoiceLoop", "AXSetMultiVoiceState", "AXSetMultiVoiceAdpcmLoop"};
// Stops the build when a name is added or dropped without adjusting the totals, so a list cannot
// shrink unnoticed.
static_assert(std::size(kCommon) == 62 && std::size(kCommon) + std::size(kOnlySndcore2) == 77);

// Both libraries work on one shared audio state. That is why quitting through snd_core in TearDown
// also ends what a test started through sndcore2, and why each test begins uninitialised.
class Module : public ::testing::Test {
 protected:
  // Guest memory has to be up before the modules register and are entered. This runs once for the
  // suite, as the handlers stay registered between tests.
  static void SetUpTestSuite() {
    ks::test::boot_guest_system();
    ks::test::boot_audio_memory();
    for (COSModule* m : {snd_core::GetCOSModuleSndcore1(), snd_core::GetCOSModuleSndcore2()}) {
      m->RegisterExports();
      m->NotifyEntry(0, 1);
    }
  }
  void TearDown() override { call("snd_core", "AXQuit"); }

  // Calls an export as the game would; returns r3.
  u32 call(const char* lib, const char* name, std::vector<u32> args = {}, f64 f1 = 0) {
    ks::hle::Handler h = ks::hle::find_function(lib, name);
    EXPECT_NE(h, nullptr) << lib << "::" << name;
    // A missing export has already failed the expectation above; returning here avoids a call
    // through a null handler.
    if (!h) return 0xDEAD;
    GuestContext ctx{};
    ctx.gpr[1] = kStack;
    // A handler that takes no arguments and sets no result returns this marker, so it cannot pass
    // for a plausible value. With arguments, the first one replaces it.
    ctx.gpr[3] = 0xDEADBEEF;
    // Integer arguments go into r3 and up and the float into f1, counted separately as in the
    // PowerPC calling convention. A float therefore does not use up an integer register.
    for (size_t i = 0; i < args.size(); ++i) ctx.gpr[3 + i] = args[i];
    ctx.fpr[1].ps0 = f1;
    ctx.lr = 0x02001000;
    h(&ctx, ks::mem::guest_base);
    return ctx.gpr[3];
  }
  // The stack grows down from here and starts 0x40000 bytes above the scratch area, so handler
  // frames stay clear of the records that tests place there.
  static constexpr u32 kStack = ks::test::kSamples + 0x80000;
  static constexpr u32 kScratch = ks::test::kSamples + 0x40000;
};

TEST_F(Module, BothLibrariesRegisterTheirExports) {
  for (const char* name : kCommon) {
    EXPECT_NE(ks::hle::find_function("snd_core", name), nullptr) << name;
    EXPECT_NE(ks::hle::find_function("sndcore2", name), nullptr) << name;
  }
  for (const char* name : kOnlySndcore2) {
    EXPECT_EQ(ks::hle::find_function("snd_core", name), nullptr) << name;
    EXPECT_NE(ks::hle::find_function("sndcore2", name), nullptr) << name;
  }
  // Each library has handlers of its own.
  EXPECT_NE(ks::hle::find_function("snd_core", "AXInit"), ks::hle::find_function("sndcore2", "AXInit"));
}

TEST_F(Module, InitialisationDecidesTheRateAndTheVoiceCount) {
  EXPECT_EQ(call("snd_core", "AXGetMaxVoices"), 0u);
  call("snd_core", "AXInit");
  EXPECT_EQ(call("snd_core", "AXIsInit"), 1u);
  EXPECT_EQ(call("snd_core", "AXGetMaxVoices"), 96u);
  // Both rates describe frames of 3 ms: 96 / 32000 here and 144 / 48000 after the second
  // initialisation.
  EXPECT_EQ(call("snd_core", "AXGetInputSamplesPerFrame"), 96u);
  EXPECT_EQ(call("snd_core", "AXGetInputSamplesPerSec"), 32000u);
  EXPECT_EQ(snd_core::ax_state().flavour, 0);
  call("snd_core", "AXQuit");
  EXPECT_EQ(call("snd_core", "AXGetMaxVoices"), 0u);

  // The parameter record is three big-endian words. The first picks 48 kHz, the second must be 0,
  // and the third is kept as it is in paramsWord.
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch), 1);
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch + 4), 0);
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch + 8), 0x55);
  call("sndcore2", "AXInitWithParams", {kScratch});
  EXPECT_EQ(call("sndcore2", "AXGetInputSamplesPerFrame"), 144u);
  EXPECT_EQ(call("sndcore2", "AXGetInputSamplesPerSec"), 48000u);
  EXPECT_EQ(snd_core::ax_state().flavour, 1);
  EXPECT_EQ(snd_core::ax_state().paramsWord, 0x55u);
  call("snd_core", "AXInit");  // already initialised: nothing changes
  EXPECT_EQ(snd_core::ax_state().flavour, 1);
  EXPECT_EQ(call("snd_core", "AXGetDefaultMixerSelect"), 1u);
}

TEST_F(Module, InitWithParamsRefusesANonZeroReservedWord) {
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch), 1);
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch + 4), 1);
  // The assertion ends the process, so the call runs in a child process that must exit with code 1
  // and print the message on stderr.
  EXPECT_EXIT(call("sndcore2", "AXInitWithParams", {kScratch}), ::testing::ExitedWithCode(1), "lib_assert failed");
}

TEST_F(Module, AcquireTracesOnlyWithLibLog) {
  call("sndcore2", "AXInit");
  testing::internal::CaptureStderr();
  const u32 voice = call("sndcore2", "AXAcquireVoice", {7, 0x1234, 0xABCDEF});
  const std::string err = testing::internal::GetCapturedStderr();
  // The first voice handed out is the last of the 96, and the first word of a voice is its index.
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(voice)), 95u);
  // The same test serves both runs: the environment decides at run time whether the trace line
  // must appear or must be absent.
  if (std::getenv("KS_LIB_LOG"))
    EXPECT_THAT(err, HasSubstr("[lib] AXAcquireVoice(7,0x00001234,0x00abcdef)"));
  else
    EXPECT_THAT(err, Not(HasSubstr("AXAcquireVoice")));
}

TEST_F(Module, FinalOutputNeedsRoomForAFrame) {
  call("sndcore2", "AXInit");
  const u32 buffer = kScratch, info = kScratch + 0x1000;
  // A frame needs 144 samples * 2 channels * 2 bytes = 576 bytes. A size of 500 is refused with
  // -11, 576 is just enough, and an unknown device gives -1 however large the buffer is.
  EXPECT_EQ(s32(call("sndcore2", "AXGetDeviceFinalOutput", {0, buffer, 500, info})), -11);
  EXPECT_EQ(s32(call("sndcore2", "AXGetDeviceFinalOutput", {2, buffer, 4096, info})), -1);
  EXPECT_EQ(call("sndcore2", "AXGetDeviceFinalOutput", {0, buffer, 576, info}), 0u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(info)), 2u);
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(info + 4)), 1u);
  // Byte 16 of the info record receives the size of the data in bytes, and its first word the
  // channel count.
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(info + 16)), 576u);
}

TEST_F(Module, OutPointersThatAreNullOrUnreadableStoreNothing) {
  call("sndcore2", "AXInit");
  // The query itself still succeeds when its result has nowhere to go, so a return of 0 does not
  // mean that a value was stored.
  EXPECT_EQ(call("sndcore2", "AXGetDeviceMode", {0, 0}), 0u);
  EXPECT_EQ(call("sndcore2", "AXGetDeviceMode", {0, 0x0100'0000}), 0u);  // outside every region
  EXPECT_EQ(call("sndcore2", "AXGetAuxCallback", {0, 0, 0, 0, 0x0100'0000}), 0u);
  // A four-byte store at this address would run past the top of the 32-bit address space, so
  // checking its first byte alone is not enough.
  EXPECT_EQ(call("sndcore2", "AXGetDeviceUpsampleStage", {0, 0xFFFFFFFE}), 0u);
  call("sndcore2", "AXComputeLpfCoefs", {16000, 0, 0x0100'0000});
  // Device mode 0 is the expected answer, so the word starts as 0x77 to prove that a readable
  // pointer really is written.
  u32 mode = 0x77;
  ks::mem::store_be<u32>(ks::mem::host_ptr(kScratch), mode);
  call("sndcore2", "AXGetDeviceMode", {0, kScratch});
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(kScratch)), 0u);
}

TEST_F(Module, PointersThatAreNoVoiceAreIgnored) {
  call("sndcore2", "AXInit");
  const u32 voice = call("sndcore2", "AXAcquireVoice", {7, 0, 0});
  testing::internal::CaptureStderr();
  // An address inside a voice is refused just like one outside the voice table; a pointer has to
  // name the start of a voice.
  call("sndcore2", "AXSetVoiceState", {voice + 8, 1});
  call("sndcore2", "AXSetVoiceState", {kScratch, 1});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(voice + 4)), 0u);  // still stopped
  EXPECT_EQ(call("sndcore2", "AXIsVoiceRunning", {kScratch}), 0u);
  // The running query answers 0 for such a pointer, as for a stopped voice, while this call
  // returns an error.
  EXPECT_EQ(s32(call("sndcore2", "AXVoiceBegin", {kScratch})), -1);
  // The same call with the real pointer does start the voice, so the ignored calls above failed
  // because of their pointers alone.
  call("sndcore2", "AXSetVoiceState", {voice, 1});
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(voice + 4)), 1u);
  EXPECT_EQ(call("sndcore2", "AXIsVoiceRunning", {voice}), 1u);
}

TEST_F(Module, FloatAndRecordArgumentsReachTheVoice) {
  call("sndcore2", "AXInit");
  const u32 voice = call("sndcore2", "AXAcquireVoice", {7, 0, 0});
  // The ratio travels in f1 and arrives as 16.16 fixed point: 0.5 * 65536 = 0x8000 in the
  // fraction. Records are indexed by voice, and the first voice acquired is 95.
  call("sndcore2", "AXSetVoiceSrcRatio", {voice}, 0.5);
  const snd_core::AXVPBInternal_t* p = &snd_core::param_records()[95];
  EXPECT_EQ(p->srcRatioFrac, 0x8000);
  // An offsets record that runs off the end of MEM2 reads as zeros past it: no samples.
  call("sndcore2", "AXSetVoiceOffsets", {voice, 0x50000000 - 8});
  // Byte 68 of the voice holds the samples address, which lies beyond the eight readable bytes of
  // the record.
  EXPECT_EQ(ks::mem::load_be<u32>(ks::mem::host_ptr(voice + 68)), 0u);
}
}  // namespace
