// Where the window's frames go. The picture is drawn into memory of the
// window's size (no OpenGL stack and its threads, no render textures), in
// the display's own pixels, whatever the desktop's depth: true colour of 16,
// 24 or 32 bits a pixel, with 5 to 10 bits a colour; only the parts drawn
// go to the display. On X11 they go as plain image requests on SDL's own
// connection, which the display does not answer. On Wayland, where SDL
// offers no framebuffer of a window without OpenGL, they go into
// shared-memory buffers of the window's surface (window/wayland_output.hpp);
// SDL loads the OpenGL libraries there all the same, for an EGL surface that
// is never drawn with. Elsewhere (SDL's offscreen driver, or an X visual the
// images do not suit) they go through SDL's framebuffer of the window.
#pragma once

#include <memory>
#include <string>

#include "window/window_picture.hpp"

struct SDL_SysWMinfo;
struct SDL_Surface;
struct SDL_Window;

namespace dialclock::window {

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;

  // The frame to draw into, at the window's present size; nullptr when
  // there is none.
  virtual SDL_Surface* frame() = 0;
  // How the frame keeps its pixels; none when the picture cannot be drawn
  // in them.
  [[nodiscard]] virtual PixelLayout layout(const SDL_Surface& frame) const = 0;
  // Hands what was drawn into the frame to the display.
  virtual void show(const Drawn& drawn) = 0;
  // Shows the frame again where the display has not kept it.
  virtual void refresh() { show(Drawn{true, {}}); }
  // The pixels the display was given last (none yet: no pixels), in the
  // frame's layout.
  [[nodiscard]] virtual FramePixels given(const SDL_Surface& frame) const;
};

// The memory of an SDL surface, for the picture to draw into.
Frame frameOf(SDL_Surface& surface);

// The output for the window that info describes; nullptr with the reason
// when there can be none (a Wayland display without shared memory).
std::unique_ptr<FrameOutput> openFrameOutput(SDL_Window* window, const SDL_SysWMinfo& info,
                                             std::string& whyNot);

}  // namespace dialclock::window
