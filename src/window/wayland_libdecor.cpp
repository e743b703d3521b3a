/*
 * Makes a surface a desktop window through libdecor, which draws the frame and speaks the shell
 * protocol. Opening hands libdecor the object's address, and the callbacks get it back while the
 * connection's events are dispatched. They leave their results in fields the window asks for
 * afterwards: the size chosen last, whether a first configuration has come, and whether closing
 * was asked.
 */
#include "window/wayland_libdecor.hpp"

#include <libdecor.h>
#include <wayland-client.h>

#include <utility>

namespace dialclock::wayland {

using window::Size;

namespace {

class DecoratedToplevel final : public Toplevel {
 public:
  explicit DecoratedToplevel(SizeChoice choose) : choose_(std::move(choose)) {}
  ~DecoratedToplevel() override {
    // The frame goes before the context it was made from. Either is null when open stopped early.
    if (frame_ != nullptr) libdecor_frame_unref(frame_);
    if (context_ != nullptr) libdecor_unref(context_);
  }
  // libdecor holds this object's address as the callbacks' data, so it must stay where it was
  // made.
  DecoratedToplevel(const DecoratedToplevel&) = delete;
  DecoratedToplevel& operator=(const DecoratedToplevel&) = delete;

  bool open(wl_display* display, wl_surface* surface, bool fullscreen);

  [[nodiscard]] bool configured() const override { return configured_; }
  // Each choice is handed out once: after configurations giving 800x600 and then 1024x768, one
  // call returns 1024x768 and the next nothing.
  std::optional<Size> takeChosen() override { return std::exchange(chosen_, std::nullopt); }
  [[nodiscard]] bool closeAsked() const override { return closeAsked_; }

 private:
  static void failed(libdecor* context, libdecor_error error, const char* message);
  static void configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data);
  static void close(libdecor_frame* frame, void* data);
  static void commit(libdecor_frame* frame, void* data);
  static void dismissPopup(libdecor_frame* frame, const char* seat, void* data);

  static libdecor_interface contextInterface;
  static libdecor_frame_interface frameInterface;

  const SizeChoice choose_;
  wl_surface* surface_ = nullptr;
  libdecor* context_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  std::optional<Size> chosen_;
  bool configured_ = false;
  bool closeAsked_ = false;
};

// The library keeps these: they are the program's for as long as it runs.
libdecor_interface DecoratedToplevel::contextInterface = [] {
  // The braces null the slots not set below, the library's reserved ones among them.
  libdecor_interface i{};
  i.error = failed;
  return i;
}();
libdecor_frame_interface DecoratedToplevel::frameInterface = [] {
  libdecor_frame_interface i{};
  i.configure = configure;
  i.close = close;
  i.commit = commit;
  i.dismiss_popup = dismissPopup;
  return i;
}();

// A desktop without the shell, or a connection broken: the connection's
// own errors end the clock.
void DecoratedToplevel::failed(libdecor* /*context*/, libdecor_error /*error*/, const char* /*message*/) {}

bool DecoratedToplevel::open(wl_display* display, wl_surface* surface, bool fullscreen) {
  // Set before the frame exists, since the commit callback uses it.
  surface_ = surface;
  context_ = libdecor_new(display, &contextInterface);
  if (context_ == nullptr) return false;
  frame_ = libdecor_decorate(context_, surface, &frameInterface, this);
  if (frame_ == nullptr) return false;
  libdecor_frame_set_title(frame_, windowName);
  libdecor_frame_set_app_id(frame_, windowName);
  if (fullscreen) libdecor_frame_set_fullscreen(frame_, nullptr);
  // Mapped last, so that the title and the full-screen wish are in place before the desktop is
  // asked for a first size.
  libdecor_frame_map(frame_);
  return true;
}

void DecoratedToplevel::configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
  auto* t = static_cast<DecoratedToplevel*>(data);
  Size asked;
  // A configuration without a size becomes 0x0, which leaves the size to the chooser.
  if (!libdecor_configuration_get_content_size(configuration, frame, &asked.width, &asked.height)) asked = {};
  const Size chosen = t->choose_(asked);
  libdecor_state* state = libdecor_state_new(chosen.width, chosen.height);
  // This acknowledges the configuration with the size chosen, even where it differs from the one
  // asked. The state remains the caller's to free.
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  t->chosen_ = chosen;
  t->configured_ = true;
}

void DecoratedToplevel::close(libdecor_frame* /*frame*/, void* data) {
  static_cast<DecoratedToplevel*>(data)->closeAsked_ = true;
}

// The frame has changed: the surface's next state goes with it.
void DecoratedToplevel::commit(libdecor_frame* /*frame*/, void* data) {
  wl_surface_commit(static_cast<DecoratedToplevel*>(data)->surface_);
}

void DecoratedToplevel::dismissPopup(libdecor_frame* /*frame*/, const char* /*seat*/, void* /*data*/) {}

}  // namespace

std::unique_ptr<Toplevel> openDecorated(wl_display* display, wl_surface* surface, bool fullscreen,
                                        SizeChoice choose) {
  auto toplevel = std::make_unique<DecoratedToplevel>(std::move(choose));
  // On failure the destructor lets go of whatever open had made.
  if (!toplevel->open(display, surface, fullscreen)) return nullptr;
  return toplevel;
}

}  // namespace dialclock::wayland
