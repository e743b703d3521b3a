// The Wayland buffers of the window against a compositor of the test's own,
// in a thread of the test: what each commit shows, what it says changed, and
// that a buffer the compositor holds is never written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "window/wayland_output.hpp"

namespace dialclock {
namespace {

using window::Rect;
using window::Size;

// When the compositor hands a buffer back: once it shows the next one (as a
// compositor does that draws from the buffer itself), at once (one that
// copies it), or never.
enum class Release { atNextCommit, atOnce, never };

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(Release r, std::ostream* os) {
  *os << (r == Release::atNextCommit ? "released at the next commit"
          : r == Release::atOnce     ? "released at once"
                                     : "never released");
}

// A copy taken while the commit is handled, so it stays as it was when the client later draws into
// the same buffer or destroys it.
struct Commit {
  Size size;
  std::vector<std::uint32_t> pixels;
  std::vector<Rect> damage;  // in buffer pixels; INT32_MAX wide for all of it
};

// The server side runs on thread_, and each commit is checked and recorded there. The test's
// thread reads the results through the getters, which lock mutex_ and return copies. held_, shown_
// and alive_ are used without the getters, by the request handlers and destroy listeners on
// thread_, or by the destructor once that thread has been joined.
class Compositor {
 public:
  explicit Compositor(Release release) : release_(release) {
    display_ = wl_display_create();
    wl_display_init_shm(display_);
    // Version 4 is the first with damage in buffer pixels and comes before the surface's offset
    // request, which is why the last entry of the surface's table can be null.
    wl_global_create(display_, &wl_compositor_interface, 4, this, bindCompositor);
    // The two ends replace a named socket. The wl_client takes over fds[0], and fds[1] goes to
    // wl_display_connect_to_fd, which closes it on disconnect, so this class closes neither.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    wl_client_create(display_, fds[0]);
    clientFd_ = fds[1];
    // Started last, so the display, its globals and the client are set up before another thread
    // uses them.
    thread_ = std::thread([this] { wl_display_run(display_); });
  }
  ~Compositor() {
    wl_display_terminate(display_);
    // The join has to come before the clients are destroyed: that destroys their buffers and runs
    // the listeners that erase from held_ and alive_, now on the calling thread.
    thread_.join();
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  [[nodiscard]] int clientFd() const { return clientFd_; }
  std::vector<Commit> commits() {
    std::lock_guard lock(mutex_);
    return commits_;
  }
  std::vector<std::string> faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  std::size_t mostBuffersAlive() {
    std::lock_guard lock(mutex_);
    return mostAlive_;
  }

 private:
  // What the client has requested since its last commit. It belongs to the surface's resource,
  // whose destroy callback deletes it.
  struct Surface {
    Compositor* compositor = nullptr;
    wl_resource* pending = nullptr;
    std::vector<Rect> damage;
  };

  static void bindCompositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static const struct wl_compositor_interface implementation = {createSurface, createRegion};
    // data is the Compositor given to wl_global_create. It becomes the resource's user data, from
    // which createSurface takes it.
    wl_resource* r = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &implementation, data, nullptr);
  }
  static void createRegion(wl_client* client, wl_resource* compositor, std::uint32_t id) {
    // Regions are accepted and forgotten, so a client may set one without a protocol error, but
    // nothing here checks it.
    static const struct wl_region_interface implementation = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}};
    wl_resource* r =
        wl_resource_create(client, &wl_region_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(r, &implementation, nullptr, nullptr);
  }
  static void createSurface(wl_client* client, wl_resource* compositor, std::uint32_t id) {
    // The entries are matched to the requests by position: destroy, attach, damage, frame, opaque
    // region, input region, commit, transform, scale, damage in buffer pixels, offset. A handler
    // that moves would answer another request.
    static const struct wl_surface_interface implementation = {
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        [](wl_client*, wl_resource* r, wl_resource* buffer, std::int32_t, std::int32_t) {
          surfaceOf(r)->pending = buffer;
        },
        [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
          // Surface coordinates equal buffer pixels here, as scale and transform are ignored, so
          // both kinds of damage request can share one list.
          surfaceOf(r)->damage.push_back({x, y, w, h});
        },
        [](wl_client* c, wl_resource*, std::uint32_t callback) {
          // The resource must exist because the client has already taken its id. A client that
          // waited for the callback before drawing on would wait forever.
          wl_resource_create(c, &wl_callback_interface, 1, callback);  // never done
        },
        [](wl_client*, wl_resource*, wl_resource*) {},
        [](wl_client*, wl_resource*, wl_resource*) {},
        [](wl_client*, wl_resource* r) {
          Surface* s = surfaceOf(r);
          s->compositor->commit(*s);
        },
        [](wl_client*, wl_resource*, std::int32_t) {},
        [](wl_client*, wl_resource*, std::int32_t) {},
        [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
          surfaceOf(r)->damage.push_back({x, y, w, h});
        },
        nullptr};
    auto* s = new Surface{static_cast<Compositor*>(wl_resource_get_user_data(compositor)), nullptr, {}};
    wl_resource* r =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(r, &implementation, s, [](wl_resource* res) { delete surfaceOf(res); });
  }
  static Surface* surfaceOf(wl_resource* r) { return static_cast<Surface*>(wl_resource_get_user_data(r)); }

