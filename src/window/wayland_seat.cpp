/*
 * Turns the raw key events of the display's seats into the window's key presses. A seat's
 * capabilities decide whether it holds a keyboard; the keyboard sends a keymap, which is compiled
 * into an xkbcommon state, and modifier events keep that state current. A press is looked up in
 * the state and added to one list that the seats share, in the order the events are handled, until
 * take empties it. Without a keymap a seat yields no keys.
 */
#include "window/wayland_seat.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>

#include "window/key_symbols.hpp"

namespace dialclock::wayland {

struct Seats::Seat {
  Seats* seats = nullptr;
  std::uint32_t name = 0;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;

  Seat() = default;
  ~Seat() {
    // The layout and the keyboard go before the seat they came from.
    forgetKeymap();
    dropKeyboard();
    if (seat != nullptr) {
      if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
      } else {
        wl_seat_destroy(seat);
      }
    }
  }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  void forgetKeymap() {
    if (state != nullptr) xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    // Null marks a seat without a layout: press and takeModifiers test for it, and a second call
    // here does nothing.
    state = nullptr;
    keymap = nullptr;
  }
  // What the keyboard hands over: its layout, a key pressed.
  void takeKeymap(std::uint32_t format, int fd, std::uint32_t size);
  void press(std::uint32_t key);

  void dropKeyboard() {
    if (keyboard == nullptr) return;
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
      wl_keyboard_release(keyboard);
    } else {
      wl_keyboard_destroy(keyboard);
    }
    // Cleared so that takeCapabilities can fetch a new keyboard should the seat gain one again.
    keyboard = nullptr;
  }
};

namespace {

using Seat = Seats::Seat;

// The seats' and keyboards' versions this reads.
constexpr std::uint32_t seatVersion = 7;

void takeKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  static_cast<Seat*>(data)->takeKeymap(format, fd, size);
}

void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}

void takeKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  // Releases are dropped. Repeating a held key is left to the client in these versions, and as
  // repeatInfo does nothing, a held key counts as one press.
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<Seat*>(data)->press(key);
}

void takeModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                   std::uint32_t locked, std::uint32_t group) {
  auto* s = static_cast<Seat*>(data);
  // Modifiers that come before a usable keymap are dropped. The group goes in as the locked
  // layout, with the depressed and latched layouts at 0.
  if (s->state != nullptr) xkb_state_update_mask(s->state, depressed, latched, locked, 0, 0, group);
}

void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboardListener{takeKeymap, enter, leave, takeKey, takeModifiers, repeatInfo};

// Sent again whenever the seat's devices change, so both branches compare with the keyboard
// already held: the same capabilities told twice change nothing.
void takeCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* s = static_cast<Seat*>(data);
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && s->keyboard == nullptr) {
    s->keyboard = wl_seat_get_keyboard(seat);
    if (s->keyboard != nullptr) wl_keyboard_add_listener(s->keyboard, &keyboardListener, s);
  } else if (!keyboard && s->keyboard != nullptr) {
    s->forgetKeymap();
    s->dropKeyboard();
  }
}
void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener{takeCapabilities, seatName};

void ignoreLog(xkb_context* /*context*/, xkb_log_level /*level*/, const char* /*format*/,
               va_list /*arguments*/) {}

}  // namespace

void Seat::takeKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  // The old layout goes first, whatever comes of the new one: after a failure below the seat has
  // none, and press ignores its keys rather than reading them in a stale layout.
  forgetKeymap();
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && seats->context_ != nullptr) {
    // The mapping is private because the protocol demands it from version 7 of the seat.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      const auto* chars = static_cast<const char*>(text);
      // The size counts the closing null byte, so the length stops before it; strnlen also keeps
      // the read within the mapping should there be none.
      keymap = xkb_keymap_new_from_buffer(seats->context_, chars, strnlen(chars, size),
                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
    }
    if (keymap != nullptr) state = xkb_state_new(keymap);
  }
  // The descriptor is this side's to close, on every path, even when the format is not one it
  // reads; otherwise each new keymap would leak one.
  close(fd);
}

void Seat::press(std::uint32_t key) {
  if (state == nullptr) return;
  // The keymap's codes are the kernel's, 8 on.
  const xkb_keycode_t code = key + 8;
  // Kernel key 30, for one, is code 38 by now. The test is for above 0 because xkbcommon answers
  // -1 when the keymap has no such modifier.
  const bool ctrl = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  if (auto pressed = window::keyForSymbol(xkb_state_key_get_one_sym(state, code),
                                          xkb_state_key_get_utf32(state, code), ctrl)) {
    // Keys for which keyForSymbol has no answer leave no trace in the list.
    seats->pressed_.push_back(*pressed);
  }
}

// The keymaps come whole from the compositor: nothing is looked up on the
// machine, and what xkbcommon finds wrong with one is not the clock's to
// say on its standard error.
Seats::Seats()
    : context_(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                              XKB_CONTEXT_NO_ENVIRONMENT_NAMES))) {
  if (context_ != nullptr) xkb_context_set_log_fn(context_, ignoreLog);
}

Seats::~Seats() {
  // The seats let go of their keymaps and states before the context those were made from is given
  // up.
  seats_.clear();
  if (context_ != nullptr) xkb_context_unref(context_);
}

void Seats::add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  auto s = std::make_unique<Seat>();
  s->seats = this;
  s->name = name;
  s->seat = static_cast<wl_seat*>(
      wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, seatVersion)));
  if (s->seat == nullptr) return;
  // The seat's address is handed to the listener, so seats are held by pointer and do not move
  // when the vector grows.
  wl_seat_add_listener(s->seat, &seatListener, s.get());
  seats_.push_back(std::move(s));
}

void Seats::remove(std::uint32_t name) {
  // Erasing the seat releases its keyboard too; presses it has already added stay in the list for
  // the next take.
  std::erase_if(seats_, [name](const std::unique_ptr<Seat>& s) { return s->name == name; });
}

std::vector<window::KeyPress> Seats::take() {
  std::vector<window::KeyPress> keys;
  keys.swap(pressed_);
  return keys;
}

}  // namespace dialclock::wayland
