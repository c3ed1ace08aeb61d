#include "shell/setup_window.h"

#include <imgui.h>

#include <chrono>
#include <thread>

#include "core/log.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/ui_window.h"
#include "platform/utf8_path.h"
#include "settings/rando_game.h"
#include "shell/game_dump.h"

namespace ks::setup {
namespace {
constexpr int kWidth = 640;
const ImVec4 kHint{0.7f, 0.7f, 0.7f, 1.0f};
const ImVec4 kSuccess{0.45f, 0.85f, 0.45f, 1.0f};
const ImVec4 kError{1.0f, 0.45f, 0.40f, 1.0f};

// Used when no system folder picker is installed: the user types the path.
struct PathEntry {
  bool open = false;
  char buffer[1040] = {};
};
PathEntry g_entry;
}  // namespace

const ImVec4& kHintColour = kHint;
const ImVec4& kSuccessColour = kSuccess;
const ImVec4& kErrorColour = kError;

void SetupWindow::create(int height) {
  IMGUI_CHECKVERSION();
  imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  window = platform::ui_window_create("Kestrel setup", kWidth, height, &scale);
  // A screen nobody can see would wait for an answer for ever.
  if (!window && !platform::ui_window_no_display().empty())
    log::fatal("No display: {}", platform::ui_window_no_display());
  if (!window) {
    ImGui::DestroyContext(imgui);
    imgui = nullptr;
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().ScaleAllSizes(scale);
  ImFont* font = nullptr;
  auto font_file = platform::ui_font_file();
  if (!font_file.empty()) font = io.Fonts->AddFontFromFileTTF(platform::path_utf8(font_file).c_str(), 18.0f * scale);
  if (!font) {
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&cfg);
  }
}

void SetupWindow::destroy() {
  if (window) platform::ui_window_destroy(window);
  window = nullptr;
  if (imgui) ImGui::DestroyContext(imgui);
  imgui = nullptr;
  drop_handler = nullptr;
}

void run_frames(SetupWindow& w, const std::function<bool()>& page) {
  while (!w.close_requested) {
    platform::UiEvents ev;
    platform::ui_window_poll(w.window, ev);
    if (ev.dropped && w.drop_handler) w.drop_handler(*ev.dropped);
    if (ev.close_requested) w.close_requested = true;
    if (w.close_requested) return;
    if (ev.minimized) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::ui_window_new_frame(w.window);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0), 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##setup", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    bool keep = page();
    ImGui::End();
    ImGui::Render();
    platform::ui_window_present(w.window, ev.minimized);
    if (!keep) return;
  }
}

void FolderChoice::check(const std::filesystem::path& path) {
  if (path.empty()) return;
  GameRoot root = check_game_folder(path);
  folder = std::move(root.folder);
  status = std::move(root.why);
  valid = status.empty();
  if (valid) status = "Found The Starfold HD (USA). Ready to play.";
}

std::optional<std::filesystem::path> choose_folder_dialog() {
  return platform::choose_folder("Kestrel: choose your Starfold HD dump (the folder with code, content and meta)");
}

void draw_wrapped(const std::string& text, const ImVec4* colour) {
  ImGui::PushTextWrapPos(0.0f);
  if (colour)
    ImGui::TextColored(*colour, "%s", text.c_str());
  else
    ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}

bool setup_page(SetupWindow&, FolderChoice& choice, bool& pressed_play) {
  ImGui::TextUnformatted("Select your Starfold HD install");
  draw_wrapped(
      "Your own dump of the Wii U game (USA): the folder that contains code, content and meta. "
      "You can also drop it on this window.",
      &kHint);
  ImGui::Spacing();
  const ImGuiStyle& style = ImGui::GetStyle();
  float button = ImGui::CalcTextSize("Browse...").x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button);
  std::string shown = platform::path_utf8(choice.folder);
  ImGui::InputTextWithHint("##folder", "No folder selected", shown.data(), shown.size() + 1,
                           ImGuiInputTextFlags_ReadOnly);
  ImGui::SameLine();
  if (ImGui::Button("Browse...")) {
    auto picked = choose_folder_dialog();
    if (picked)
      choice.check(*picked);
    else
      g_entry.open = true;
  }
  if (g_entry.open) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button);
    bool enter = ImGui::InputTextWithHint("##path", "Type the folder's path", g_entry.buffer,
                                          sizeof g_entry.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (ImGui::Button("Use") || enter) {
      choice.check(platform::utf8_path(g_entry.buffer));
      g_entry.open = false;
    }
  }
  if (!choice.status.empty()) draw_wrapped(choice.status, choice.valid ? &kSuccess : &kError);
  if (!choice.notice.empty()) draw_wrapped(choice.notice, &kError);
  ImGui::Spacing();
  ImGui::BeginDisabled(!choice.valid);
  bool play = ImGui::Button("Play");
  ImGui::EndDisabled();
  if (choice.valid && !g_entry.open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true)) play = true;
  ImGui::SameLine();
  bool quit = ImGui::Button("Quit");
  pressed_play = play;
  return !(play || quit);
}

std::filesystem::path setup_screen(const std::filesystem::path& initial_folder) {
  // A randomized copy that will not be played is said here as well as in the log.
  const std::string notice = rando::randomized_copy_notice();
  SetupWindow w;
  w.create(notice.empty() ? 185 : 245);
  if (!w.imgui) {
    platform::show_error_box("Kestrel",
                             "Kestrel couldn't open its setup window.\n\nStart it with: kestrel "
                             "--game \"<your Starfold HD folder>\"");
    w.destroy();
    return {};
  }
  std::filesystem::path folder;
  std::string status;
  bool valid = false;
  FolderChoice choice{folder, status, valid, notice};
  w.drop_handler = [&](const std::filesystem::path& p) { choice.check(p); };
  if (!initial_folder.empty()) choice.check(initial_folder);
  bool played = false;
  run_frames(w, [&] { return setup_page(w, choice, played); });
  std::filesystem::path result = played && valid && !w.close_requested ? folder : std::filesystem::path();
  w.destroy();
  return result;
}
}  // namespace ks::setup
