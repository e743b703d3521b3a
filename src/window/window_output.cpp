#include "window/window_output.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
// The X headers SDL_syswm.h brings define names of their own as macros.
#undef KeyPress
#undef KeyRelease
#include <sys/socket.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <vector>

#include "window/wayland_output.hpp"

namespace dialclock::window {

FramePixels FrameOutput::given(const SDL_Surface& frame) const {
  return {static_cast<const std::uint8_t*>(frame.pixels), frame.pitch, {frame.w, frame.h}};
}

Frame frameOf(SDL_Surface& surface) {
  return {static_cast<std::uint8_t*>(surface.pixels), surface.pitch, {surface.w, surface.h}};
}

namespace {

// SDL's framebuffer of the window.
class SdlFramebuffer final : public FrameOutput {
 public:
  explicit SdlFramebuffer(SDL_Window* window) : window_(window) {}

  SDL_Surface* frame() override { return SDL_GetWindowSurface(window_); }
  [[nodiscard]] PixelLayout layout(const SDL_Surface& frame) const override {
    // None for a palette.
    const SDL_PixelFormat& f = *frame.format;
    if (f.palette != nullptr) return {};
    return PixelLayout::of(f.BytesPerPixel, {f.Rmask, f.Gmask, f.Bmask}, f.Amask);
  }
  void show(const Drawn& drawn) override {
    if (drawn.whole) {
      SDL_UpdateWindowSurface(window_);
      return;
    }
    if (drawn.parts.empty()) return;
    std::vector<SDL_Rect> parts;
    parts.reserve(drawn.parts.size());
    for (const Rect& r : drawn.parts) parts.push_back({r.x, r.y, r.width, r.height});
    SDL_UpdateWindowSurfaceRects(window_, parts.data(), static_cast<int>(parts.size()));
  }

 private:
  SDL_Window* window_;
};

// A frame of the program's own, as large as asked, its pixels in a layout
// of that many bytes; SDL's surface holds the memory.
class OwnFrame {
 public:
  OwnFrame() = default;
  ~OwnFrame() {
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
  }
  OwnFrame(const OwnFrame&) = delete;
  OwnFrame& operator=(const OwnFrame&) = delete;

  // Made anew when the size differs; nullptr when it cannot be had.
  SDL_Surface* at(Size size, int bytes) {
    size = {std::max(size.width, 1), std::max(size.height, 1)};
    if (surface_ != nullptr && surface_->w == size.width && surface_->h == size.height) return surface_;
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
    // The pixels are in the display's layout, whatever format SDL is told
    // for their size.
    const std::array<Uint32, 3> sized{SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_RGB888};
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 8 * bytes,
                                              sized[static_cast<std::size_t>(bytes - 2)]);
    return surface_;
  }
  [[nodiscard]] SDL_Surface* surface() const { return surface_; }

 private:
  SDL_Surface* surface_ = nullptr;
};

// Image requests to an X window in the pixels of its visual.
class XImages final : public FrameOutput {
 public:
  // Nullptr when the window's visual is not one the images suit.
  static std::unique_ptr<XImages> open(SDL_Window* window, ::Display* display, ::Window xWindow);
  ~XImages() override { XFreeGC(display_, gc_); }
  XImages(const XImages&) = delete;
  XImages& operator=(const XImages&) = delete;

  SDL_Surface* frame() override {
    Size size;
    SDL_GetWindowSize(window_, &size.width, &size.height);
    return frame_.at(size, layout_.bytes);
  }
  [[nodiscard]] PixelLayout layout(const SDL_Surface& /*frame*/) const override { return layout_; }
  void show(const Drawn& drawn) override;

 private:
  XImages(SDL_Window* window, ::Display* display, ::Window xWindow, GC gc, int depth,
          const PixelLayout& layout)
      : window_(window), display_(display), xWindow_(xWindow), gc_(gc), depth_(depth), layout_(layout) {}

