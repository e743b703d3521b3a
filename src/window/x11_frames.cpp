/*
 * Gets the picture from the program's memory to the window in two steps. A caller draws into the
 * memory frame() returns, then put() copies the changed parts into a pixmap and from there into
 * the window; show() repeats only the second step. segment_ decides the way into the pixmap:
 * non-zero means the server reads the shared mapping, zero means the pixels travel in the
 * requests. Memory, pixmap and segment are replaced together on a change of size, so the pointer
 * from an earlier frame() is dead after that.
 */
#include "window/x11_frames.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <vector>

namespace dialclock::x11 {

namespace {

// XCB hands over replies and errors as malloc'ed blocks that the caller frees, so free() must
// release them, not delete.
struct ReplyDeleter {
  void operator()(void* reply) const { std::free(reply); }  // NOLINT(cppcoreguidelines-no-malloc): XCB's
};
template <class T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

// The pointer returned leads into the setup data the connection owns: it is not to be freed and
// lasts as long as the connection.
const xcb_visualtype_t* rootVisual(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem != 0; xcb_depth_next(&d)) {
    if (d.data->depth != screen.root_depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen.root_visual) return v.data;
    }
  }
  return nullptr;
}

// Whether the server maps memory handed to it as a descriptor (shared
// memory 1.2 or later).
bool takesSharedMemory(xcb_connection_t* connection) {
  // This reply belongs to the connection's cache and must not be freed, unlike the version reply
  // below, which is the caller's.
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
  if (shm == nullptr || shm->present == 0) return false;
  const Reply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
  // So 1.1 is refused, while 1.2 and 2.0 are accepted.
  return version != nullptr &&
         (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
}

}  // namespace

