// The AX library on the emulated cores: guest callbacks are host functions in the code table,
// called through the bridge from guest threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "audio/ax.h"
#include "audio/frame_thread.h"
#include "audio/voice_params.h"
#include "ax_fixture.h"
#include "bridge/services.h"
#include "core/code_table.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "scheduler_harness.h"

namespace {
using namespace snd_core;
using ks::test::kSamples;

// A pass gives an empty string and a failure gives its text, so checks joined with + report every
// failure at once instead of stopping at the first.
std::string check(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

// Runs body on a guest thread with a bridge record; returns its error text.
std::string on_guest(const char* name, s32 priority, u8 affinity, const std::function<std::string()>& body) {
  // error is written before done is set, and the waiting side reads it after it has seen done.
  // Setting done first would let the caller copy the string while it is still being assigned.
  std::atomic<bool> done{false};
  std::string error;
  ks::test::service(name, priority, affinity, [&](ks::os::Thread& self) {
    lib_bridge::with_cpu_state(&self.context, [&] { error = body(); });
    done = true;
  });
  if (!ks::test::wait_until([&] { return done.load(); })) return std::string(name) + " did not finish";
  return error;
}


// A guest thread that runs the jobs it is given, one after another, as the same thread.
class Actor {
 public:
  // The thread stays in its loop for good and polls job_. Voice and user protection belong to a
  // thread, so a test that begins in one step and ends in a later one needs both steps on the same
  // thread.
  explicit Actor(const char* name) {
    ks::test::service(name, 16, 7, [this](ks::os::Thread& self) {
      lib_bridge::with_cpu_state(&self.context, [this] {
        for (;;) {
          if (std::function<std::string()>* job = job_.load()) {
            result_ = (*job)();
            // Clearing job_ comes after result_ is stored, because null is what run() takes as
            // "finished". From here on the job must not be touched: it is a parameter of run(),
            // which may already have returned.
            job_ = nullptr;
          } else {
            // Sleeping, not spinning, leaves the core to other guest threads while there is no
            // job. The length is 0.1 ms.
            lib_bridge::sleep_ticks(6'216);
          }
        }
      });
    });
  }
  // Hands over the address of its own parameter and waits until the thread clears it, so the
  // function object outlives the job. There is one slot and no queue: call it from one thread at a
  // time.
  std::string run(std::function<std::string()> body) {
    job_ = &body;
    if (!ks::test::wait_until([&] { return job_.load() == nullptr; })) return "a job did not finish";
    return result_;
  }

 private:
  // Null means idle, anything else is a job waiting or running. result_ has no lock of its own and
  // relies on this hand-over.
  std::atomic<std::function<std::string()>*> job_{nullptr};
  std::string result_;
};

// The drop callbacks store their raw arguments here. r3 to r5 are the first three integer
// arguments in the PowerPC calling convention, and the voice arrives as a guest address, not as a
// host pointer.
u32 g_cbVoice = 0, g_cbxArgs[3] = {};
void drop_callback(BridgeCpuState* s) { g_cbVoice = s->gpr[3]; }
void drop_callback_ex(BridgeCpuState* s) {
  g_cbxArgs[0] = s->gpr[3];
  g_cbxArgs[1] = s->gpr[4];
  g_cbxArgs[2] = s->gpr[5];
}

// Fills the voices with 96 of priority 5, then asks for one of priority 6. The first one acquired
// must be taken, and both of its callbacks must have run by the time the acquire returns.
TEST(AxOnCores, StealingCallsTheDroppedVoicesCallbacks) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::dispatch::ensure_code_table();
    const u32 cb = lib_bridge::make_guest_callable(&drop_callback);
    const u32 cbx = lib_bridge::make_guest_callable(&drop_callback_ex);
    ks::os::start_cores();
    return on_guest("game", 16, 7, [&] {
      AXVPB* first = AXAcquireVoiceEx(5, cbx, 0xC0C0);
      // AXAcquireVoiceEx was given the extended callback alone, so the plain one is written into
      // the record by hand.
      first->callback = cb;
      first->playbackState = 1;
      // Counting from 1 adds 95 voices to the one above, 96 in all.
      for (int i = 1; i < 96; ++i) AXAcquireVoice(5, 0, 0);
      AXVPB* v = AXAcquireVoice(6, 0, 0);
      const u32 address = ks::mem::guest_address_of(first);
      // The stolen record is handed out again, so first and v are the same memory and the fields
      // read here are the new owner's. callbackEx has to be 0 because the new acquire passed 0.
      return check(v == first, "not the oldest voice") + check(g_cbVoice == address, "callback argument") +
             check(g_cbxArgs[0] == address && g_cbxArgs[1] == 0xC0C0 && g_cbxArgs[2] == 0, "callbackEx arguments") +
             check(v->depopRequest == 1u, "no depop request") + check(v->callbackEx == 0u, "callbacks kept");
    });
  });
}

