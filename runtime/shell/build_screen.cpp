/*
 * Runs the game module's build on its own thread while a window shows the progress and, if it
 * fails, the reason. The thread and the page share one BuildProgress: the page polls its stage,
 * counts and flags, and reads the error text under its mutex. The page ends on success, Quit or
 * Cancel. Whichever it is, the thread must be done before the shared record is freed.
 */
#include "shell/build_screen.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "core/log.h"
#include "platform/env.h"
#include "shell/setup_window.h"

namespace ks::setup {
namespace {

struct BuildScreen {
  std::filesystem::path game_folder;
  std::unique_ptr<game_module::BuildProgress> progress;
  std::chrono::steady_clock::time_point start;
  bool succeeded = false;

  // Replaces the previous record, which is allowed only once its thread is done; "Try again" is
  // drawn only then. The clock restarts too, so a retry counts from 0:00.
  void start_build() {
    progress = std::make_unique<game_module::BuildProgress>();
    start = std::chrono::steady_clock::now();
    game_module::start_build_thread(game_folder, progress.get());
  }
  f64 elapsed() const { return std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count(); }
  void wait_done(int step_ms) const {
    while (!progress->done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
};
}  // namespace

std::string build_intro(const std::string& reason) {
  std::string intro;
  if (!reason.empty()) {
    intro = reason + ". ";
    intro[0] = char(std::toupper(static_cast<unsigned char>(intro[0])));
  }
  return intro +
         "Kestrel translates the code from your copy of the game and compiles it for this PC. This "
         "happens once, takes a few minutes and works offline. Nothing from the game is uploaded or "
         "shared.";
}

// Translation has no count to go by, so its share grows with time: 35 s gives 0.3 * 0.5 = 0.15,
// and the cap holds it at 0.291 from about 68 s. Compiling goes by parts: 10 of 20 gives 0.3 +
// 0.325 = 0.625.
f64 build_fraction(const game_module::BuildProgress& p, f64 t) {
  switch (p.stage.load()) {
    case 0: return 0.3 * std::min(t / 70.0, 0.97);
    case 1: {
      const int total = p.parts_total.load();
      return total == 0 ? 0.3 : 0.3 + 0.65 * f64(p.parts_done.load()) / f64(total);
    }
    case 2: return 0.96;
    default: return 1.0;
  }
}

std::string build_status(const game_module::BuildProgress& p, f64 t) {
  const s64 s = s64(t);
  switch (p.stage.load()) {
    case 0: return fmt::format("Translating the game's code...   {}:{:02}", s / 60, s % 60);
    case 1:
      return fmt::format("Compiling: {} of {} parts   {}:{:02}", p.parts_done.load(), p.parts_total.load(),
                         s / 60, s % 60);
    default: return "Putting it together...";
  }
}

bool build_screen(const std::filesystem::path& game_folder, const std::string& reason) {
  BuildScreen screen;
  screen.game_folder = game_folder;
  const std::string intro = build_intro(reason);
  // Without a window, or with KS_NO_MSGBOX (a scripted or headless run, whose screen nobody
  // sees), nobody can answer "Try again" or "Quit": a failed build ends the run with its reason.
  const bool unseen = platform::has_env("KS_NO_MSGBOX");
  const auto end_unseen = [&] {
    if (!screen.progress->failed.load()) return true;
    std::lock_guard lock(screen.progress->mutex);
    log::fatal("The game code couldn't be built for this PC: {}", screen.progress->error);
  };
  SetupWindow window;
  window.create(210);
  screen.start_build();
  if (!window.imgui) {
    screen.wait_done(100);
    window.destroy();
    return end_unseen();
  }
  run_frames(window, [&] {
    ImGui::TextUnformatted("Preparing the game for your PC");
    draw_wrapped(intro, &kHintColour);
    ImGui::Spacing();
    auto& p = *screen.progress;
    if (p.done.load() && !p.failed.load()) {
      screen.succeeded = true;
      return false;
    }
    if (p.done.load()) {
      if (unseen) return false;
      std::string error;
      {
        // Copied out so that the lock isn't held while the page draws.
        std::lock_guard lock(p.mutex);
        error = p.error;
      }
      begin_text_region(1);
      draw_wrapped(error, &kErrorColour);
      ImGui::EndChild();
      // start_build frees the record `p` refers to, so nothing after it in this frame may use `p`.
      if (ImGui::Button("Try again")) screen.start_build();
      ImGui::SameLine();
      return !ImGui::Button("Quit");
    }
    const f64 t = screen.elapsed();
    ImGui::ProgressBar(float(build_fraction(p, t)), ImVec2(-1.0f, 0.0f));
    ImGui::TextUnformatted(build_status(p, t).c_str());
    ImGui::Spacing();
    return !ImGui::Button("Cancel");
  });
  window.destroy();
  if (unseen && screen.progress->done.load()) return end_unseen();
  // The thread still uses a record that `screen` owns, so it is told to stop and then waited for.
  // A build that completes after Cancel still returns false.
  screen.progress->cancel.store(true);
  screen.wait_done(50);
  return screen.succeeded;
}
}  // namespace ks::setup
