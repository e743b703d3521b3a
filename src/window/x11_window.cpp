/*
 * Creates the window and then describes it to the window manager through properties. The atoms
 * come first, because most properties are named or typed by them; the two needed to recognise the
 * close message go back to the caller through managerAtoms. An atom that could not be had costs
 * only the properties that need it, not the window.
 */
#include "window/x11_window.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace dialclock::x11 {

namespace {

struct ReplyDeleter {
  void operator()(void* reply) const { std::free(reply); }  // NOLINT(cppcoreguidelines-no-malloc): XCB's
};

// The values index atomNames and the arrays of atoms, so both lists must keep the same order, with
// AtomCount last.
enum Atom : std::uint8_t { Protocols, DeleteWindow, State, Fullscreen, Icon, Name, Utf8, Pid, AtomCount };
constexpr std::array<std::string_view, AtomCount> atomNames{
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_ICON", "_NET_WM_NAME",     "UTF8_STRING",   "_NET_WM_PID"};

// All of them in one round trip.
std::array<xcb_atom_t, AtomCount> internAtoms(xcb_connection_t* connection) {
  // All requests go out before the first reply is awaited; asking and waiting in a single loop
  // would cost a round trip for each atom.
  std::array<xcb_intern_atom_cookie_t, AtomCount> asked{};
  for (std::size_t i = 0; i < AtomCount; ++i) {
    // The 0 lets the server create a name it does not know yet, so a missing atom means that the
    // request failed.
    asked[i] =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(atomNames[i].size()), atomNames[i].data());
  }
  std::array<xcb_atom_t, AtomCount> atoms{};
  for (std::size_t i = 0; i < AtomCount; ++i) {
    const std::unique_ptr<xcb_intern_atom_reply_t, ReplyDeleter> reply(
        xcb_intern_atom_reply(connection, asked[i], nullptr));
    atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  return atoms;
}

// The element type sets the property's format: char gives 8 bits, a 32-bit number gives 32. The
// count is in elements, not bytes.
template <class T>
void setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 std::span<const T> values) {
  if (property == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8 * sizeof(T),
                      static_cast<std::uint32_t>(values.size()), values.data());
}

void setText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             std::string_view text) {
  setProperty(connection, window, property, type, std::span<const char>(text.data(), text.size()));
}

// WM_SIZE_HINTS: its flags, then x, y, width, height and the rest unused.
constexpr std::uint32_t userPosition = 1;
constexpr std::uint32_t userSize = 2;
constexpr std::uint32_t programPosition = 4;
constexpr std::uint32_t programSize = 8;

}  // namespace

xcb_window_t createWindow(xcb_connection_t* connection, const xcb_screen_t& screen, const WindowPlace& place,
                          std::span<const std::uint32_t> icon, ManagerAtoms& managerAtoms) {
  const std::array<xcb_atom_t, AtomCount> atoms = internAtoms(connection);
  const window::Size size = place.size;
  // Centred on the screen: 800 pixels on a width of 1920 start at 1120 / 2 = 560. A window larger
  // than the screen gets a negative corner.
  Corner at{(screen.width_in_pixels - size.width) / 2, (screen.height_in_pixels - size.height) / 2};
  if (place.at) at = *place.at;
  // Comes last, so full screen overrides a corner asked for.
  if (place.fullscreen) at = {0, 0};
  const xcb_window_t window = xcb_generate_id(connection);
  // The values must follow the order of their mask bits, the background before the events.
  const std::array<std::uint32_t, 2> values{screen.black_pixel, XCB_EVENT_MASK_EXPOSURE |
                                                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                                    XCB_EVENT_MASK_KEY_PRESS};
  // The sides are at least 1, since X refuses a window with a zero side.
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.root, static_cast<std::int16_t>(at.x),
                    static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(std::max(size.width, 1)),
                    static_cast<std::uint16_t>(std::max(size.height, 1)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen.root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values.data());

  setText(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "dialclock");
  setText(connection, window, atoms[Name], atoms[Utf8], "dialclock");
  // Instance and class, each ended by a zero byte.
  setText(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
          std::string_view("dialclock\0dialclock\0", 20));
  std::array<char, 256> host{};
  // One byte less than the array is offered, so the last stays zero and ends even a name that was
  // cut short.
  if (gethostname(host.data(), host.size() - 1) == 0) {
    setText(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host.data());
    // The process number means something only together with the machine it belongs to, so it is
    // set only when the host name is.
    const std::array<std::uint32_t, 1> pid{static_cast<std::uint32_t>(getpid())};
    setProperty<std::uint32_t>(connection, window, atoms[Pid], XCB_ATOM_CARDINAL, pid);
  }
  managerAtoms = {atoms[Protocols], atoms[DeleteWindow]};
  // Announcing this protocol makes the window manager send a message on close; without it, the
  // manager would usually cut the connection.
  if (atoms[DeleteWindow] != XCB_ATOM_NONE) {
    const std::array<xcb_atom_t, 1> protocols{atoms[DeleteWindow]};
    setProperty<xcb_atom_t>(connection, window, atoms[Protocols], XCB_ATOM_ATOM, protocols);
  }
  if (!icon.empty()) setProperty(connection, window, atoms[Icon], XCB_ATOM_CARDINAL, icon);
  // Written as a property because the window is not mapped yet: the window manager reads the state
  // at mapping, while a later change has to be asked of it by message.
  if (place.fullscreen && atoms[Fullscreen] != XCB_ATOM_NONE) {
    const std::array<xcb_atom_t, 1> state{atoms[Fullscreen]};
    setProperty<xcb_atom_t>(connection, window, atoms[State], XCB_ATOM_ATOM, state);
  }
  // The place and size: the user's when asked for, the program's otherwise.
  std::array<std::uint32_t, 18> sizeHints{};
  // Window managers tend to honour a position marked as the user's and may place the window
  // themselves when it is only the program's.
  sizeHints[0] = place.at ? userPosition | userSize : programPosition | programSize;
  sizeHints[1] = static_cast<std::uint32_t>(at.x);
  sizeHints[2] = static_cast<std::uint32_t>(at.y);
  sizeHints[3] = static_cast<std::uint32_t>(size.width);
  sizeHints[4] = static_cast<std::uint32_t>(size.height);
  setProperty<std::uint32_t>(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, sizeHints);
  // WM_HINTS: it takes the keyboard's focus, and starts in its normal state.
  const std::array<std::uint32_t, 9> hints{1 | 2, 1, 1, 0, 0, 0, 0, 0, 0};
  setProperty<std::uint32_t>(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
  // Nothing here flushes the requests or checks them; an error in one, creation included, arrives
  // later among the connection's events.
  return window;
}

}  // namespace dialclock::x11