// Protection nests per thread: the owner's begins return 1 and 2, its ends 1 and 0. Another thread
// gets -1 from both calls while the voice is owned, and -3 from an end once nobody owns it.
// AXVoiceIsProtected answers for the calling thread, so it is false for the owner.
TEST(AxOnCores, VoiceProtectionBelongsToOneThread) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::os::start_cores();
    Actor a("a"), b("b");
    AXVPB* v = AXAcquireVoice(5, 0, 0);
    std::string e = a.run([&] {
      const s32 r1 = AXVoiceBegin(v), r2 = AXVoiceBegin(v);
      return check(r1 == 1, "first begin " + std::to_string(r1)) + check(r2 == 2, "second begin " + std::to_string(r2));
    });
    // Each call in its own statement: the operands of + are evaluated in no fixed order.
    e += b.run([&] {
      std::string r = check(AXVoiceBegin(v) == -1, "begin by another thread");
      r += check(AXVoiceEnd(v) == -1, "end by another");
      return r + check(AXVoiceIsProtected(v), "not protected for another thread");
    });
    e += a.run([&] {
      std::string r = check(!AXVoiceIsProtected(v), "protected for its owner");
      r += check(AXVoiceEnd(v) == 1, "first end");
      return r + check(AXVoiceEnd(v) == 0, "last end");
    });
    e += b.run([&] { return check(AXVoiceEnd(v) == -3, "end of an unowned voice"); });
    return e;
  });
}

TEST(AxOnCores, UserProtectionHoldsChangesUntilItsEnd) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::os::start_cores();
    AXVPB* v = AXAcquireVoice(5, 0, 0);
    // Syncs once before the protected part, so that what the acquire left pending is not mistaken
    // for the volume change under test.
    AXVoice_SyncAll();
    // The volume is big-endian in the first two bytes: 0x40, 0x00 is the 0x4000 expected in the
    // processing record.
    const u8 ve[4] = {0x40, 0x00, 0, 0};
    // A reference, not a copy: the checks below must see what each later sync writes into the
    // record.
    const AXVPBInternal_t& q = proc_records()[v->index];
    return on_guest("a", 16, 7, [&] {
      std::string e = check(AXUserBegin() == 1, "begin");
      AXSetVoiceVe(v, ve);
      AXVoice_SyncAll();
      e += check(q.volume != 0x4000, "applied while protected") + check(v->syncFlags != 0u, "flags dropped");
      e += check(AXUserEnd() == 0, "end");
      AXVoice_SyncAll();
      return e + check(q.volume == 0x4000, "not applied after the end");
    });
  });
}

// Two threads hold user protection at the same time, each having changed one voice. Ending them in
// the order they began must leave no entry behind, as a leftover one would keep a voice owned and
// its changes held back.
TEST(AxOnCores, UserEndsInAnyOrderEmptyTheTable) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::os::start_cores();
    Actor a("a"), b("b");
    AXVPB* va = AXAcquireVoice(5, 0, 0);
    AXVPB* vb = AXAcquireVoice(5, 0, 0);
    AXVoice_SyncAll();
    const u8 ve[4] = {0x20, 0x00, 0, 0};
    std::string e = a.run([&] {
      std::string r = check(AXUserBegin() == 1, "a begin");
      AXSetVoiceVe(va, ve);
      return r;
    });
    e += b.run([&] {
      std::string r = check(AXUserBegin() == 1, "b begin");
      AXSetVoiceVe(vb, ve);
      return r;
    });
    // a ends first although its entry is not the last one.
    e += a.run([&] { return check(AXUserEnd() == 0, "a end"); });
    e += b.run([&] { return check(AXUserEnd() == 0, "b end"); });
    e += check(!AXUserIsProtected(), "the table did not empty");
    e += a.run([&] {
      AXSetVoiceVe(va, ve);  // no protection: touching makes no owner
      return check(!AXVoiceOwner_IsOwned(va) && !AXVoiceOwner_IsOwned(vb), "an owner stayed");
    });
    // Both protections are over by now, so this sync has to deliver both volumes, 0x20, 0x00 being
    // 0x2000.
    AXVoice_SyncAll();
    return e + check(proc_records()[va->index].volume == 0x2000 && proc_records()[vb->index].volume == 0x2000,
                     "changes never reached the mixer");
  });
}

