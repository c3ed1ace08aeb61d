/*
 * Runs the AX frames on a guest service thread that never ends. ist_thread blocks until its
 * pacer's deadline, moves the deadline on and calls AX_RunFrame.
 */
#include "audio/frame_thread.h"

#include <mutex>

#include "audio/ax.h"
#include "audio/output_device.h"
#include "bridge/services.h"
#include "core/log.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"

namespace ks::audio {
ks::os::Thread* g_axThread = nullptr;

namespace {
void ist_thread(ks::os::Thread& self) {
  lib_bridge::with_cpu_state(&self.context, [&] {
    resume_outputs(true);
    FramePacer pacer(ks::os::host_ns());
    for (;;) {
      u64 now = ks::os::host_ns();
      // The clock is read again after each block, so waking early only leads to another wait.
      while (!pacer.due(now)) {
        ks::os::sched_lock();
        ks::os::block(&self, nullptr, pacer.deadline());
        ks::os::sched_unlock();
        now = ks::os::host_ns();
      }
      // The next deadline is set before the frame runs, so the frame's own time counts: one that
      // takes 1 ms leaves 2 ms of a 3 ms period.
      pacer.start_frame(now, output_wants_data());
      snd_core::AX_RunFrame();
    }
  });
}
}  // namespace

void start_ax_thread() {
  // The thread outlives AX_Quit, so a later AX_Init finds it here and starts no second one.
  if (g_axThread) return;
  g_axThread = ks::os::start_service_thread("AX IST", 14, 7, 16384, &ist_thread);
  bool device;
  {
    std::shared_lock lock(g_outputLock);
    device = g_tvDevice != nullptr;
  }
  ks::log::info("AX started (3 ms frames, {})", device ? "audio output on" : "no audio device");
}
}  // namespace ks::audio

namespace snd_core {
void AX_StartFrameThread() {
  g_axFrameBusy = false;
  ks::audio::start_ax_thread();
}
}  // namespace snd_core
