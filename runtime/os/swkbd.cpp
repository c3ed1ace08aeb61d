/*
 * Keeps one text record that the host's main loop feeds and the game's exports read. Host calls
 * only queue typed units, deletions and a confirmation; SwkbdCalc applies them, writes a changed
 * text to the game's receiver buffer and then calls the receiver's guest function. One of the two
 * Appear exports must come first, since input is dropped while the keyboard is hidden; each sets
 * its length limit before the initial text is cut to it. The text outlives hiding, so the game can
 * still fetch it afterwards.
 */
#include "os/swkbd.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/guest_memory.h"
#include "core/log.h"
#include "core/thunks.h"
#include "os/handler_args.h"
#include "os/host_input.h"
#include "os/internal/guest_words.h"
#include "os/internal/registration.h"
#include "os/sleep.h"
#include "platform/env.h"

namespace ks::hle {
namespace {
// One record for the whole process. The input mutex may be taken inside swkbd_mutex, never
// the other way round; swkbd_mutex is released before any guest function runs.
struct SwkbdState {
  std::mutex swkbd_mutex;
  u8 shown = 0;
  std::u16string text;
  std::u16string pending;  // typed on the host since the last SwkbdCalc
  s32 pending_deletions = 0;
  // Set by the host's Enter and cleared by the next SwkbdCalc, whether or not it led to a
  // decision.
  bool confirm_requested = false;
  // Stays true after a confirmation until swkbd_show starts the next entry.
  bool decided = false;
  // PLUS as seen at the last check; only a change from up to down confirms.
  bool plus_held = false;
  u32 receiver_object = 0;
  u32 receiver_buffer = 0;  // big-endian 16-bit units
  u32 receiver_capacity = 0;  // units, terminator included
  // Chooses the length limit: the receiver's capacity when true, form_max_length when false.
  bool keyboard_mode = false;
  u32 form_max_length = 500;
  // SwkbdCalcSubThread calls still wanted for this kind of work; 0 means finished.
  s32 font_work = 0;
  s32 predict_work = 0;
  u32 event_record = 0;
  // Guest block for SwkbdGetInputFormString, allocated on first use and then kept.
  u32 string_block = 0;
};
SwkbdState g_kbd;

constexpr u32 kPlusButton = 0x400;
constexpr u32 kFormDefaultMax = 500;
// Equal to the largest form limit, so a form's text fits whole.
constexpr u32 kStringBlockUnits = 500;
constexpr u64 kCreateSleepNs = 50'000'000, kSubThreadSleepNs = 5'000'000;

// A guest notification to make once the mutex is released: target(object, event record).
struct Notification {
  u32 target = 0;
  u32 object = 0;
};

// Units the text may hold, without the terminator: a receiver capacity of 33 allows 32, and a
// capacity of 0 allows none instead of wrapping.
u32 swkbd_max_length() {
  if (!g_kbd.keyboard_mode) return g_kbd.form_max_length;
  return g_kbd.receiver_capacity ? g_kbd.receiver_capacity - 1 : 0;
}

// Widens each byte to one unit; the cast to u8 keeps a byte such as 0xE9 at 0x00E9 where a signed
// char would give 0xFFE9.
std::u16string swkbd_default_text() {
  const std::string name = platform::get_env("KS_NAME").value_or("Pell");
  std::u16string text;
  for (char ch : name) text.push_back(static_cast<u8>(ch));
  return text;
}

// Units from address up to a 0 unit, at most max of them; stops at the end of guest memory.
std::u16string read_units(u32 address, u32 max) {
  std::u16string text;
  // The span is tested unit by unit because the string's length is unknown until its 0 unit is
  // found.
  for (u32 i = 0; i < max && guest_span_ok(address + 2 * i, 2); ++i) {
    const u16 unit = mem::load_be<u16>(mem::host_ptr(address + 2 * i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Writes count units and a 0 unit, so 4 units need 10 bytes. If that whole span is not in guest
// memory nothing is written, not even a part. count must not exceed the text's size.
void write_units(u32 address, const std::u16string& text, u32 count) {
  if (!guest_span_ok(address, 2 * (count + 1))) return;
  u8* p = mem::host_ptr(address);
  for (u32 i = 0; i < count; ++i) mem::store_be<u16>(p + 2 * i, text[i]);
  mem::store_be<u16>(p + 2 * count, 0);
}

bool plus_down() { return (host_snapshot().buttons & kPlusButton) != 0; }

// Starts a new entry and forgets input left from the last one. The caller holds swkbd_mutex and
// has already set keyboard_mode and the matching limit, because the initial text is cut to
// swkbd_max_length here.
void swkbd_show(std::u16string initial) {
  g_kbd.shown = 1;
  g_kbd.decided = false;
  initial.resize(std::min<size_t>(initial.size(), swkbd_max_length()));
  g_kbd.text = std::move(initial);
  g_kbd.pending.clear();
  g_kbd.pending_deletions = 0;
  g_kbd.confirm_requested = false;
  // Taking the button's present state keeps a PLUS still held from before from confirming at once.
  g_kbd.plus_held = plus_down();
  host_set_text_entry(true);
  log::info("swkbd: keyboard shown (type a name, Enter to confirm)");
}

// Writes the text into the receiver buffer; returns who to tell about it.
Notification swkbd_publish() {
  // A capacity below 2 has no room for a unit and its terminator.
  if (g_kbd.receiver_buffer && g_kbd.receiver_capacity >= 2) {
    const u32 n = static_cast<u32>(std::min<size_t>(g_kbd.text.size(), g_kbd.receiver_capacity - 1));
    write_units(g_kbd.receiver_buffer, g_kbd.text, n);
  }
  // An empty Notification has target 0, which swkbd_notify_receiver ignores.
  if (!g_kbd.receiver_object) return {};
  const u32 vtable = load_guest_u32(g_kbd.receiver_object);
  if (!vtable) return {};
  // The function to call is the word at offset 12 of the receiver's vtable. It is only looked up
  // here, since the caller still holds swkbd_mutex.
  return {load_guest_u32(vtable + 12), g_kbd.receiver_object};
}

// Must run without swkbd_mutex: the guest function may call swkbd exports, and those would lock
// the same non-recursive mutex again. The event record is allocated once, under its own once flag,
// and zeroed before each call.
void swkbd_notify_receiver(GuestContext* ctx, Notification n) {
  if (!n.target) return;
  static std::once_flag once;
  std::call_once(once, [] { g_kbd.event_record = mem::sys_alloc(8, 4); });
  clear_guest(g_kbd.event_record, 8);
  call_guest(ctx, n.target, {n.object, g_kbd.event_record});
}

// One step of the keyboard: takes what the host queued since the last call, updates the text and
// tells the receiver if it changed.
void swkbd_calc(GuestContext* ctx) {
  Notification n;
  {
    std::lock_guard lock(g_kbd.swkbd_mutex);
    if (!g_kbd.shown) return;
    const bool plus_now = plus_down();
    const bool confirm_now = g_kbd.confirm_requested || (plus_now && !g_kbd.plus_held);
    g_kbd.plus_held = plus_now;
    // Deletions first, then the typed units, whatever their order at the keyboard.
    const size_t removed = std::min<size_t>(std::max(g_kbd.pending_deletions, 0), g_kbd.text.size());
    // With "Pell", two deletions and "ar" pending, the text becomes "Pear". Six deletions would
    // remove just the four units there are.
    g_kbd.text.resize(g_kbd.text.size() - removed);
    g_kbd.pending_deletions = 0;
    bool changed = removed > 0;
    const u32 max = swkbd_max_length();
    for (char16_t unit : g_kbd.pending) {
      // Units beyond the limit are lost, since pending is cleared after the loop.
      if (g_kbd.text.size() >= max) break;
      g_kbd.text.push_back(unit);
      changed = true;
    }
    g_kbd.pending.clear();
    g_kbd.confirm_requested = false;
    // An empty text cannot be confirmed; the request is already cleared, so the player must press
    // again once there is text.
    if (confirm_now && !g_kbd.text.empty()) {
      g_kbd.decided = true;
      log::info("swkbd: confirmed");
    }
    // A confirmation without a change of text sends no notification.
    if (changed) n = swkbd_publish();
  }
  swkbd_notify_receiver(ctx, n);
}

void SwkbdCreate(GuestContext* c, u8*) {
  // Sleeps before taking the mutex, so the host's input calls are not held up for 50 ms.
  sleep_current(c, kCreateSleepNs);
  std::lock_guard lock(g_kbd.swkbd_mutex);
  // Three rounds of each kind of work, counted down by SwkbdCalcSubThread.
  g_kbd.font_work = 3;
  g_kbd.predict_work = 3;
  set_return(c, 1);
}

void SwkbdGetState(GuestContext* c, u8*) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  // 2 while shown, 0 while hidden.
  set_return(c, g_kbd.shown * 2u);
}

// Takes object, buffer and capacity from three consecutive words. The current text is not written
// to the new buffer here; that waits for a change in SwkbdCalc.
void SwkbdSetReceiver(GuestContext* c, u8*) {
  const u32 arg = c->gpr[3];
  std::lock_guard lock(g_kbd.swkbd_mutex);
  g_kbd.receiver_object = load_guest_u32(arg);
  g_kbd.receiver_buffer = load_guest_u32(arg + 4);
  g_kbd.receiver_capacity = load_guest_u32(arg + 8);
  set_return(c, 0);
}

void SwkbdAppearKeyboard(GuestContext* c, u8*) {
  const u32 arg = c->gpr[3];
  Notification n;
  {
    std::lock_guard lock(g_kbd.swkbd_mutex);
    g_kbd.keyboard_mode = true;
    // The same three receiver words as in SwkbdSetReceiver, embedded at offset 168.
    g_kbd.receiver_object = load_guest_u32(arg + 168);
    g_kbd.receiver_buffer = load_guest_u32(arg + 172);
    g_kbd.receiver_capacity = load_guest_u32(arg + 176);
    std::u16string initial;
    if (g_kbd.receiver_buffer && g_kbd.receiver_capacity > 0)
      initial = read_units(g_kbd.receiver_buffer, g_kbd.receiver_capacity - 1);
    swkbd_show(initial.empty() ? swkbd_default_text() : std::move(initial));
    // Publishes at once, so the buffer holds the initial or default text even if nothing is typed.
    n = swkbd_publish();
  }
  swkbd_notify_receiver(c, n);
  set_return(c, 1);
}

void SwkbdAppearInputForm(GuestContext* c, u8*) {
  const u32 arg = c->gpr[3];
  std::lock_guard lock(g_kbd.swkbd_mutex);
  g_kbd.keyboard_mode = false;
  const s32 max = static_cast<s32>(load_guest_u32(arg + 208));
  // A limit of 12 is kept; 0, a negative value or 500 and above gives 500. It must be set before
  // read_units and swkbd_show use it.
  g_kbd.form_max_length = max >= 1 && max <= 499 ? static_cast<u32>(max) : kFormDefaultMax;
  const u32 initial_address = load_guest_u32(arg + 200);
  std::u16string initial;
  if (initial_address) initial = read_units(initial_address, g_kbd.form_max_length);
  swkbd_show(initial.empty() ? swkbd_default_text() : std::move(initial));
  set_return(c, 1);
}

// Leaves text and decided alone, so both can still be queried after hiding.
void SwkbdDisappear(GuestContext* c, u8*) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  g_kbd.shown = 0;
  host_set_text_entry(false);
  set_return(c, 1);
}

void SwkbdGetInputFormString(GuestContext* c, u8*) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  if (!g_kbd.string_block) g_kbd.string_block = mem::sys_alloc(2 * (kStringBlockUnits + 1), 4);
  // Returns the same address each time with its content overwritten. A text above 500 units,
  // possible with a large keyboard receiver, is cut.
  const u32 n = static_cast<u32>(std::min<size_t>(g_kbd.text.size(), kStringBlockUnits));
  write_units(g_kbd.string_block, g_kbd.text, n);
  set_return(c, g_kbd.string_block);
}

void SwkbdIsDecideOkButton(GuestContext* c, u8*) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  set_return_bool(c, g_kbd.decided);
}
void SwkbdIsDecideCancelButton(GuestContext* c, u8*) { set_return_bool(c, 0); }
void SwkbdCalc(GuestContext* c, u8*) { swkbd_calc(c); }
void SwkbdInitLearnDic(GuestContext* c, u8*) { set_return(c, 1); }

// The member pointer picks the counter, so font and prediction work share this code.
template <s32 SwkbdState::*Work>
void SwkbdIsNeedCalcSubThread(GuestContext* c, u8*) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  set_return_bool(c, g_kbd.*Work > 0);
}

template <s32 SwkbdState::*Work>
void SwkbdCalcSubThread(GuestContext* c, u8*) {
  {
    std::lock_guard lock(g_kbd.swkbd_mutex);
    if (g_kbd.*Work <= 0) return;
    // The countdown ends SwkbdIsNeedCalcSubThread's true answers after three calls. The sleep
    // follows outside the mutex.
    --(g_kbd.*Work);
  }
  sleep_current(c, kSubThreadSleepNs);
}

// Fixed answer whatever the text: six words of all ones, then a zero byte at offset 24.
void SwkbdGetDrawStringInfo(GuestContext* c, u8*) {
  const u32 info = c->gpr[3];
  for (u32 i = 0; i < 6; ++i) store_guest_u32(info + 4 * i, 0xFFFFFFFF);
  if (guest_span_ok(info + 24, 1)) *mem::host_ptr(info + 24) = 0;
  set_return(c, 0);
}
}  // namespace