// The drop callback is guest code that gets switched out while the voice list lock is held;
// a frame thread of better priority on the same core must let it finish.
std::atomic<bool> g_inCallback{false}, g_axTrying{false};
// Holds the acquiring thread inside the steal until the other thread announces that it is about to
// sync.
void yielding_drop_callback(BridgeCpuState*) {
  g_inCallback = true;
  while (!g_axTrying) lib_bridge::yield();
  // A few more turns let the other thread get from setting g_axTrying to the lock itself while
  // this callback has still not returned.
  for (int i = 0; i < 3; ++i) lib_bridge::yield();
}

TEST(AxOnCores, AYieldingDropCallbackBesideTheFrameThreadOnOneCore) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::dispatch::ensure_code_table();
    const u32 cb = lib_bridge::make_guest_callable(&yielding_drop_callback);
    // Every voice carries the callback, so whichever one the later acquire steals will run it.
    for (int i = 0; i < 96; ++i) AXAcquireVoice(5, cb, 0);
    ks::os::start_cores();
    std::atomic<bool> axDone{false}, gameDone{false};
    // Both threads have affinity 1 and so share one core, and 14 is the better priority. If
    // waiting for the lock kept the core busy, the lock's holder could not run again and neither
    // thread would finish.
    ks::test::service("AX IST", 14, 1, [&](ks::os::Thread& self) {
      lib_bridge::with_cpu_state(&self.context, [&] {
        while (!g_inCallback) lib_bridge::sleep_ticks(6'216);  // 0.1 ms
        // Set just before the sync because the call may block. The callback waits for this flag,
        // so setting it afterwards would hang the test by itself.
        g_axTrying = true;
        AXVoice_SyncAll();
      });
      axDone = true;
    });
    ks::test::service("game", 16, 1, [&](ks::os::Thread& self) {
      lib_bridge::with_cpu_state(&self.context, [&] { AXAcquireVoice(6, 0, 0); });
      gameDone = true;
    });
    const bool finished = ks::test::wait_until([&] { return axDone && gameDone; });
    return check(finished, "the two threads hung on the voice list lock");
  });
}

// Plain globals are enough here: the test calls AX_ProcessFrame on its own guest thread, and
// init_ax starts no frame thread.
std::vector<std::string> g_trace;
u32 g_auxSeen[2] = {}, g_auxInfo[3] = {};
int g_auxCalls = 0;
// r3 points to a table of guest addresses, one per channel. The first leads to channel 0, whose
// 32-bit sample 10 lies 40 bytes in. The first two calls are recorded, which also keeps the index
// inside g_auxSeen. r4 is the value given at registration, r5 points to two 32-bit numbers.
void aux_callback(BridgeCpuState* s) {
  g_trace.push_back("aux");
  const u32 table = s->gpr[3];
  const u32 channel0 = ks::mem::load_be<u32>(ks::mem::host_ptr(table));
  if (g_auxCalls < 2) g_auxSeen[g_auxCalls] = ks::mem::load_be<u32>(ks::mem::host_ptr(channel0 + 4 * 10));
  ++g_auxCalls;
  g_auxInfo[0] = s->gpr[4];
  g_auxInfo[1] = ks::mem::load_be<u32>(ks::mem::host_ptr(s->gpr[5]));
  g_auxInfo[2] = ks::mem::load_be<u32>(ks::mem::host_ptr(s->gpr[5] + 4));
}
void frame_callback(BridgeCpuState*) { g_trace.push_back("frame"); }
void app_callback_1(BridgeCpuState*) { g_trace.push_back("app1"); }
void app_callback_2(BridgeCpuState*) { g_trace.push_back("app2"); }
u16 g_tvSampleCount = 0;
void tv_final_mix(BridgeCpuState* s) {
  g_trace.push_back("tv");
  g_tvSampleCount = ks::mem::load_be<u16>(ks::mem::host_ptr(s->gpr[3] + 6));
}
void drc_final_mix(BridgeCpuState*) { g_trace.push_back("drc"); }