  static std::vector<std::uint32_t> contents(wl_shm_buffer* shm) {
    const int w = wl_shm_buffer_get_width(shm);
    const int h = wl_shm_buffer_get_height(shm);
    const int pitch = wl_shm_buffer_get_stride(shm);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Between begin and end, libwayland catches the fault that reading would raise if the client
    // had shrunk the memory behind the buffer.
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < h; ++y) {
      // Rows are copied one by one because the stride may be more than four bytes a pixel. The
      // result has no gaps and compares directly with Frame::pixels.
      std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                  data + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(w) * 4);
    }
    wl_shm_buffer_end_access(shm);
    return pixels;
  }

  // A buffer held: what it held when it was committed, and when it goes.
  struct Held {
    std::vector<std::uint32_t> pixels;
    wl_listener gone{};
    Compositor* compositor = nullptr;
    // An empty link points to itself, so the destructor may remove it even if the listener was
    // never added.
    Held() { wl_list_init(&gone.link); }
    // A Held also goes when its buffer is released but lives on. Without this, the buffer's later
    // destruction would call a listener in freed memory.
    ~Held() { wl_list_remove(&gone.link); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };

  // Runs on the display's thread when the client commits. Held buffers are compared with their
  // snapshots first, before this commit changes which ones are held.
  void commit(Surface& s) {
    std::lock_guard lock(mutex_);
    // No buffer the compositor holds may have been written since.
    for (const auto& [resource, held] : held_) {
      if (contents(wl_shm_buffer_get(resource)) != held->pixels)
        faults_.push_back("a held buffer was written");
    }
    wl_resource* buffer = s.pending;
    // Attach and damage count for one commit. With nothing newly attached, the function returns
    // below without recording a commit, and the damage is dropped as well.
    s.pending = nullptr;
    Commit c;
    c.damage = std::move(s.damage);
    s.damage.clear();
    if (buffer == nullptr) return;
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    // This has to precede contents(), which reads four bytes a pixel from shared memory.
    if (shm == nullptr || wl_shm_buffer_get_format(shm) != WL_SHM_FORMAT_XRGB8888) {
      faults_.push_back("a buffer not of shared memory in XRGB8888");
      return;
    }
    if (held_.count(buffer) != 0) faults_.push_back("a held buffer was attached again");
    c.size = {wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm)};
    c.pixels = contents(shm);
    commits_.push_back(c);
    // The buffer shown before is no longer needed.
    if (release_ == Release::atNextCommit && shown_ != nullptr && held_.count(shown_) != 0) {
      // The snapshot goes together with the release, because from then on the client may write to
      // the buffer and a later comparison would report a fault.
      held_.erase(shown_);
      wl_buffer_send_release(shown_);
    }
    shown_ = buffer;
    if (release_ == Release::atOnce) {
      wl_buffer_send_release(buffer);
    } else {
      // On the heap, because the buffer's listener list keeps the address of gone. Moving the
      // pointer into the map leaves that address as it is.
      auto held = std::make_unique<Held>();
      held->pixels = c.pixels;
      held->compositor = this;
      held->gone.notify = [](wl_listener* l, void* data) {
        Held* h = wl_container_of(l, h, gone);
        auto* resource = static_cast<wl_resource*>(data);
        // Otherwise the next commit could look up or release a buffer that no longer exists, or
        // take a new one at the same address for it.
        if (h->compositor->shown_ == resource) h->compositor->shown_ = nullptr;
        h->compositor->held_.erase(resource);  // deletes h
      };
      wl_resource_add_destroy_listener(buffer, &held->gone);
      held_[buffer] = std::move(held);
    }
    noteAlive(buffer);
  }

  // Counts the buffers that exist at once.
  void noteAlive(wl_resource* buffer) {
    // A buffer counts from its first commit until its resource is destroyed, however often it is
    // committed in between.
    if (alive_.count(buffer) != 0) return;
    auto watch = std::make_unique<Alive>();
    watch->compositor = this;
    watch->gone.notify = [](wl_listener* l, void* data) {
      Alive* a = wl_container_of(l, a, gone);
      a->compositor->alive_.erase(static_cast<wl_resource*>(data));  // deletes a
    };
    wl_resource_add_destroy_listener(buffer, &watch->gone);
    alive_[buffer] = std::move(watch);
    // A high-water mark: it stays when buffers go, so with two alive, one destroyed and another
    // added it is still 2.
    mostAlive_ = std::max(mostAlive_, alive_.size());
  }

  Release release_;
  wl_display* display_ = nullptr;
  int clientFd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Commit> commits_;
  std::vector<std::string> faults_;
  // An entry means that the buffer has been committed and not released since. With Release::atOnce
  // the map stays empty.
  std::map<wl_resource*, std::unique_ptr<Held>> held_;
  wl_resource* shown_ = nullptr;
  struct Alive {
    wl_listener gone{};
    Compositor* compositor = nullptr;
    Alive() { wl_list_init(&gone.link); }
    ~Alive() { wl_list_remove(&gone.link); }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
  };
  std::map<wl_resource*, std::unique_ptr<Alive>> alive_;
  std::size_t mostAlive_ = 0;
};

