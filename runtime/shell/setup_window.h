// The small window the runtime opens before the game's own window exists: to choose the
// game dump (the setup page) and to watch the game module's build (the build page).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct ImGuiContext;
struct ImVec4;

namespace ks::platform {
struct UiWindow;
}

namespace ks::setup {
struct SetupWindow {
  std::function<void(const std::filesystem::path&)> drop_handler;
  platform::UiWindow* window = nullptr;
  ImGuiContext* imgui = nullptr;  // null: the window is unusable
  bool close_requested = false;
  float scale = 1.0f;

  void create(int height);
  void destroy();
};

// Runs events and frames until the page returns false or the window is closed.
void run_frames(SetupWindow& window, const std::function<bool()>& page);

struct FolderChoice {
  std::filesystem::path& folder;
  std::string& status;
  bool& valid;
  // Why the randomized copy will not be played, shown under the status; empty for none.
  std::string notice = {};
  void check(const std::filesystem::path& path);
};

// The chosen, validated dump folder, or empty when the user quit or the window failed.
std::filesystem::path setup_screen(const std::filesystem::path& initial_folder);
// The folder picked in the system's folder picker, or empty; nullopt when no picker exists.
std::optional<std::filesystem::path> choose_folder_dialog();
void draw_wrapped(const std::string& text, const ImVec4* colour = nullptr);
// The colours both pages draw hints, success and errors in.
extern const ImVec4& kHintColour;
extern const ImVec4& kSuccessColour;
extern const ImVec4& kErrorColour;
// The setup page's body; `pressed_play` is set when Play counted as pressed.
bool setup_page(SetupWindow& window, FolderChoice& choice, bool& pressed_play);
}  // namespace ks::setup
