// The connection to an X display, made within a time limit: a display that
// takes the connection and then never answers (a hung server, a stalled
// tunnel) is given up on, so that the clock can fall back to the terminal.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace dialclock::x11 {

struct ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct Opened {
  Connection connection;
  int screen = 0;      // the number of the display's default screen
  bool local = false;  // on this machine, through a local socket
};

// Connects to the display that name gives (as DISPLAY does), with the
// display's authorisation cookie if one is on file; the whole of it, the
// server's first answer included, within limitMs. No connection with the
// reason in whyNot otherwise.
Opened connect(const char* name, int limitMs, std::string& whyNot);

}  // namespace dialclock::x11
