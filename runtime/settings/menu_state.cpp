/*
 * Holds the menu's shared state in atomics and mutex-guarded stores, so that the thread feeding
 * events and the threads that draw or post text can meet here. handle_event looks for the two
 * toggle inputs first and queues other input only while the menu is open; take_events drains that
 * queue. Toasts and notifications are kept apart: a new toast replaces the old one, while
 * notifications pile up until take_pending_notifications empties the list.
 */
#include "settings/menu_state.h"

#include <algorithm>

namespace ks::menu {
namespace sdl = platform::sdl;

std::atomic<int> current_tab{0};
std::atomic<s32> capture_mode{0};
std::atomic<s32> capture_action{-1};

namespace {
std::atomic<bool> g_open{false};

bool queued_type(u32 type) {
  switch (type) {
    case sdl::kKeyDown:
    case sdl::kKeyUp:
    case sdl::kTextInput:
    case sdl::kMouseWheel:
    case sdl::kGamepadAxisMotion:
    case sdl::kGamepadButtonDown:
    case sdl::kGamepadButtonUp:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool is_open() { return g_open.load(); }
void set_open(bool open) { g_open.store(open); }

void open_at(int tab) {
  // The tab is stored before the flag, so a thread that sees the menu opened here also sees its
  // tab.
  current_tab.store(std::clamp(tab, 0, kTabCount - 1));
  g_open.store(true);
}

void toggle() {
  bool old = g_open.load();
  // A failed exchange reloads old with the current value, so two toggles at once flip twice and
  // neither is lost.
  while (!g_open.compare_exchange_weak(old, !old)) {
  }
  capture_mode.store(0);
}

std::mutex& event_mutex() {
  static std::mutex m;
  return m;
}

std::vector<sdl::Event>& event_queue() {
  static std::vector<sdl::Event> q;
  return q;
}

std::vector<sdl::Event> take_events() {
  std::vector<sdl::Event> out;
  std::lock_guard lock(event_mutex());
  out.swap(event_queue());
  return out;
}

void handle_event(const sdl::Event& e) {
  // The input that toggles is consumed here and never queued; the repeats of a held F1 do not
  // toggle again.
  if ((e.type == sdl::kKeyDown && !e.repeat && e.key == sdl::kKeyF1) ||
      (e.type == sdl::kGamepadButtonDown && e.button == kPadGuide)) {
    toggle();
    return;
  }
  if (!is_open() || !queued_type(e.type)) return;
  std::lock_guard lock(event_mutex());
  auto& q = event_queue();
  // At the limit the newest event is dropped and the queued ones keep their order.
  if (q.size() < kEventQueueLimit) q.push_back(e);
}

std::mutex& toast_mutex() {
  static std::mutex m;
  return m;
}

ToastState& toast_state() {
  static ToastState s;
  return s;
}

void show_toast(std::string text) {
  std::lock_guard lock(toast_mutex());
  auto& s = toast_state();
  s.text = std::move(text);
  s.end = -1;
}
}  // namespace ks::menu

namespace ks::overlay {
namespace {
std::mutex g_notification_mutex;
std::vector<PendingNotification> g_pending;
}  // namespace

std::vector<PendingNotification> take_pending_notifications() {
  std::vector<PendingNotification> out;
  std::lock_guard lock(g_notification_mutex);
  out.swap(g_pending);
  return out;
}

void push_notification(std::string text, s32 duration_ms) {
  std::lock_guard lock(g_notification_mutex);
  g_pending.push_back({std::move(text), duration_ms});
}
}  // namespace ks::overlay

void Overlay_PushNotification(std::string text, s32 duration_ms) {
  ks::overlay::push_notification(std::move(text), duration_ms);
}
