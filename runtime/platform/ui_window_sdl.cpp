/*
 * Runs a small SDL window that ImGui draws into. ui_window_create starts SDL video on first use
 * and builds window, renderer and back ends in that order; ui_window_destroy undoes them in
 * reverse. Each frame goes through ui_window_poll, ui_window_new_frame, the caller's ImGui code
 * and ui_window_present. The push functions put made-up events in SDL's queue, so they take the
 * same way through ui_window_poll as real ones.
 */
#include "platform/ui_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstring>

#include "platform/sdl.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
// the shell's known folders after windows.h
#include <shlobj.h>
#endif

namespace ks::platform {
// Members stay null or false until their part exists, which lets ui_window_destroy take a
// half-built window.
struct UiWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool imgui_ready = false;
  bool release_enter = false;  // a pushed Enter is released one pass later
};

namespace {
// Set only by a successful start, so after a failure the next ui_window_create tries again.
bool g_sdl_video = false;
std::string g_no_display;

bool ensure_video() {
  if (g_sdl_video) return true;
  // SDL turns the screen saver off when video starts, so the hint has to come first.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  g_no_display.clear();
  g_sdl_video = sdl::init_video(g_no_display);
  return g_sdl_video;
}
}  // namespace

std::string ui_window_no_display() { return g_no_display; }

UiWindow* ui_window_create(const char* title, int logical_width, int logical_height, float* scale) {
  if (!ensure_video()) return nullptr;
  float s = 1.0f;
  float ddpi = 0;
  // 144 DPI gives a scale of 1.5, and 400 logical units become 600; when the display tells no DPI
  // the scale stays 1.
  if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) s = ddpi / 96.0f;
  if (scale) *scale = s;
  auto* w = new UiWindow;
  const int width = int(float(logical_width) * s), height = int(float(logical_height) * s);
  w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window) {
    delete w;
    return nullptr;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Without an accelerated renderer the software one still gives a usable screen.
  if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer) {
    ui_window_destroy(w);
    return nullptr;
  }
  if (!ImGui_ImplSDL2_InitForSDLRenderer(w->window) ||
      !ImGui_ImplSDLRenderer_Init(w->renderer)) {
    ui_window_destroy(w);
    return nullptr;
  }
  w->imgui_ready = true;
  SDL_ShowWindow(w->window);
  return w;
}

void ui_window_destroy(UiWindow* w) {
  if (!w) return;
  // The back ends use the window and renderer, so they shut down before either is destroyed.
  if (w->imgui_ready) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  if (w->renderer) SDL_DestroyRenderer(w->renderer);
  if (w->window) SDL_DestroyWindow(w->window);
  delete w;
}

static void push_enter_event(UiWindow* w, Uint32 type) {
  SDL_Event e{};
  e.type = type;
  // ImGui's back end and SDL tell windows apart by this id, so the event carries that of the real
  // window.
  e.key.windowID = SDL_GetWindowID(w->window);
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
}

void ui_window_poll(UiWindow* w, UiEvents& ev) {
  // Taken before the loop: the pushed key press is handled in this pass, and its release is queued
  // for the next.
  bool release = w->release_enter;
  w->release_enter = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_DROPFILE) {
      if (e.drop.file) {
        // Later drops in the same pass are ignored, but SDL hands over each name's memory, so each
        // one is freed.
        if (!ev.dropped) ev.dropped = utf8_path(e.drop.file);
        SDL_free(e.drop.file);
      }
      continue;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_QUIT) ev.close_requested = true;
    // SDL_QUIT comes when the last window closes; while another window is open, only this event
    // tells of the close.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
        e.window.windowID == SDL_GetWindowID(w->window))
      ev.close_requested = true;
  }
  ev.minimized = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) != 0;
  // Queued after this pass, so the press lasts one frame.
  if (release) push_enter_event(w, SDL_KEYUP);
}

void ui_window_new_frame(UiWindow*) {
  // Both back ends must start their frame before the caller's ImGui::NewFrame.
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
}

void ui_window_present(UiWindow* w, bool minimized) {
  if (minimized) return;
  SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(w->renderer);
}

#ifdef _WIN32
namespace {
std::filesystem::path fonts_folder() {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) out = path;
  // The caller frees the shell's string whether or not the call succeeded; freeing null does
  // nothing.
  CoTaskMemFree(path);
  return out;
}
}  // namespace
#endif

std::filesystem::path ui_font_file() {
#ifdef _WIN32
  // The Windows fonts folder; without one of these the caller keeps its bundled font.
  const std::filesystem::path fonts = fonts_folder();
  if (fonts.empty()) return {};
  for (const char* name : {"segoeui.ttf", "arial.ttf", "tahoma.ttf"}) {
    // With an error code a failed check counts as no file instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(fonts / name, ec)) return fonts / name;
  }
#else
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
#endif
  return {};
}

void ui_window_push_drop(UiWindow* w, const std::filesystem::path& p) {
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.windowID = SDL_GetWindowID(w->window);
  const std::string s = path_utf8(p);
  // ui_window_poll frees the name with SDL_free, so it must come from SDL_malloc; the extra byte
  // holds the ending zero.
  e.drop.file = static_cast<char*>(SDL_malloc(s.size() + 1));
  std::memcpy(e.drop.file, s.c_str(), s.size() + 1);
  SDL_PushEvent(&e);
}

void ui_window_push_enter(UiWindow* w) {
  push_enter_event(w, SDL_KEYDOWN);
  // The next ui_window_poll sees the press and then queues the release.
  w->release_enter = true;
}
}  // namespace ks::platform
