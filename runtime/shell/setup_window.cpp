/*
 * Shows an ImGui page where the user picks a folder, and returns that folder if Play was pressed
 * while it was valid. setup_screen owns the run: it creates the SetupWindow, ties a FolderChoice
 * to its own locals and gives setup_page to run_frames as the callback for each frame. A folder
 * can come from the caller, a drop, the picker or the typed path; each goes through
 * FolderChoice::check, which writes what the page then draws. Whether the typed-path row is open
 * lives in g_entry, outside any one window.
 */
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
  // ImGui edits this in place as NUL-terminated text, so 1039 bytes fit; the text stays for the
  // next time the row opens.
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
  // CreateContext leaves an already current context in place, so the new one is selected here; the
  // style and font calls below act on the current context.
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
  // Multiplies the sizes in place, so it may run only once per context: a scale of 1.5 applied
  // twice would give 2.25.
  ImGui::GetStyle().ScaleAllSizes(scale);
  ImFont* font = nullptr;
  auto font_file = platform::ui_font_file();
  // Folder names and reasons may hold any letters the font has, not only Latin-1's.
  static const ImWchar kRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF,
                                    0x2000, 0x206F, 0x20A0, 0x20CF, 0xFFFD, 0xFFFD, 0};
  if (!font_file.empty())
    font = io.Fonts->AddFontFromFileTTF(platform::path_utf8(font_file).c_str(), 18.0f * scale, nullptr, kRanges);
  if (!font) {
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&cfg);
  }
}

// Can follow a failed create or an earlier destroy, since each pointer is tested, then cleared.
// The drop handler goes too: it may hold references to the caller's locals.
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
    // Leaves before NewFrame, so no ImGui frame stays open. A folder dropped in the same poll has
    // been handled by now.
    if (w.close_requested) return;
    // Holds the loop to at most 20 rounds a second; the page still runs and can end it.
    if (ev.minimized) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::ui_window_new_frame(w.window);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0), 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##setup", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    // The answer waits until End, Render and the present are done, so Begin is paired and the
    // page's last frame is shown.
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
  // An empty reason means the folder is good, so valid must be taken before the success text fills
  // status. A rejected folder also replaces the old choice, and the page shows it with its reason.
  valid = status.empty();
  if (valid) status = "Found The Starfold HD (USA). Ready to play.";
}

std::optional<std::filesystem::path> choose_folder_dialog() {
  return platform::choose_folder("Kestrel: choose your Starfold HD dump (the folder with code, content and meta)");
}

bool begin_text_region(int rows_below) {
  // The rows of buttons below keep their place; the text above them scrolls when it is longer.
  return ImGui::BeginChild("##text", ImVec2(0.0f, -ImGui::GetFrameHeightWithSpacing() * float(rows_below)));
}

void draw_wrapped(const std::string& text, const ImVec4* colour) {
  ImGui::PushTextWrapPos(0.0f);
  // The text goes through "%s" because TextColored takes a format: a percent sign in a folder name
  // must not be read as one.
  if (colour)
    ImGui::TextColored(*colour, "%s", text.c_str());
  else
    ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}

bool setup_page(SetupWindow&, FolderChoice& choice, bool& pressed_play, SetupLayout* layout) {
  // Reads the rectangle of the item drawn last, so it must be called straight after the widget it
  // measures.
  const auto item = [] {
    return SetupLayout::Box{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                            ImGui::GetItemRectMax().y};
  };
  ImGui::TextUnformatted("Select your Starfold HD install");
  draw_wrapped(
      "Your own dump of the Wii U game (USA): the folder that contains code, content and meta. "
      "You can also drop it on this window.",
      &kHint);
  ImGui::Spacing();
  // The folder's name and the reasons are shown whole: they wrap, and scroll above the buttons.
  begin_text_region(g_entry.open ? 2 : 1);
  if (choice.folder.empty())
    draw_wrapped("No folder selected", &kHint);
  else
    draw_wrapped(platform::path_utf8(choice.folder));
  if (layout) layout->folder = item();
  if (!choice.status.empty()) draw_wrapped(choice.status, choice.valid ? &kSuccess : &kError);
  if (!choice.notice.empty()) draw_wrapped(choice.notice, &kError);
  // Measured before EndChild, while the window calls still refer to the scrolling region. The last
  // item is the notice, the status or the folder line, whichever was drawn last.
  if (layout) {
    layout->text_end = ImGui::GetItemRectMax().y;
    layout->scroll_max = ImGui::GetScrollMaxY();
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    layout->text_region = {at.x, at.y, at.x + size.x, at.y + size.y};
  }
  ImGui::EndChild();
  if (g_entry.open) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for the Use button and one gap: with 600 available, text 24 wide, padding 4 and
    // spacing 8, the field gets 600 - 24 - 8 - 8 = 560.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Use").x -
                            2 * style.FramePadding.x - style.ItemSpacing.x);
    bool enter = ImGui::InputTextWithHint("##path", "Type the folder's path", g_entry.buffer,
                                          sizeof g_entry.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (ImGui::Button("Use") || enter) {
      choice.check(platform::utf8_path(g_entry.buffer));
      g_entry.open = false;
    }
  }
  bool browse = ImGui::Button("Browse...");
  if (layout) layout->browse = item();
  ImGui::SameLine();
  ImGui::BeginDisabled(!choice.valid);
  bool play = ImGui::Button("Play");
  if (layout) layout->play = item();
  ImGui::EndDisabled();
  if (choice.valid && !g_entry.open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true)) play = true;
  ImGui::SameLine();
  bool quit = ImGui::Button("Quit");
  if (layout) layout->quit = item();
  // No picker opens the typed-path row for the next frame. A cancelled picker gives an empty path,
  // which check ignores, so the earlier choice stands.
  if (browse) {
    auto picked = choose_folder_dialog();
    if (picked)
      choice.check(*picked);
    else
      g_entry.open = true;
  }
  pressed_play = play;
  return !(play || quit);
}

int setup_height(const std::string& notice) {
  // Tall enough for the default build's reason whole; longer texts scroll.
  return notice.empty() ? 290 : 370;
}

std::filesystem::path setup_screen(const std::filesystem::path& initial_folder) {
  // A randomized copy that will not be played is said here as well as in the log.
  const std::string notice = rando::randomized_copy_notice();
  SetupWindow w;
  w.create(setup_height(notice));
  // create resets imgui to null when the window fails, so this one test covers it.
  if (!w.imgui) {
    platform::show_error_box("Kestrel",
                             "Kestrel couldn't open its setup window.\n\nStart it with: kestrel "
                             "--game \"<your Starfold HD folder>\"");
    w.destroy();
    return {};
  }
  // choice refers to these three and the drop handler refers to choice, so they must outlive
  // run_frames.
  std::filesystem::path folder;
  std::string status;
  bool valid = false;
  FolderChoice choice{folder, status, valid, notice};
  w.drop_handler = [&](const std::filesystem::path& p) { choice.check(p); };
  if (!initial_folder.empty()) choice.check(initial_folder);
  bool played = false;
  run_frames(w, [&] { return setup_page(w, choice, played); });
  // Quit leaves played false and closing the window sets close_requested; either way the caller
  // gets an empty path, even if a valid folder was chosen.
  std::filesystem::path result = played && valid && !w.close_requested ? folder : std::filesystem::path();
  w.destroy();
  return result;
}
}  // namespace ks::setup