// The window's side: a surface on the test's compositor.
struct Client {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_surface* surface = nullptr;

  explicit Client(int fd) {
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
          if (std::string(interface) == wl_compositor_interface.name) {
            static_cast<Client*>(data)->compositor =
                static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
          }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    display = wl_display_connect_to_fd(fd);
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, this);
    // The globals are announced during this round trip, and the listener sets compositor. If none
    // was found, surface stays null and the test stops at its first assertion.
    wl_display_roundtrip(display);
    if (compositor != nullptr) surface = wl_compositor_create_surface(compositor);
  }
  ~Client() {
    // The objects go before the connection, which their destroy requests still need.
    if (surface != nullptr) wl_surface_destroy(surface);
    if (compositor != nullptr) wl_compositor_destroy(compositor);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
};

struct Frame {
  Size size;
  std::vector<std::uint32_t> pixels;
  void fill(Rect part, std::uint32_t seed) {
    for (int y = part.y; y < part.y + part.height; ++y) {
      for (int x = part.x; x < part.x + part.width; ++x) {
        // A linear congruential step with unsigned wraparound, so a seed gives the same pixels
        // each time. Seed 1 becomes 0x41C67EA6, and dropping the low eight bits stores 0x41C67E;
        // the mask keeps the unused top byte zero.
        seed = seed * 1103515245u + 12345u;
        pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * size.width + x)] =
            (seed >> 8) & 0xFFFFFF;
      }
    }
  }
};

Frame noise(Size size, std::uint32_t seed) {
  Frame f{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size.width * size.height))};
  f.fill({0, 0, size.width, size.height}, seed);
  return f;
}

bool covered(const std::vector<Rect>& damage, int x, int y) {
  return std::any_of(damage.begin(), damage.end(), [x, y](const Rect& r) {
    // Subtracting after the lower bounds are checked avoids r.x + r.width, which would overflow
    // for a rectangle INT32_MAX wide that starts right of 0.
    return x >= r.x && y >= r.y && x - r.x < r.width && y - r.y < r.height;
  });
}

class WaylandOutputTest : public ::testing::TestWithParam<Release> {};