void swkbd_type_text(std::string_view utf8) {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  if (!g_kbd.shown) return;
  size_t i = 0;
  while (i < utf8.size()) {
    const u8 lead = static_cast<u8>(utf8[i++]);
    // The lead byte tells how many continuation bytes follow and which of its low bits belong to
    // the code point.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    u32 value = lead >= 0xF0 ? lead & 0x07 : lead >= 0xE0 ? lead & 0x0F : lead >= 0xC0 ? lead & 0x1F : lead & 0x7F;
    // Each continuation byte adds six bits: C3 A9 starts with value 3 and extra 1, then 3 << 6 |
    // 0x29 gives 0xE9.
    for (; extra > 0 && i < utf8.size() && (static_cast<u8>(utf8[i]) & 0xC0) == 0x80; --extra, ++i)
      value = value << 6 | (static_cast<u8>(utf8[i]) & 0x3F);
    // A sequence cut short gives no character; the byte that cut it starts the next one.
    if (extra == 0 && value >= 32 && value <= 0xFFFF) g_kbd.pending.push_back(static_cast<char16_t>(value));
  }
}

void swkbd_backspace() {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  // Only counted here; SwkbdCalc limits the count to the text's length.
  if (g_kbd.shown) ++g_kbd.pending_deletions;
}

