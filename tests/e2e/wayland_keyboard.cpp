// A keyboard of its own on the seat of a Wayland compositor (one with the
// virtual keyboard protocol), with the US layout as a real keyboard has it:
//   wayland_keyboard
// The compositor is the one WAYLAND_DISPLAY names. Once the keyboard is on
// the seat it writes "ready"; then each line read from standard input is a
// list of keys (shift, ctrl, alt, altgr, super, capslock, a to z, f1 to
// f10), each pressed and
// released in turn with the modifier state a keyboard reports, and "typed"
// is written once the compositor has taken them. It ends at the end of its
// input; 1 with one line on why when there is no such seat, 2 when called
// wrongly.
//
// The keyboard is there before the program under test starts, so that it
// sees a seat with a keyboard from the start, as on a desktop.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The protocol's two interfaces, as its description gives them.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message keyboardRequests[] = {{"keymap", "uhu", noTypes},
                                       {"key", "uuu", noTypes},
                                       {"modifiers", "uuuu", noTypes},
                                       {"destroy", "", noTypes}};
const wl_interface keyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};
const wl_interface* managerTypes[] = {&wl_seat_interface, &keyboardInterface};
const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", managerTypes}};
const wl_interface managerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};
enum KeyboardRequest : std::uint32_t { keymapRequest = 0, keyRequest = 1, modifiersRequest = 2 };

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* g = static_cast<Globals*>(data);
  const std::string_view i(interface);
  if (i == wl_seat_interface.name && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (i == managerInterface.name && g->manager == nullptr) {
    g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
  }
}
void globalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemoved};

int keyCode(const std::string& name) {
  static constexpr int letters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                      KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                      KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  if (name == "shift") return KEY_LEFTSHIFT;
  if (name == "ctrl") return KEY_LEFTCTRL;
  if (name == "alt") return KEY_LEFTALT;
  if (name == "altgr") return KEY_RIGHTALT;
  if (name == "super") return KEY_LEFTMETA;
  if (name == "capslock") return KEY_CAPSLOCK;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return letters[name[0] - 'a'];
  if (name.size() >= 2 && name[0] == 'f') {
    const int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 10) return KEY_F1 + n - 1;
  }
  return -1;
}

std::uint32_t milliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int fail(const char* why) {
  std::fprintf(stderr, "wayland_keyboard: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: wayland_keyboard (keys on standard input)\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return fail("cannot reach the Wayland display");
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &g);
  if (wl_display_roundtrip(display) < 0) return fail("the display does not answer");
  if (g.seat == nullptr) return fail("the display has no seat");
  if (g.manager == nullptr) return fail("the display offers no virtual keyboards");

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap =
      context != nullptr ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  if (keymap == nullptr) return fail("cannot compile the US keymap");
  xkb_state* state = xkb_state_new(keymap);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("wayland-keyboard-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size))
    return fail("cannot hand over the keymap");
  std::free(text);

  auto* keyboard = wl_proxy_marshal_flags(g.manager, 0, &keyboardInterface, 1, 0, g.seat, nullptr);
  wl_proxy_marshal_flags(keyboard, keymapRequest, nullptr, 1, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                         static_cast<std::uint32_t>(size));
  close(fd);
  if (wl_display_roundtrip(display) < 0) return fail("the display refused the keyboard");
  std::cout << "ready" << std::endl;

  const auto press = [&](int code, bool down) {
    wl_proxy_marshal_flags(
        keyboard, keyRequest, nullptr, 1, 0, milliseconds(), static_cast<std::uint32_t>(code),
        static_cast<std::uint32_t>(down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED));
    xkb_state_update_key(state, static_cast<xkb_keycode_t>(code + 8), down ? XKB_KEY_DOWN : XKB_KEY_UP);
    wl_proxy_marshal_flags(keyboard, modifiersRequest, nullptr, 1, 0,
                           xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                           xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                           xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                           xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    while (words >> name) {
      const int code = keyCode(name);
      if (code < 0) {
        std::fprintf(stderr, "wayland_keyboard: no key '%s'\n", name.c_str());
        return 2;
      }
      press(code, true);
      press(code, false);
    }
    if (wl_display_roundtrip(display) < 0) return fail("the display went away");
    std::cout << "typed" << std::endl;
  }
  wl_proxy_marshal_flags(keyboard, 3, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  wl_display_disconnect(display);
  return 0;
}