  SDL_Window* window_;
  ::Display* display_;
  ::Window xWindow_;
  GC gc_;
  int depth_;
  PixelLayout layout_;
  OwnFrame frame_;
};

std::unique_ptr<XImages> XImages::open(SDL_Window* window, ::Display* display, ::Window xWindow) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, xWindow, &attributes) == 0 || attributes.visual == nullptr)
    return nullptr;
  // Images in the pixels of the window's visual: true colour, 16, 24 or 32
  // bits a pixel as the display keeps that depth. (Where the display offers
  // direct colour SDL takes it, with colour maps that are straight ramps: its
  // pixels are true colour too.)
  const Visual& v = *attributes.visual;
  if ((v.c_class != TrueColor && v.c_class != DirectColor) || v.red_mask == 0 || v.green_mask == 0 ||
      v.blue_mask == 0) {
    return nullptr;
  }
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bitsPerPixel = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == attributes.depth) bitsPerPixel = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  const std::array masks{static_cast<std::uint32_t>(v.red_mask), static_cast<std::uint32_t>(v.green_mask),
                         static_cast<std::uint32_t>(v.blue_mask)};
  // A 32-bit visual's other bits are its alpha: the window is opaque.
  const std::uint32_t rest = attributes.depth == 32 ? ~(masks[0] | masks[1] | masks[2]) : 0;
  const PixelLayout layout = PixelLayout::of(bitsPerPixel / 8, masks, rest);
  if (layout.bytes == 0) return nullptr;
  XGCValues values{};
  values.graphics_exposures = False;
  GC gc = XCreateGC(display, xWindow, GCGraphicsExposures, &values);
  if (gc == nullptr) return nullptr;
  // Room in the connection for a minute's changes at any window size, so
  // that sending them never waits for the display to read.
  const int sendBuffer = 4 << 20;
  setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  return std::unique_ptr<XImages>(new XImages(window, display, xWindow, gc, attributes.depth, layout));
}

void XImages::show(const Drawn& drawn) {
  SDL_Surface* frame = frame_.surface();
  if (frame == nullptr) return;
  // The frame as an image in this machine's byte order; the library puts
  // it in the display's.
  XImage image{};
  image.width = frame->w;
  image.height = frame->h;
  image.format = ZPixmap;
  image.data = static_cast<char*>(frame->pixels);
  image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth_;
  image.bytes_per_line = frame->pitch;
  image.bits_per_pixel = 8 * layout_.bytes;
  const auto mask = [this](std::size_t c) { return ((1UL << layout_.bits[c]) - 1) << layout_.shift[c]; };
  image.red_mask = mask(0);
  image.green_mask = mask(1);
  image.blue_mask = mask(2);
  if (XInitImage(&image) == 0) return;
  const auto put = [this, &image](int x, int y, int w, int h) {
    if (w > 0 && h > 0) {
      XPutImage(display_, xWindow_, gc_, &image, x, y, x, y, static_cast<unsigned>(w),
                static_cast<unsigned>(h));
    }
  };
  if (drawn.whole) {
    put(0, 0, image.width, image.height);
  } else {
    for (const Rect& r : drawn.parts) put(r.x, r.y, r.width, r.height);
  }
  // Sent, and not waited for: the display does not answer image requests.
  XFlush(display_);
}

// Shared-memory buffers of a Wayland surface, 0xXXRRGGBB pixels.
class WaylandFrames final : public FrameOutput {
 public:
  WaylandFrames(SDL_Window* window, std::unique_ptr<wayland::Output> output)
      : window_(window), output_(std::move(output)) {}

  SDL_Surface* frame() override {
    // The surface's buffers are as large as SDL has it drawn.
    Size size;
    SDL_GetWindowSizeInPixels(window_, &size.width, &size.height);
    return frame_.at(size, layout_.bytes);
  }
  [[nodiscard]] PixelLayout layout(const SDL_Surface& /*frame*/) const override { return layout_; }
  void show(const Drawn& drawn) override {
    const SDL_Surface* frame = frame_.surface();
    if (frame == nullptr) return;
    output_->show(static_cast<const std::uint8_t*>(frame->pixels), frame->pitch, {frame->w, frame->h},
                  drawn.parts, drawn.whole);
  }
  // A Wayland compositor keeps what it was given.
  void refresh() override {}
  [[nodiscard]] FramePixels given(const SDL_Surface& /*frame*/) const override {
    return {output_->shownPixels(), output_->shownPitch(), output_->shownSize()};
  }

 private:
  SDL_Window* window_;
  std::unique_ptr<wayland::Output> output_;
  const PixelLayout layout_ = PixelLayout::of(4, {0xFF0000, 0x00FF00, 0x0000FF}, 0);
  OwnFrame frame_;
};

// The Wayland library's own lines (on a broken connection, say) are not the
// clock's.
void ignoreWaylandLog(const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

std::unique_ptr<FrameOutput> openFrameOutput(SDL_Window* window, const SDL_SysWMinfo& info,
                                             std::string& whyNot) {
  if (info.subsystem == SDL_SYSWM_X11) {
    if (auto images = XImages::open(window, info.info.x11.display, info.info.x11.window)) return images;
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    wl_log_set_handler_client(ignoreWaylandLog);
    auto output = wayland::Output::open(info.info.wl.display, info.info.wl.surface, whyNot);
    if (output == nullptr) return nullptr;
    return std::make_unique<WaylandFrames>(window, std::move(output));
  }
  return std::make_unique<SdlFramebuffer>(window);
}

}  // namespace dialclock::window
