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
// Begins the scrolling region of a page's text, leaving `rows_below` rows of buttons in view
// under it; ImGui::EndChild ends it.
bool begin_text_region(int rows_below);
// The colours both pages draw hints, success and errors in.
extern const ImVec4& kHintColour;
extern const ImVec4& kSuccessColour;
extern const ImVec4& kErrorColour;
// The setup window's height, in unscaled pixels, with or without the randomized-copy notice.
int setup_height(const std::string& notice);
// Where the setup page drew its parts in its last frame, in the window's pixels.
struct SetupLayout {
  struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  Box folder, text_region, browse, play, quit;
  float text_end = 0;    // the bottom of the region's last line, scrolled as shown
  float scroll_max = 0;  // how far the region scrolls; 0 when its text is shown whole
};
// The setup page's body; `pressed_play` is set when Play counted as pressed.
bool setup_page(SetupWindow& window, FolderChoice& choice, bool& pressed_play, SetupLayout* layout = nullptr);
}  // namespace ks::setup