// The voice reaches the TV mix through aux A alone. Frame 1 hands the aux callback silence and
// mixes 0; frame 2 hands it frame 1's samples, 1000 each, and the mix then holds 1000 * 256 =
// 256000.
TEST(AxOnCores, CallbacksRunInFrameOrderAndAuxReturnsAreOneFrameLate) {
  ks::test::run_scenario([] {
    ks::test::init_ax(1, 1);
    ks::dispatch::ensure_code_table();
    auto callable = [](lib_bridge::CpuHandler h) { return lib_bridge::make_guest_callable(h); };
    const u32 aux = callable(&aux_callback), frame = callable(&frame_callback), app1 = callable(&app_callback_1),
              app2 = callable(&app_callback_2), tv = callable(&tv_final_mix), drc = callable(&drc_final_mix);
    ks::os::start_cores();
    return on_guest("AX IST", 14, 7, [&] {
      // The 64 application slots first: 65 registrations, then they are cleared again.
      std::string e;
      for (u32 i = 0; i < 64; ++i) e += check(AXRegisterAppFrameCallback(0x1000 + 4 * i) == 0, "slot");
      e += check(AXRegisterAppFrameCallback(0x2000) == -15, "65th registration");
      e += check(AXDeregisterAppFrameCallback(0x2000) == -16, "unknown deregistration");
      // These addresses are made up and have no code behind them, so they must be gone before the
      // first frame calls the registered callbacks.
      for (u32 i = 0; i < 64; ++i) AXDeregisterAppFrameCallback(0x1000 + 4 * i);

      AXRegisterAuxCallback(0, 0, 0, aux, 0x77);
      AXRegisterFrameCallback(frame);
      AXRegisterAppFrameCallback(app1);
      AXRegisterAppFrameCallback(app2);
      AXRegisterDeviceFinalMixCallback(0, tv);
      AXRegisterDeviceFinalMixCallback(1, drc);

      // All samples are equal, so the value checked at index 10 does not depend on the play
      // position. The 16 samples loop because a frame needs 144.
      ks::test::put_pcm16(kSamples, std::vector<s16>(16, 1000));
      AXVPB* v = AXAcquireVoice(10, 0, 0);
      AXVoiceOffsets o{};
      o.format = 10;
      o.loopFlag = 1;
      o.endOffset = 15;
      o.samples = kSamples;
      AXSetVoiceOffsets(v, o);
      AXSetVoiceSrcType(v, 0);
      // 0x8000 is full volume, here and in the device mix below: a sample of 1000 is still 1000
      // when the aux callback sees it.
      const u8 ve[4] = {0x80, 0, 0, 0};
      AXSetVoiceVe(v, ve);
      u8 mix[96] = {};
      ks::mem::store_be<u16>(mix + 4, 0x8000);  // channel 0, aux A only
      AXSetVoiceDeviceMix(v, 0, 0, mix);
      AXSetVoiceState(v, 1);

      AX_ProcessFrame();
      // Read between the two frames, since the next one mixes into the same buffer.
      const s32 first = tv_mix()[10];
      AX_ProcessFrame();
      const s32 second = tv_mix()[10];
      std::string order;
      for (const auto& t : g_trace) order += t + " ";
      return e + check(order == "aux frame app1 app2 tv drc aux frame app1 app2 tv drc ", "order: " + order) +
             check(g_auxSeen[0] == 0, "the first aux call saw more than silence") +
             check(g_auxSeen[1] == 1000, "the second aux call did not see the previous frame") +
             check(g_auxInfo[0] == 0x77 && g_auxInfo[1] == 6 && g_auxInfo[2] == 144, "aux arguments") +
             check(first == 0 && second == 1000 * 256, "aux return " + std::to_string(first) + " " +
                                                           std::to_string(second)) +
             check(g_tvSampleCount == 144, "final mix sample count");
    });
  });
}

// Atomic because the frame thread counts while the test's thread polls.
std::atomic<int> g_frames{0};
void counting_frame_callback(BridgeCpuState*) { ++g_frames; }

