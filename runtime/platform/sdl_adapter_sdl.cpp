/*
 * Runs windows, events and game controllers on SDL2 and turns SDL's events into the runtime's own
 * Event form. init comes first: it refuses a display driver nobody can see and keeps the reason
 * for error. Events reach a caller by two routes: SDL's queue, filtered and converted by
 * translate, and g_pushed, a locked list that push_event fills and that wait_event and poll_event
 * look at first. Controllers are named across calls by SDL's instance id, not by the device index,
 * which shifts as devices come and go.
 */
#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sdl.h"

namespace ks::platform::sdl {
struct Window {
  SDL_Window* w;
};
// One from open_gamepad is allocated for its caller and ends in close_gamepad. One from
// gamepad_from_id lives in that function's static map and must not be passed to close_gamepad,
// which deletes its argument.
struct Gamepad {
  SDL_GameController* c;
};

namespace {
// The event that wakes a waiting loop after push_event; never handed out itself.
constexpr Uint32 kWakeType = SDL_LASTEVENT;

// Zero stands for a window event the runtime is not told of; translate then drops the whole event.
u32 window_event_type(u8 ev) {
  switch (ev) {
    case SDL_WINDOWEVENT_RESIZED: return kWindowResized;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return kWindowPixelSizeChanged;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return kWindowFocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return kWindowFocusLost;
    case SDL_WINDOWEVENT_CLOSE: return kWindowCloseRequested;
    default: return 0;
  }
}

// Bits combine, so left Shift with right Ctrl gives 0x0001 | 0x0080 = 0x0081. Lock keys and other
// modifiers are dropped.
u16 map_mod(u16 m) {
  u16 out = 0;
  if (m & KMOD_LALT) out |= kModLAlt;
  if (m & KMOD_RALT) out |= kModRAlt;
  if (m & KMOD_LSHIFT) out |= 0x0001;
  if (m & KMOD_RSHIFT) out |= 0x0002;
  if (m & KMOD_LCTRL) out |= 0x0040;
  if (m & KMOD_RCTRL) out |= 0x0080;
  return out;
}

// SDL2 reports leaving or entering full screen only as a size change; the runtime treats
// both the same way, so the size event suffices.
bool translate(const SDL_Event& s, Event& e) {
  // Each case fills only its own fields, so the reset clears what an earlier event left behind. It
  // also means e is overwritten even when the result is false.
  e = Event{};
  switch (s.type) {
    case SDL_QUIT: e.type = kQuit; return true;
    case SDL_WINDOWEVENT:
      e.type = window_event_type(s.window.event);
      e.window_id = s.window.windowID;
      return e.type != 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      e.type = s.type == SDL_KEYDOWN ? kKeyDown : kKeyUp;
      e.window_id = s.key.windowID;
      e.key = s.key.keysym.sym;
      e.scancode = s.key.keysym.scancode;
      e.mod = map_mod(s.key.keysym.mod);
      e.repeat = s.key.repeat != 0;
      return true;
    case SDL_TEXTINPUT:
      e.type = kTextInput;
      e.window_id = s.text.windowID;
      // The copy stops one byte short, and the reset above left that byte zero, so a text that had
      // to be cut still ends properly.
      std::strncpy(e.text, s.text.text, sizeof e.text - 1);
      return true;
    case SDL_MOUSEMOTION:
      e.type = kMouseMotion;
      e.x = f32(s.motion.x);
      e.y = f32(s.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e.type = s.type == SDL_MOUSEBUTTONDOWN ? kMouseButtonDown : kMouseButtonUp;
      e.button = s.button.button;
      e.x = f32(s.button.x);
      e.y = f32(s.button.y);
      return true;
    case SDL_MOUSEWHEEL:
      e.type = kMouseWheel;
      e.x = s.wheel.preciseX;
      e.y = s.wheel.preciseY;
      return true;
    case SDL_CONTROLLERAXISMOTION:
      e.type = kGamepadAxisMotion;
      e.which = u32(s.caxis.which);
      e.axis = s.caxis.axis;
      e.axis_value = s.caxis.value;
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      e.type = s.type == SDL_CONTROLLERBUTTONDOWN ? kGamepadButtonDown : kGamepadButtonUp;
      e.which = u32(s.cbutton.which);
      e.button = s.cbutton.button;
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      // SDL2 names the device by index here; SDL3 by instance id, which the runtime expects.
      e.type = kGamepadAdded;
      e.which = u32(SDL_JoystickGetDeviceInstanceID(s.cdevice.which));
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      e.type = kGamepadRemoved;
      // On removal SDL already gives the instance id, so nothing is looked up here.
      e.which = u32(s.cdevice.which);
      return true;
    default:
      // Application events, such as those from push_user_event, pass with their type alone; SDL's
      // other fields are not carried over. The wake event falls through to false.
      if (s.type >= SDL_USEREVENT && s.type != kWakeType) {
        e.type = s.type;
        return true;
      }
      return false;
  }
}

// Events pushed in our own form wait here until a wait or poll takes them.
std::mutex g_pushed_mutex;
// Guarded by g_pushed_mutex; the oldest event is at the front and leaves first.
std::vector<Event> g_pushed;

bool take_pushed(Event& e) {
  std::lock_guard lock(g_pushed_mutex);
  if (g_pushed.empty()) return false;
  e = g_pushed.front();
  g_pushed.erase(g_pushed.begin());
  return true;
}

// Open handles of the virtual controllers by instance id, kept so that the setters can reach a
// device after attach_virtual_gamepad returns.
std::map<int, SDL_Joystick*> g_virtual;
}  // namespace

namespace {
// Filled when init refuses or fails to open the display; while it holds text, error returns it
// instead of SDL's own message.
std::string g_display_problem;
}  // namespace

bool init_video(std::string& why) {
  // Windows (other systems ignore it): per-monitor DPI awareness as the manifest declares, so
  // SDL reports each display's own scale and the system does not stretch the window.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    why = SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool unseen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  // A hidden driver passes only when SDL_VIDEODRIVER is exactly its name. With offscreen asked for
  // and running, the result is true; with the variable unset, or set to the list x11,offscreen, an
  // offscreen driver is refused.
  if (!unseen || (asked && std::strcmp(asked, driver) == 0)) return true;
  why = std::string("SDL could not open an X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY name none "
                    "that answers) and fell back to its \"") +
        driver +
        "\" driver, which nobody can see. Run on a desktop, or on this machine through scripts/start-kestrel.sh "
        "<kestrel> [arguments] or as KS_NO_MSGBOX=1 xvfb-run -a <kestrel> [arguments]: there what would wait for "
        "an answer on a screen nobody sees ends the run with its reason.";
  // Gives back the subsystems started above, so a refused display leaves no video running from
  // this call. The message is built first because it uses the driver's name.
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  return false;
}

bool init() {
  // Lets controller input arrive while no window of the program has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  g_display_problem.clear();
  if (!init_video(g_display_problem)) return false;
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) == 0;
}

std::string error() { return g_display_problem.empty() ? std::string(SDL_GetError()) : g_display_problem; }

Window* create_window(const char* title, int width, int height) {
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                   height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  return w ? new Window{w} : nullptr;
}

u32 window_id(Window* w) { return w ? SDL_GetWindowID(w->w) : 0; }

void window_size(Window* w, int& width, int& height) { SDL_GetWindowSize(w->w, &width, &height); }

void window_pixel_size(Window* w, int& width, int& height) {
  // The drawable size is the pixel size; SDL_GetWindowSizeInPixels arrived in 2.26.
  SDL_GetWindowSizeInPixels(w->w, &width, &height);
}

bool window_fullscreen(Window* w) {
  return (SDL_GetWindowFlags(w->w) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void set_window_fullscreen(Window* w, bool on) {
  // Desktop full screen covers the display at its current mode, so no mode switch takes place.
  SDL_SetWindowFullscreen(w->w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

f32 window_pixel_density(Window* w) {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w->w, &lw, &lh);
  SDL_GetWindowSizeInPixels(w->w, &pw, &ph);
  // Pixels per window unit: 2560 pixels across a window 1280 units wide give 2.0. A width of 0
  // gives 1.0 rather than a division by zero.
  return lw > 0 ? f32(pw) / f32(lw) : 1.0f;
}

void start_text_input(Window*) { SDL_StartTextInput(); }

bool native_handles(Window* w, void*& display, void*& window) {
  SDL_SysWMinfo info;
  // SDL reads the version from the structure to know its layout, so it must be filled in before
  // the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->w, &info)) return false;
#ifdef _WIN32
  // The module instance and the HWND, as the Win32 surface takes them.
  if (info.subsystem != SDL_SYSWM_WINDOWS) return false;
  display = info.info.win.hinstance;
  window = info.info.win.window;
#else
  if (info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  // An X11 window is a number, not an address; the pointer only carries it, and a caller has to
  // cast it back. Under Wayland the check above has already returned false.
  window = reinterpret_cast<void*>(info.info.x11.window);
#endif
  return true;
}

// Zero means the rate is unknown, either because a query failed or because SDL itself reports 0. A
// null window asks about display 0.
f32 display_refresh_rate(Window* w) {
  int index = w ? SDL_GetWindowDisplayIndex(w->w) : 0;
  if (index < 0) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
  return f32(mode.refresh_rate);
}

u32 register_event_type() {
  Uint32 t = SDL_RegisterEvents(1);
  // SDL answers -1 when its range of user events is used up. Zero is free to mean failure, since
  // registered types start at SDL_USEREVENT.
  return t == Uint32(-1) ? 0 : t;
}

bool push_user_event(u32 type) {
  SDL_Event s{};
  s.type = type;
  return SDL_PushEvent(&s) == 1;
}

bool wait_event(Event& e, int timeout_ms) {
  if (take_pushed(e)) return true;
  SDL_Event s;
  // Covers an event that was pushed while the wait ran out.
  if (!SDL_WaitEventTimeout(&s, timeout_ms)) return take_pushed(e);
  if (translate(s, e)) return true;
  // SDL's event was one that translate drops, perhaps the wake event, so both sources are checked
  // again without waiting. The result can therefore be false before timeout_ms has passed.
  return poll_event(e);
}

bool poll_event(Event& e) {
  if (take_pushed(e)) return true;
  SDL_Event s;
  while (SDL_PollEvent(&s)) {
    // Dropped events are skipped here, so false means that SDL's queue ran empty, not that one
    // event was of no interest.
    if (translate(s, e)) return true;
  }
  return false;
}

bool push_event(const Event& e) {
  {
    // The event must be in the list before the wake event is sent; the other way round, a woken
    // loop could find nothing and go back to waiting. The lock ends with this block, before SDL is
    // called.
    std::lock_guard lock(g_pushed_mutex);
    g_pushed.push_back(e);
  }
  // Wakes a waiting loop.
  SDL_Event s{};
  s.type = kWakeType;
  SDL_PushEvent(&s);
  return true;
}

// The array belongs to SDL, is indexed by scancode and changes as events are processed, so it is
// neither freed nor a snapshot.
const u8* keyboard_state(int& count) { return SDL_GetKeyboardState(&count); }

Gamepad* open_gamepad(u32 joystick_id) {
  // SDL opens by device index while callers hold an instance id, so the present index is searched
  // for. A joystick that SDL does not know as a controller gives null.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (u32(SDL_JoystickGetDeviceInstanceID(i)) != joystick_id) continue;
    SDL_GameController* c = SDL_GameControllerOpen(i);
    return c ? new Gamepad{c} : nullptr;
  }
  return nullptr;
}

Gamepad* gamepad_from_id(u32 joystick_id) {
  SDL_GameController* c = SDL_GameControllerFromInstanceID(SDL_JoystickID(joystick_id));
  if (!c) return nullptr;
  static std::mutex m;
  // Map entries keep their address as others are added, so a returned pointer stays usable and
  // repeated calls for one id give the same one.
  static std::map<u32, Gamepad> views;
  std::lock_guard lock(m);
  Gamepad& g = views[joystick_id];
  // Renewed at each call, since the controller may have been closed and opened again. An id whose
  // controller is not open has already returned null.
  g.c = c;
  return &g;
}

void close_gamepad(Gamepad* g) {
  if (!g) return;
  SDL_GameControllerClose(g->c);
  delete g;
}

u32 gamepad_id(Gamepad* g) {
  return g ? u32(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g->c))) : 0;
}

std::string gamepad_name(Gamepad* g) {
  const char* n = g ? SDL_GameControllerName(g->c) : nullptr;
  return n ? n : "";
}

bool gamepad_button(Gamepad* g, int button) {
  return g && SDL_GameControllerGetButton(g->c, SDL_GameControllerButton(button)) != 0;
}

s16 gamepad_axis(Gamepad* g, int axis) {
  return g ? SDL_GameControllerGetAxis(g->c, SDL_GameControllerAxis(axis)) : 0;
}

bool rumble_gamepad(Gamepad* g, u16 low, u16 high, u32 ms) {
  return g && SDL_GameControllerRumble(g->c, low, high, ms) == 0;
}

ButtonLabel gamepad_button_label(Gamepad* g, int button) {
  // The tables below have four entries, so this check also keeps the index inside them. Button 0,
  // for example, is cross on a PlayStation pad, b on a Switch pad and a on others.
  if (!g || button < 0 || button > 3) return ButtonLabel::unknown;
  switch (SDL_GameControllerGetType(g->c)) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: {
      static const ButtonLabel ps[] = {ButtonLabel::cross, ButtonLabel::circle, ButtonLabel::square,
                                       ButtonLabel::triangle};
      return ps[button];
    }
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: {
      // B at the bottom, A on the right, Y on the left, X on top.
      static const ButtonLabel nin[] = {ButtonLabel::b, ButtonLabel::a, ButtonLabel::y, ButtonLabel::x};
      return nin[button];
    }
    default: {
      static const ButtonLabel xbox[] = {ButtonLabel::a, ButtonLabel::b, ButtonLabel::x, ButtonLabel::y};
      return xbox[button];
    }
  }
}

int attach_virtual_gamepad() {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) return -1;
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (!j) return -1;
  // The attach call gives a device index, but the events and open_gamepad work with the instance
  // id, so that is what is stored and returned.
  int id = SDL_JoystickInstanceID(j);
  g_virtual[id] = j;
  return id;
}

void set_virtual_button(int id, int button, bool down) {
  auto it = g_virtual.find(id);
  if (it != g_virtual.end()) SDL_JoystickSetVirtualButton(it->second, button, down ? 1 : 0);
  // The setter only stores the value; the update applies it to the joystick and brings about its
  // events. For an unknown id nothing is set, though the update still runs.
  SDL_JoystickUpdate();
}

void set_virtual_axis(int id, int axis, s16 value) {
  auto it = g_virtual.find(id);
  if (it != g_virtual.end()) SDL_JoystickSetVirtualAxis(it->second, axis, value);
  // As with buttons, the new axis value shows only after this update.
  SDL_JoystickUpdate();
}
}  // namespace ks::platform::sdl