std::unique_ptr<Frames> Frames::open(xcb_connection_t* connection, const xcb_screen_t& screen,
                                     xcb_window_t window, bool local, std::string& whyNot) {
  const xcb_visualtype_t* visual = rootVisual(screen);
  // Only these classes have colour masks that tell where red, green and blue lie in a pixel.
  if (visual == nullptr ||
      (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    whyNot = "the X display shows no true colour";
    return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // True when server and program are both little-endian or both not, so that pixels can be written
  // as whole native integers with no bytes swapped.
  const bool nativeOrder =
      (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == (std::endian::native == std::endian::little);
  // Both stay 0 when no format matches the root's depth, and the check of the pad below then
  // refuses the display.
  int bitsPerPixel = 0;
  int pad = 0;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f)) {
    if (f.data->depth == screen.root_depth) {
      bitsPerPixel = f.data->bits_per_pixel;
      // The server gives the pad in bits: 32 becomes 4 bytes.
      pad = f.data->scanline_pad / 8;
    }
  }
  const std::array masks{visual->red_mask, visual->green_mask, visual->blue_mask};
  // A 32-bit visual's other bits are its alpha: the window is opaque.
  const std::uint32_t rest = screen.root_depth == 32 ? ~(masks[0] | masks[1] | masks[2]) : 0;
  const window::PixelLayout layout = window::PixelLayout::of(bitsPerPixel / 8, masks, rest);
  if (layout.bytes == 0 || !nativeOrder || pad <= 0) {
    whyNot = "cannot draw in the X display's pixels of depth " + std::to_string(screen.root_depth);
    return nullptr;
  }
  std::unique_ptr<Frames> frames(new Frames(connection, window, screen.root_depth, pad, layout));
  // The version is asked for, at the cost of a round trip, only when the caller says the server is
  // local, since a descriptor cannot reach another machine.
  frames->shareable_ = local && takesSharedMemory(connection);
  return frames;
}

Frames::Frames(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth, int pad,
               const window::PixelLayout& layout)
    : connection_(connection),
      window_(window),
      gc_(xcb_generate_id(connection)),
      depth_(depth),
      pad_(pad),
      layout_(layout) {
  // With exposures on, the server would answer every xcb_copy_area in show() with an event; off,
  // painting brings none back.
  const std::uint32_t noExposures = 0;
  xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

Frames::~Frames() {
  dropMemory(false);
}

// Returns the object to its state before the first frame(); the zeroed names and pointer make a
// second call harmless. With tellServer false only the program's own mapping goes, as suits a
// connection about to close.
void Frames::dropMemory(bool tellServer) {
  if (tellServer && segment_ != 0) xcb_shm_detach(connection_, segment_);
  if (tellServer && pixmap_ != 0) xcb_free_pixmap(connection_, pixmap_);
  segment_ = 0;
  pixmap_ = 0;
  if (mapped_ != nullptr) munmap(mapped_, mappedBytes_);
  mapped_ = nullptr;
  mappedBytes_ = 0;
}

// Memory shared with the server through a descriptor of its own. The first
// time, the server's answer tells whether it can; if it cannot, images are
// sent from then on.
bool Frames::makeShared(std::size_t bytes) {
  const int fd = memfd_create("dialclock-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* memory = MAP_FAILED;
  // A new memfd is empty, and touching a mapping beyond the file's end kills the program with
  // SIGBUS, so it gets its size before it is mapped.
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
    memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  // The X library closes the descriptor once it is sent.
  const std::uint32_t segment = xcb_generate_id(connection_);
  // The last argument makes the server's mapping read-only. The checked form lets the next line
  // wait for the verdict, so a refusal is known before anything is drawn.
  const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(connection_, segment, fd, 1);
  if (const Reply<xcb_generic_error_t> error(xcb_request_check(connection_, attached)); error != nullptr) {
    munmap(memory, bytes);
    // Remembered for good, so later sizes go straight to private memory. The failures above leave
    // shareable_ set, and the next new size tries again.
    shareable_ = false;
    return false;
  }
  // The members are set only on success; after a failure they are as dropMemory() left them, and
  // frame() can put private memory there instead.
  mapped_ = static_cast<std::uint8_t*>(memory);
  mappedBytes_ = bytes;
  segment_ = segment;
  return true;
}

window::Frame Frames::frame(window::Size size) {
  // At least one pixel each way: X refuses a pixmap with a zero side, and mmap refuses a length of
  // zero.
  size = {std::max(size.width, 1), std::max(size.height, 1)};
  // The size alone is not enough: a failed attempt leaves size_ set but mapped_ null, and the next
  // call must try again.
  madeAnew_ = !(size == size_ && mapped_ != nullptr);
  if (!madeAnew_) return {mapped_, pitch_, size_};
  dropMemory(true);
  size_ = size;
  const int rowBytes = size.width * layout_.bytes;
  // Rounds the row up to the server's pad: 5 pixels of 3 bytes are 15 bytes, and with a pad of 4
  // the pitch is (15 + 3) / 4 * 4 = 16. In shared memory the server works out the same row length
  // itself, so the two must agree.
  pitch_ = (rowBytes + pad_ - 1) / pad_ * pad_;
  const std::size_t bytes = static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(size.height);
  if (!shareable_ || !makeShared(bytes)) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // pixmap_ is still 0 here, so put() and show() do nothing until a later call gets memory.
    if (memory == MAP_FAILED) return {nullptr, 0, size_};
    mapped_ = static_cast<std::uint8_t*>(memory);
    mappedBytes_ = bytes;
  }
  // A new pixmap's contents are undefined, which is why madeAnew_ asks for the whole picture to be
  // sent.
  pixmap_ = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, depth_, pixmap_, window_, static_cast<std::uint16_t>(size.width),
                    static_cast<std::uint16_t>(size.height));
  return {mapped_, pitch_, size_};
}

void Frames::put(std::span<const window::Rect> parts, int left, int top) {
  std::vector<window::Rect> clipped;
  for (const window::Rect& part : parts) {
    // Cuts the part to the picture: x = -3 with width 10 becomes x = 0 with width 7. A part wholly
    // outside gets a width or height of zero or less and is dropped, which also keeps the unsigned
    // casts in upload() from wrapping.
    const window::Rect r{std::max(part.x, 0), std::max(part.y, 0),
                         std::min(part.x + part.width, size_.width) - std::max(part.x, 0),
                         std::min(part.y + part.height, size_.height) - std::max(part.y, 0)};
    if (r.width > 0 && r.height > 0) clipped.push_back(r);
  }
  if (clipped.empty() || mapped_ == nullptr) return;
  // Everything is uploaded before anything is shown. The server runs a connection's requests in
  // order, so each copy to the window finds its new pixels in the pixmap.
  for (const window::Rect& r : clipped) upload(r);
  for (const window::Rect& r : clipped) show(r, left, top);
}

// One part into the pixmap.
void Frames::upload(const window::Rect& r) {
  if (segment_ != 0) {
    // The full size describes the image in the segment, the rectangle picks the part, and it lands
    // at the same place in the pixmap. No pixels are in the request.
    xcb_shm_put_image(connection_, pixmap_, gc_, static_cast<std::uint16_t>(size_.width),
                      static_cast<std::uint16_t>(size_.height), static_cast<std::uint16_t>(r.x),
                      static_cast<std::uint16_t>(r.y), static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(r.height), static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
  } else {
    // Bands of whole rows, each as large as a request may be.
    const int rowBytes = (r.width * layout_.bytes + pad_ - 1) / pad_ * pad_;
    // XCB counts the limit in units of four bytes.
    const std::size_t maxRequest = std::size_t{xcb_get_maximum_request_length(connection_)} * 4;
    // 64 bytes are left for the request's own fields. With a limit of 262140 bytes and rows of
    // 4000, a band has 262076 / 4000 = 65 rows; a row is never split, so one is the least.
    const int bandRows =
        std::max(1, static_cast<int>((maxRequest - 64) / static_cast<std::size_t>(rowBytes)));
    std::vector<std::uint8_t> band;
    for (int y = r.y; y < r.y + r.height; y += bandRows) {
      const int rows = std::min(bandRows, r.y + r.height - y);
      // Zeroed each time, so the padding at the row ends holds no leftovers of the band before.
      band.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows), 0);
      for (int k = 0; k < rows; ++k) {
        // Rows lie pitch_ apart in the frame but rowBytes apart in the band, which is padded for
        // the part's width only, so they are copied one by one.
        const std::uint8_t* from = mapped_ + static_cast<std::ptrdiff_t>(y + k) * pitch_ +
                                   static_cast<std::ptrdiff_t>(r.x) * layout_.bytes;
        std::copy_n(from, static_cast<std::size_t>(r.width) * static_cast<std::size_t>(layout_.bytes),
                    band.begin() + static_cast<std::ptrdiff_t>(k) * rowBytes);
      }
      xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(y), 0, depth_, static_cast<std::uint32_t>(band.size()),
                    band.data());
    }
  }
}

void Frames::show(const window::Rect& part, int left, int top) {
  // There is no pixmap before the first frame() or after one that failed. Unlike put(), this does
  // not clip the part to the picture.
  if (pixmap_ == 0 || part.width <= 0 || part.height <= 0) return;
  xcb_copy_area(connection_, pixmap_, window_, gc_, static_cast<std::int16_t>(part.x),
                static_cast<std::int16_t>(part.y), static_cast<std::int16_t>(left + part.x),
                static_cast<std::int16_t>(top + part.y), static_cast<std::uint16_t>(part.width),
                static_cast<std::uint16_t>(part.height));
}

// The pointer is null before the first frame() and after one that got no memory, though the size
// is still filled in.
window::FramePixels Frames::pixels() const {
  return {mapped_, pitch_, size_};
}

}  // namespace dialclock::x11