TEST(AxOnCores, TheFrameThreadRunsFramesWithoutADevice) {
  ks::test::run_scenario([] {
    ks::test::boot_audio_memory();
    ks::dispatch::ensure_code_table();
    const u32 counter = lib_bridge::make_guest_callable(&counting_frame_callback);
    ks::os::start_cores();
    std::string e = on_guest("game", 16, 7, [&] {
      // AX_Init, unlike the fixture's init_ax, also starts the frame thread.
      AX_Init(1, 0, 1, 0);
      AXRegisterFrameCallback(counter);
      ks::os::Thread* first = ks::audio::g_axThread;
      AX_Quit();
      AX_Init(1, 0, 1, 0);  // a second start leaves the one thread
      AXRegisterFrameCallback(counter);
      return check(first && ks::audio::g_axThread == first, "a second thread");
    });
    // The game thread's work is over here, so the ten frames must come from the frame thread
    // without any help.
    return e + check(ks::test::wait_until([] { return g_frames >= 10; }), "no frames");
  });
}

std::atomic<int> g_tvFinalMixes{0};
void counting_tv_final_mix(BridgeCpuState*) { ++g_tvFinalMixes; }

// A game thread quits and starts AX again and again while the frame thread mixes: the frame
// never meets half-reset tables, and never calls a final-mix callback that was just cleared
// (address 0).
TEST(AxOnCores, QuitAndInitWhileTheFrameThreadRuns) {
  ks::test::run_scenario([] {
    ks::test::boot_audio_memory();
    ks::dispatch::ensure_code_table();
    const u32 tv = lib_bridge::make_guest_callable(&counting_tv_final_mix);
    ks::os::start_cores();
    return on_guest("game", 16, 1, [&] {
      AX_Init(1, 0, 1, 0);
      u32 cycles = 0;
      // Ends after 50 final mixes, however many restarts that takes. If frames stop coming the
      // loop does not end, and on_guest reports that the thread did not finish.
      for (; g_tvFinalMixes.load() < 50; ++cycles) {
        AXRegisterDeviceFinalMixCallback(0, tv);
        AXVPB* v = AXAcquireVoice(10, 0, 0);
        if (v) AXSetVoiceState(v, 1);
        lib_bridge::yield();
        AX_Quit();
        AX_Init(1, 0, 1, 0);
      }
      // Starts at 1 so that the 0 checked below must come from the getter. The loop's last steps
      // are a quit and an init with no registration after them.
      u32 callback = 1;
      AXGetDeviceFinalMixCallback(0, &callback);
      return check(cycles > 0, "no cycle ran") + check(callback == 0, "the callback outlived AX_Quit");
    });
  });
}

// Times are in nanoseconds. A frame started with false moves the deadline by 3 ms, with true by
// 2.9 ms, counted from the old deadline and not from now, so small delays do not add up.
TEST(AxPacing, DeadlinesAdvanceByWholePeriodsAndGiveUpPastAHundredMilliseconds) {
  using ks::audio::FramePacer;
  FramePacer p(1'000'000'000);
  EXPECT_TRUE(p.due(1'000'000'000));
  p.start_frame(1'000'000'000, false);
  EXPECT_EQ(p.deadline(), 1'003'000'000u);
  EXPECT_FALSE(p.due(1'002'999'999));
  p.start_frame(1'003'000'000, true);
  EXPECT_EQ(p.deadline(), 1'005'900'000u);

  // 50 ms late: frames follow back to back until the deadline is ahead again.
  const u64 now = p.deadline() + 50'000'000;
  int backToBack = 0;
  while (p.due(now)) {
    p.start_frame(now, false);
    ++backToBack;
  }
  // 16 frames of 3 ms cover 48 of the 50 ms and the next is still due; the 17th reaches 51 ms, 1
  // ms ahead of now.
  EXPECT_EQ(backToBack, 17);
  EXPECT_GT(p.deadline(), now);

  // 150 ms late: the schedule moves to now.
  const u64 later = p.deadline() + 150'000'000;
  p.start_frame(later, true);
  // Counted from later, not from the old deadline: the 150 ms are dropped instead of being caught
  // up with some 50 frames in a row.
  EXPECT_EQ(p.deadline(), later + 2'900'000);
  EXPECT_FALSE(p.due(later + 2'899'999));
}
}  // namespace