void swkbd_confirm() {
  std::lock_guard lock(g_kbd.swkbd_mutex);
  if (g_kbd.shown) g_kbd.confirm_requested = true;
}

void register_swkbd_exports() {
  // Keyboard and input form share one state, so their GetState and Disappear names lead to the
  // same handlers.
  static constexpr Export kExports[] = {
      {"SwkbdCreate__3RplFPUcQ3_2nn5swkbd10RegionTypeUiP8FSClient", &SwkbdCreate},
      {"SwkbdGetStateKeyboard__3RplFv", &SwkbdGetState},
      {"SwkbdGetStateInputForm__3RplFv", &SwkbdGetState},
      {"SwkbdSetReceiver__3RplFRCQ3_2nn5swkbd11ReceiverArg", &SwkbdSetReceiver},
      {"SwkbdAppearKeyboard__3RplFRCQ3_2nn5swkbd11KeyboardArg", &SwkbdAppearKeyboard},
      {"SwkbdAppearInputForm__3RplFRCQ3_2nn5swkbd9AppearArg", &SwkbdAppearInputForm},
      {"SwkbdDisappearInputForm__3RplFv", &SwkbdDisappear},
      {"SwkbdDisappearKeyboard__3RplFv", &SwkbdDisappear},
      {"SwkbdGetInputFormString__3RplFv", &SwkbdGetInputFormString},
      {"SwkbdIsDecideOkButton__3RplFPb", &SwkbdIsDecideOkButton},
      {"SwkbdIsDecideCancelButton__3RplFPb", &SwkbdIsDecideCancelButton},
      {"SwkbdCalc__3RplFRCQ3_2nn5swkbd14ControllerInfo", &SwkbdCalc},
      {"SwkbdInitLearnDic__3RplFPv", &SwkbdInitLearnDic},
      {"SwkbdIsNeedCalcSubThreadFont__3RplFv", &SwkbdIsNeedCalcSubThread<&SwkbdState::font_work>},
      {"SwkbdIsNeedCalcSubThreadPredict__3RplFv", &SwkbdIsNeedCalcSubThread<&SwkbdState::predict_work>},
      {"SwkbdCalcSubThreadFont__3RplFv", &SwkbdCalcSubThread<&SwkbdState::font_work>},
      {"SwkbdCalcSubThreadPredict__3RplFv", &SwkbdCalcSubThread<&SwkbdState::predict_work>},
      {"SwkbdGetDrawStringInfo__3RplFPQ3_2nn5swkbd14DrawStringInfo", &SwkbdGetDrawStringInfo},
  };
  register_exports("swkbd", kExports);
}
}  // namespace ks::hle
