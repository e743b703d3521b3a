/*
 * Gives a surface the role of a desktop window through xdg-shell and answers the desktop's
 * configurations. Shell binds the global and answers its pings; open makes an XdgToplevel, which
 * sets itself up and commits once to be configured. From then on the listeners only record what
 * the desktop asks, and the owner polls for the chosen size and the request to close.
 */
#include "window/wayland_shell.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <utility>

#include "window/wayland_decoration.hpp"
#include "xdg-shell-client-protocol.h"

namespace dialclock::wayland {

using window::Size;

namespace {

// The version of xdg-shell read: none of the later events is needed.
constexpr std::uint32_t shellVersion = 1;

void answerPing(void*, xdg_wm_base* base, std::uint32_t serial) {
  // The pong must carry the ping's serial; a client that does not answer may be taken for hung.
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener baseListener{answerPing};

class XdgToplevel final : public Toplevel {
 public:
  XdgToplevel(xdg_wm_base* base, wl_surface* surface, zxdg_decoration_manager_v1* decorations,
              bool fullscreen, SizeChoice choose);
  ~XdgToplevel() override;
  XdgToplevel(const XdgToplevel&) = delete;
  XdgToplevel& operator=(const XdgToplevel&) = delete;

  [[nodiscard]] bool configured() const override { return configured_; }
  // Taking the size empties it. If two configurations arrive between calls, only the later choice
  // is seen.
  std::optional<Size> takeChosen() override { return std::exchange(chosen_, std::nullopt); }
  [[nodiscard]] bool closeAsked() const override { return closeAsked_; }

 private:
  static void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
  static void toplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width, std::int32_t height,
                                wl_array* states);
  static void close(void* data, xdg_toplevel* toplevel);
  static void bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
  static void capabilities(void*, xdg_toplevel*, wl_array*) {}
  static constexpr xdg_surface_listener surfaceListener{surfaceConfigure};
  // The entries follow the protocol's event order; the last two events come with versions later
  // than the one bound here.
  static constexpr xdg_toplevel_listener toplevelListener{toplevelConfigure, close, bounds, capabilities};

  xdg_surface* surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  std::unique_ptr<ServerDecoration> decoration_;
  const SizeChoice choose_;
  Size asked_;  // by the toplevel's configure, until the surface's ends it
  std::optional<Size> chosen_;
  bool configured_ = false;
  bool closeAsked_ = false;
};

// The order counts: the surface gets its role, the listeners are in place and the title and state
// are set before the commit, so the first configuration can already take fullscreen into account.
XdgToplevel::XdgToplevel(xdg_wm_base* base, wl_surface* surface, zxdg_decoration_manager_v1* decorations,
                         bool fullscreen, SizeChoice choose)
    : choose_(std::move(choose)) {
  surface_ = xdg_wm_base_get_xdg_surface(base, surface);
  xdg_surface_add_listener(surface_, &surfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(surface_);
  xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
  xdg_toplevel_set_title(toplevel_, windowName);
  xdg_toplevel_set_app_id(toplevel_, windowName);
  // With no output named, the compositor picks the one to cover.
  if (fullscreen) xdg_toplevel_set_fullscreen(toplevel_, nullptr);
  if (decorations != nullptr) decoration_ = std::make_unique<ServerDecoration>(decorations, toplevel_);
  // The first commit, without a buffer, asks for the first configuration.
  wl_surface_commit(surface);
}

// Objects go in the reverse order of their making: the protocol wants the decoration gone before
// its toplevel, and the toplevel before its xdg_surface.
XdgToplevel::~XdgToplevel() {
  decoration_.reset();
  xdg_toplevel_destroy(toplevel_);
  xdg_surface_destroy(surface_);
}

// Ends a configuration: the toplevel's event has left its size in asked_, and this one acts on it.
// Should no new size have come before it, the choice is made again from the last one asked, or
// from 0 x 0 at the start.
void XdgToplevel::surfaceConfigure(void* data, xdg_surface* /*surface*/, std::uint32_t serial) {
  auto* t = static_cast<XdgToplevel*>(data);
  t->chosen_ = t->choose_(t->asked_);
  xdg_surface_ack_configure(t->surface_, serial);
  t->configured_ = true;
}

void XdgToplevel::toplevelConfigure(void* data, xdg_toplevel* /*toplevel*/, std::int32_t width,
                                    std::int32_t height, wl_array* /*states*/) {
  // A 0 is kept, as it leaves that side to the window; a negative value is brought to 0, so -5 x
  // 600 becomes 0 x 600.
  static_cast<XdgToplevel*>(data)->asked_ = {std::max(width, 0), std::max(height, 0)};
}

void XdgToplevel::close(void* data, xdg_toplevel* /*toplevel*/) {
  // Only noted: the window stays up until its owner lets it go.
  static_cast<XdgToplevel*>(data)->closeAsked_ = true;
}

}  // namespace

Shell::Shell(wl_registry* registry, std::uint32_t name, std::uint32_t version)
    : base_(static_cast<xdg_wm_base*>(
          wl_registry_bind(registry, name, &xdg_wm_base_interface, std::min(version, shellVersion)))) {
  if (base_ != nullptr) xdg_wm_base_add_listener(base_, &baseListener, nullptr);
}

// Windows made by open must be gone by now, since the protocol makes it an error to destroy the
// shell while its surfaces live.
Shell::~Shell() {
  if (base_ != nullptr) xdg_wm_base_destroy(base_);
}

std::unique_ptr<Toplevel> Shell::open(wl_surface* surface, zxdg_decoration_manager_v1* decorations,
                                      bool fullscreen, SizeChoice choose) {
  // The bind in the constructor may have failed; the caller learns of it here, by getting no
  // window.
  if (base_ == nullptr) return nullptr;
  return std::make_unique<XdgToplevel>(base_, surface, decorations, fullscreen, std::move(choose));
}

}  // namespace dialclock::wayland