TEST_P(WaylandOutputTest, EveryCommitShowsTheFrameAndSaysWhatChangedWithoutWritingAHeldBuffer) {
  Compositor compositor(GetParam());
  Client client(compositor.clientFd());
  ASSERT_NE(client.surface, nullptr);
  std::string why;
  // Declared after client and compositor, so it is destroyed before them even when an assertion
  // leaves the test early.
  auto output = wayland::Output::open(client.display, client.surface, why);
  ASSERT_NE(output, nullptr) << why;
  const auto show = [&](const Frame& f, const std::vector<Rect>& changed, bool whole) {
    // Drawn into the buffer handed out: the parts that changed, or all.
    const auto target = output->next(f.size);
    if (!target) return false;
    // The output can ask for a whole drawing even if the caller names parts, as the buffer handed
    // out may not hold the earlier frame.
    whole = whole || target->whole;
    const std::vector<Rect> all{{0, 0, f.size.width, f.size.height}};
    for (const Rect& r : whole ? all : changed) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        std::memcpy(target->frame.pixels + static_cast<std::ptrdiff_t>(y) * target->frame.pitch +
                        static_cast<std::ptrdiff_t>(r.x) * 4,
                    &f.pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * f.size.width + r.x)],
                    static_cast<std::size_t>(r.width) * 4);
      }
    }
    output->commit(changed, whole);
    // When this returns, the commit is in the compositor's list and the events it sent back,
    // releases among them, have been read.
    wl_display_roundtrip(client.display);  // the compositor has taken it
    return true;
  };
  const auto expectShown = [&](const Frame& f, const Frame* before) {
    const std::vector<Commit> commits = compositor.commits();
    ASSERT_FALSE(commits.empty());
    const Commit& c = commits.back();
    ASSERT_EQ(c.size, f.size);
    EXPECT_TRUE(c.pixels == f.pixels);
    for (int y = 0; y < f.size.height; ++y) {
      for (int x = 0; x < f.size.width; ++x) {
        const auto i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * f.size.width + x);
        // The order matters: a missing or differently sized earlier frame counts as changed
        // everywhere, before its pixels are indexed. An 80 by 60 frame has 4800 pixels, and index
        // 4799 is outside the 3072 of 64 by 48. Damage larger than the change is accepted.
        const bool changed = before == nullptr || before->size != f.size || before->pixels[i] != f.pixels[i];
        if (changed && !covered(c.damage, x, y)) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed outside the damage";
          return;
        }
      }
    }
    EXPECT_EQ(output->shownSize(), f.size);
    // One comparison over the whole frame, so shownPixels() must have its rows end to end, 256
    // bytes each at a width of 64.
    EXPECT_EQ(std::memcmp(output->shownPixels(), f.pixels.data(), f.pixels.size() * 4), 0);
  };

  Frame frame = noise({64, 48}, 1);
  ASSERT_TRUE(show(frame, {}, true));
  expectShown(frame, nullptr);
  // Parts change, frame after frame: each buffer the compositor hands back
  // is brought up to date with all that changed since it was last shown.
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const Frame before = frame;
    // A square and a strip across the full width, overlapping in each step: step 1 gives {7, 5, 8,
    // 8} and {0, 6, 64, 2}. The remainders keep the square inside 64 by 48.
    const std::vector<Rect> changed{{step * 7 % 56, step * 5 % 40, 8, 8}, {0, step * 6, 64, 2}};
    for (const Rect& r : changed) frame.fill(r, static_cast<std::uint32_t>(step * 31 + r.y));
    ASSERT_TRUE(show(frame, changed, false));
    expectShown(frame, &before);
  }
  // A frame with nothing changed sends nothing.
  const std::size_t commitsSoFar = compositor.commits().size();
  ASSERT_TRUE(show(frame, {}, false));
  EXPECT_EQ(compositor.commits().size(), commitsSoFar);
  // A frame of another size is shown whole.
  const Frame resized = noise({80, 60}, 9);
  // Neither changed parts nor whole is passed, so the frame is drawn only if next() itself asks
  // for all of it at the new size.
  ASSERT_TRUE(show(resized, {}, false));
  expectShown(resized, &frame);

  output.reset();
  // Lets the compositor handle what the output sent while closing, before the faults are read.
  wl_display_roundtrip(client.display);
  for (const std::string& fault : compositor.faults()) ADD_FAILURE() << fault;
  // Eight commits are made in all. If no buffer is ever released and reusing one is a fault, each
  // needs a buffer of its own, so the output has to destroy old ones to stay within three.
  EXPECT_LE(compositor.mostBuffersAlive(), 3u);
}

INSTANTIATE_TEST_SUITE_P(CompositorsThatHoldBuffersOrNot, WaylandOutputTest,
                         ::testing::Values(Release::atNextCommit, Release::atOnce, Release::never),
                         [](const ::testing::TestParamInfo<Release>& p) {
                           // GoogleTest builds the test names from these, so they may hold only
                           // letters, digits and underscores, unlike the text from PrintTo.
                           switch (p.param) {
                             case Release::atNextCommit: return std::string("ReleasedAtTheNextCommit");
                             case Release::atOnce: return std::string("ReleasedAtOnce");
                             case Release::never: return std::string("NeverReleased");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace dialclock
