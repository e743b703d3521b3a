#!/usr/bin/env bash
# The clock in a window on a virtual X server, from the outside.
#   window_e2e.sh CHECK CLOCK RENDER E2E_CHECK DIAL CLOSE_WINDOW MUTE_SERVER RECORDER
# (CLOSE_WINDOW asks a window to close as a window manager does;
# MUTE_SERVER is a sound server that takes connections and never answers;
# RECORDER a sound server of the check's own that records what it plays.)
# CHECK is one of:
#   frame    the window shows what dialclock-render gives for the same moment
#            (screen memory, the window's own pixels and the X server's),
#            and again after the window is resized
#   minute   the same after the turn of a minute, which redraws only the
#            parts that changed
#   frame-16, frame-15, frame-30, minute-16
#            the same on an X server of that depth (5 or 6 bits a colour in
#            16-bit pixels, 10 bits a colour in 32-bit pixels)
#   keys     Shift alone and the mouse are no keys; a key ends the clock
#            with status 0
#   signals  SIGTERM, SIGHUP, SIGQUIT and SIGINT end it with 143, 129, 131, 130,
#            and the other ending signals (SIGUSR1, SIGPIPE, a real-time one)
#            with 128 + N
#   tone     started at a quarter hour, the clock plays one tone of 800 Hz
#            for 0.22 s (a sound server of the check's own records it); at another
#            minute it plays none
#   close    closing the window from the desktop ends the clock like a key,
#            with status 0
#   destroyed
#            the window destroyed by another client (as xdotool windowclose
#            does) ends the clock the same way, with nothing on standard
#            error
#   mute-server
#            with a sound server that never answers, the clock still turns
#            the quarter hour's minute, and a key or closing the window
#            still end it at once
#   noload   with a desktop but a window program that cannot load (a
#            library of its broken), the clock draws in the terminal (a tmux
#            pane of its own), or, told to use the window, says so in one
#            line of its own and ends with status 1
#   quiet    with a desktop that cannot be used (a Wayland one without its
#            runtime folder), the clock ends with status 1 and one line of
#            its own on standard error, none of the libraries', whether it
#            was told to use the window or chose it
#   xgone    when the X server goes away the clock ends, on its own and
#            soon, with a status that is neither 0 nor a signal's, and says
#            so in one line of its own
#   stderr   started with standard error closed, the clock idles as ever
#            and SIGTERM ends it with 143
#   silent   with a display that takes the connection and never answers,
#            the clock told to use the window gives up within a few seconds
#            with one line; left to choose, it draws in the terminal
#   frozen   with the X server stopped (SIGSTOP), SIGTERM still ends the
#            clock, with 143, within a few seconds
#   huge     resized to 32767 x 32767 by another client, the clock keeps
#            running without holding the memory of such a window, and
#            shows the picture again at an ordinary size
#   undumped the minute check and a resize without the dumps: the X
#            server's pixels alone
#   relayed  the minute check through a relay of the connection that passes
#            no descriptors (as ssh's forwarding): no shared memory, the
#            pixels sent in image requests
#   properties
#            what a desktop reads of the window: its class dialclock (the
#            desktop entry's StartupWMClass), its icon in two sizes, the close
#            button's protocol, and no window it is transient for
#   probe    with a window program that hangs while it loads, the clock told
#            to use the window gives up within a few seconds with one line;
#            left to choose, it draws in the terminal
# A suffix -wm runs the check under a window manager (openbox).
set -u
check=$1
manager=
case $check in
  *-wm) manager=openbox check=${check%-wm} ;;
esac
# A depth after the check's name: the X server's (24 bits otherwise), and the
# bits of each colour its pixels hold, at which the frames are compared.
depth=24
bits=()
case $check in
  *-16) depth=16 bits=(5,6,5) check=${check%-16} ;;
  *-15) depth=15 bits=(5,5,5) check=${check%-15} ;;
  *-30) depth=30 check=${check%-30} ;;
esac
clock=$2
render=$3
e2e_check=$4
dial=$5
close_window=$6
mute_server=$7
recorder=$8

for tool in Xvfb xdotool xwd xprop $manager; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
clock_pid=
xvfb_pid=
server_pid=
manager_pid=
# The sanitized clock's libraries: suppressions and options.
clock_lsan_suppressions=$here/window_lsan.supp
clock_asan_options=
after_start() { window=$(xdotool search --sync --name '^dialclock$' | head -n1); }
# shellcheck source=window_common.sh
. "$here/window_common.sh"
cleanup() {
  [ -S "$work/tmux.socket" ] && tmux_ kill-server 2>/dev/null
  [ -n "$clock_pid" ] && kill -9 "$clock_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -CONT "$xvfb_pid" 2>/dev/null && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  forget_faked
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "1280x1024x$depth"
if [ -n "$manager" ]; then
  # Its settings and caches in the work folder.
  env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" openbox --sm-disable \
    >"$work/manager.log" 2>&1 &
  manager_pid=$!
  # Ready once it has taken the windows there are (the list of its clients
  # is set last): a window asked to be shown while it is still starting may
  # be dropped.
  within 10 'xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "^_NET_CLIENT_LIST(WINDOW)"' ||
    { echo "FAIL: openbox did not start"; cat "$work/manager.log"; exit 1; }
fi
export DIALCLOCK_DISPLAY=window
export FAKETIME_DONT_FAKE_MONOTONIC=1
unset WAYLAND_DISPLAY
export PULSE_SERVER=$no_sound_server ALSA_CONFIG_PATH=/dev/null  # no sound from the tests but what a check records

cp "$dial" "$work/ZORLEK.4BL"
cd "$work" || exit 1


# told_window_fails VAR=VALUE...: told to use the window, the clock ends
# soon with status 1 and one line of its own.
told_window_fails() {
  : >clock.err
  env "$@" "$clock" </dev/null >clock.out 2>clock.err &
  clock_pid=$!
  await_end 15
  [ "$status" = 1 ] || fail "told to use the window, the clock ended with status $status, expected 1"
  [ "$(wc -l <clock.err)" = 1 ] && grep -q '^dialclock: cannot open a window: ' clock.err ||
    fail "told to use the window, standard error is not the clock's one line"
}

# shows_minute_turn: the clock started at 10:14:58 shows expected.bin (the
# screen after the minute turn) in its dumps and in the X server's pixels.
shows_minute_turn() {
  if wait_for 10 cmp -s frame.bin expected.bin; then
    "$e2e_check" frame expected.bin frame.ppm "${bits[@]}" || fail "the window's pixels after the minute turn"
    xwd -silent -id "$window" -out shot.xwd || fail "xwd"
    "$e2e_check" frame expected.bin shot.xwd || fail "the X server's pixels after the minute turn"
  else
    fail "the screen memory shown after the minute turn differs from dialclock-render's"
  fi
}

# draws_in_terminal VAR=VALUE...: left to choose, the clock started with
# those variables draws in the terminal (a tmux pane of its own) and ends on
# a key there, with one line on standard error that says why there is no
# window.
draws_in_terminal() {
  command -v tmux >/dev/null || { fail "tmux is not installed (scripts/setup installs it)"; return 1; }
  : >clock.err
  rm -f status
  cat >pane.sh <<EOF
cd "$work"
env -u DIALCLOCK_DISPLAY $([ $# -gt 0 ] && printf '%q ' "$@") "$clock" 2>"$work/clock.err"
echo \$? >"$work/status.part"
mv "$work/status.part" "$work/status"
exec sleep 600
EOF
  tmux_ new-session -d -s clock -x 80 -y 24 \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color DISPLAY=$DISPLAY $no_sound bash $work/pane.sh"
  screen() { tmux_ capture-pane -p -t clock; }
  date_line() { LC_ALL=C date '+%A, %B %-d, %Y'; }
  date_before=$(date_line)
  drawn() { screen | grep -qF "$date_before" || screen | grep -qF "$(date_line)"; }
  if wait_for 20 drawn; then
    [ "$(tmux_ display-message -p -t clock '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
    tmux_ send-keys -t clock x
    wait_for 10 test -f status || fail "a key did not end the clock in the terminal"
    [ "$(cat status 2>/dev/null)" = 0 ] ||
      fail "the terminal clock ended with status '$(cat status 2>/dev/null)', expected 0"
    [ "$(wc -l <clock.err)" = 1 ] &&
      grep -q '^dialclock: cannot open a window: .*; the clock is drawn in the terminal$' clock.err ||
      fail "standard error is not the one line that says why there is no window: $(head -c 300 clock.err)"
  else
    fail "the clock did not draw in the terminal"
    screen | head -5 | sed 's/^/  screen: /'
    [ -f status ] && echo "  status: $(cat status)"
  fi
  end_tmux
}

# fake_display silent|relay: a display of the check's own on a free number,
# fake, under the abstract name of its socket (nothing in the file system):
# one that takes connections and never answers, or one that relays its one
# connection byte for byte to the X server's socket, passing no descriptors
# (as ssh's forwarding does). server_pid is its process.
fake_display() {
  perl -MIO::Socket::UNIX -MIO::Select -e '
    my ($mode, $target) = @ARGV;
    my ($l, $n);
    for $n (700 .. 799) {
      next if -e "/tmp/.X11-unix/X$n";
      $l = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => "\0/tmp/.X11-unix/X$n", Listen => 8);
      if ($l) { print "ready $n\n"; STDOUT->flush; last }
    }
    die "no free display number\n" unless $l;
    if ($mode eq "silent") { sleep 600; exit 0 }
    my $c = $l->accept or die "$!\n";
    my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $target) or die "$!\n";
    my $ready = IO::Select->new($c, $s);
    for (;;) {
      for my $from ($ready->can_read) {
        my $got = sysread($from, my $bytes, 65536);
        exit 0 unless $got;
        my $to = $from == $c ? $s : $c;
        for (my $done = 0; $done < $got;) { my $w = syswrite($to, $bytes, $got - $done, $done) // exit 0; $done += $w }
      }
    }' "$1" "/tmp/.X11-unix/X${DISPLAY#:}" >server.out 2>server.err &
  server_pid=$!
  wait_for 5 grep -q '^ready' server.out || fail "the display of the check's own did not start"
  fake=$(awk '{ print $2 }' server.out)
}

# window_shown: the clock's window is on the X display (window names it).
window_shown() {
  window=$(xdotool search --name '^dialclock$' 2>/dev/null | head -n1)
  [ -n "$window" ]
}

# good_frame_at W H: the window has drawn a W x H frame that shows the
# expected screen.
good_frame_at() {
  head -c 20 frame.ppm 2>/dev/null | grep -q "^$1 $2\$" &&
    "$e2e_check" frame expected.bin frame.ppm "${bits[@]}" >/dev/null 2>&1
}

case $check in
  frame)
    moment="2026-12-22 10:14:30"
    "$render" --at "$moment" --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "$moment"; then
      cmp -s frame.bin expected.bin || fail "the screen memory shown differs from dialclock-render's"
      "$e2e_check" frame expected.bin frame.ppm "${bits[@]}" || fail "the window's pixels"
      xwd -silent -id "$window" -out shot.xwd || fail "xwd"
      "$e2e_check" frame expected.bin shot.xwd || fail "the X server's pixels of the window"
      # Resized, the window draws the picture again, letterboxed. (At the
      # top left corner, so that the whole window stays on the screen.)
      xdotool windowmove --sync "$window" 0 0
      for size in "700 400" "500 900" "1200 900"; do
        set -- $size
        xdotool windowsize --sync "$window" "$1" "$2"
        if wait_for 10 good_frame_at "$1" "$2"; then
          xwd -silent -id "$window" -out shot.xwd
          "$e2e_check" frame expected.bin shot.xwd || fail "the X server's pixels at $1 x $2"
        else
          fail "no good frame at $1 x $2"
          "$e2e_check" frame expected.bin frame.ppm "${bits[@]}"
        fi
      done
      kill -TERM "$clock_pid"
      await_end 10
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  minute)
    # The turn of the minute redraws only what changed; the window shows
    # the new minute all the same.
    "$render" --at "2026-12-22 10:14:58" --passes 2 --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "2026-12-22 10:14:58"; then
      shows_minute_turn
      kill -TERM "$clock_pid"
      await_end 10
    fi
    ;;
  keys)
    if start_clock now; then
      xdotool windowfocus --sync "$window"
      xdotool mousemove --window "$window" 50 50 mousemove --window "$window" 300 200
      xdotool keydown Shift_L keyup Shift_L keydown Control_L keyup Control_L keydown Alt_L keyup Alt_L
      sleep 1
      running || fail "the clock ended on Shift, Ctrl or the mouse"
      for key in Alt_L Alt_R Control_R Shift_R Super_L Super_R ISO_Level3_Shift Caps_Lock Caps_Lock Num_Lock \
        Num_Lock; do
        xdotool key "$key"
        sleep 0.2
        running || { fail "the clock ended on $key alone"; break; }
      done
      if [ -n "$manager" ] && running; then
        # The window manager takes the Tab of Alt+Tab to switch windows.
        xdotool key alt+Tab
        sleep 1
        running || fail "the clock ended on Alt+Tab"
        # The keyboard's focus back on the clock before its key.
        has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
        xdotool windowactivate "$window" 2>/dev/null
        wait_for 5 has_focus || { xdotool windowfocus "$window"; wait_for 5 has_focus; } ||
          fail "the clock's window did not get the focus back"
      fi
      xdotool key q
      await_end 10
      [ "$status" = 0 ] || fail "a key ended the clock with status '$status', expected 0"
    fi
    ;;
  signals)
    for pair in TERM:143 HUP:129 QUIT:131 INT:130 USR1:138 PIPE:141 RTMIN:$((128 + $(kill -l RTMIN))); do
      signal=${pair%:*}
      expected=${pair#*:}
      if start_clock now; then
        kill -"$signal" "$clock_pid"
        await_end 10
        [ "$status" = "$expected" ] || fail "SIG$signal: status '$status', expected $expected"
      fi
    done
    ;;
  tone)
    # Recorded from a sound server of the check's own, the tone played out
    # before the clock ends.
    record_sound 4 "$work/tone.raw"
    if start_clock "2026-12-22 10:15:00" PULSE_SERVER="$sound_server"; then
      await_recording
      kill -TERM "$clock_pid"
      await_end 10
      "$e2e_check" tone tone.raw || fail "the quarter-hour tone"
    fi
    record_sound 3 "$work/none.raw"
    if start_clock "2026-12-22 10:16:00" PULSE_SERVER="$sound_server"; then
      await_recording
      kill -TERM "$clock_pid"
      await_end 10
      "$e2e_check" tone none.raw >none.out 2>&1 && fail "a tone at 10:16"
      grep -q ' 0 tones' none.out || fail "the recording at 10:16: $(cat none.out)"
    fi
    ;;
  close)
    if start_clock now; then
      "$close_window" "$window" || fail "could not ask the window to close"
      await_end 10
      [ "$status" = 0 ] || fail "closing the window ended the clock with status '$status', expected 0"
    fi
    ;;
  destroyed)
    # Under a window manager, a few times over.
    runs=1
    [ -n "$manager" ] && runs=5
    for _ in $(seq "$runs"); do
      if start_clock now; then
        xdotool windowclose "$window" || fail "could not destroy the window"
        await_end 10
        [ "$status" = 0 ] || fail "destroying the window ended the clock with status '$status', expected 0"
        [ -s clock.err ] && fail "the clock wrote to standard error"
      else
        # Not left behind for the next run to find its window.
        await_end 1
        echo "  status: $status"
      fi
    done
    ;;
  mute-server)
    # It takes the connection and never answers: the tone is given up at
    # its latest moment to begin, and the clock goes on.
    "$mute_server" "$work/pulse" >server.out 2>server.err &
    server_pid=$!
    wait_for 5 test -S "$work/pulse" || fail "the sound server did not start"
    sound=(PULSE_SERVER="unix:$work/pulse" HOME="$work" XDG_CONFIG_HOME="$work" XDG_RUNTIME_DIR="$work")
    connections() { [ "$(grep -c connected server.out)" -ge "$1" ]; }
    "$render" --at "2026-12-22 10:14:58" --passes 2 --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "2026-12-22 10:14:58" "${sound[@]}"; then
      wait_for 10 cmp -s frame.bin expected.bin || fail "the minute did not turn at 10:15"
      wait_for 5 connections 1 || fail "the tone at 10:15 did not go to the sound server"
      xdotool windowfocus --sync "$window"
      xdotool key x
      await_end 5
      [ "$status" = 0 ] || fail "a key ended the clock with status '$status', expected 0"
    fi
    if start_clock "2026-12-22 10:15:00" "${sound[@]}"; then
      wait_for 5 connections 2 || fail "the tone at 10:15 did not go to the sound server"
      "$close_window" "$window" || fail "could not ask the window to close"
      await_end 5
      [ "$status" = 0 ] || fail "closing the window ended the clock with status '$status', expected 0"
    fi
    ;;
  noload)
    # The loader finds a broken Wayland client library first: the window
    # program cannot start; the clock itself links no desktop library. The
    # clock and its window program are run from a folder of their own.
    mkdir broken bin
    : >broken/libwayland-client.so.0
    cp "$clock" "$(dirname "$clock")/dialclock-window" bin/
    clock=$work/bin/dialclock
    told_window_fails LD_LIBRARY_PATH="$work/broken"
    # Left to choose, it draws in the terminal.
    draws_in_terminal LD_LIBRARY_PATH="$work/broken"
    ;;
  quiet)
    for chosen in window ""; do
      env -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-dialclock-none DIALCLOCK_DISPLAY="$chosen" \
        "$clock" </dev/null >clock.out 2>clock.err
      status=$?
      [ "$status" = 1 ] || fail "DIALCLOCK_DISPLAY='$chosen': status $status, expected 1"
      [ "$(wc -l <clock.err)" = 1 ] && grep -q '^dialclock: cannot open a window: ' clock.err ||
        fail "DIALCLOCK_DISPLAY='$chosen': standard error is not the clock's one line"
    done
    ;;
  xgone)
    if start_clock now; then
      kill -TERM "$xvfb_pid"
      wait "$xvfb_pid" 2>/dev/null
      xvfb_pid=
      await_end 5
      # No display is no normal end (0 would say the window was closed or a
      # key pressed); 128 and up is a signal: a crash or an abort.
      case $status in
        "still running") fail "the clock kept running after the X server went away" ;;
        0) fail "the clock ended with status 0 after the X server went away, as if closed" ;;
        *) [ "$status" -lt 128 ] ||
             fail "the clock died of signal $((status - 128)) after the X server went away" ;;
      esac
      # One line of the clock's own, none of the X library's.
      [ "$(cat clock.err)" = "dialclock: the window's display went away" ] ||
        fail "standard error is not the clock's one line on the lost display"
    fi
    ;;
  stderr)
    rm -f frame.bin
    env DIALCLOCK_WINDOW_DUMP="$work/frame" "$clock" </dev/null >clock.out 2>&- &
    clock_pid=$!
    if wait_for 20 frame_or_end && test -s frame.bin; then
      # Idle, it takes next to no time: not a tenth of a second in two, once
      # the start (and the dumps of its first exposures, slow in a sanitizer
      # build on a busy machine) is over; a clock that spins never gets there.
      ticks() { awk '{ print $14 + $15 }' "/proc/$clock_pid/stat"; }
      sleep 1
      for _ in 1 2 3 4 5; do
        before=$(ticks)
        sleep 2
        used=$(($(ticks) - before))
        [ "$used" -le "$(($(getconf CLK_TCK) / 10))" ] && break
      done
      [ "$used" -le "$(($(getconf CLK_TCK) / 10))" ] || fail "idle, the clock used $used ticks in each of five times 2 s"
      kill -TERM "$clock_pid"
      await_end 5
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    else
      fail "no frame from the clock started with standard error closed"
    fi
    ;;
  silent)
    fake_display silent
    began=$(date +%s)
    told_window_fails DISPLAY=":$fake"
    [ $(($(date +%s) - began)) -le 5 ] || fail "the clock took $(($(date +%s) - began)) s to give up"
    grep -q "did not answer" clock.err || fail "the clock did not wait for the display's answer"
    draws_in_terminal DISPLAY=":$fake"
    ;;
  frozen)
    if start_clock now; then
      kill -STOP "$xvfb_pid"
      kill -TERM "$clock_pid"
      await_end 5
      [ "$status" = 143 ] || fail "with the X server stopped, SIGTERM ended the clock with status '$status', expected 143"
      kill -CONT "$xvfb_pid"
    fi
    ;;
  huge)
    # No dump of such a window.
    launch_clock now DIALCLOCK_WINDOW_DUMP=
    wait_for 20 window_shown || fail "no window from the clock"
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize "$window" 32767 32767
    sleep 2
    if running; then
      held=$(awk '/^VmHWM:/ { print $2 }' "/proc/$clock_pid/status")
      [ "$held" -le 262144 ] || fail "the clock held $held kB at 32767 x 32767"
      xdotool windowsize --sync "$window" 640 480
      running || fail "back at 640 x 480, the clock ended"
      kill -TERM "$clock_pid"
      await_end 5
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    else
      await_end 1
      fail "resized to 32767 x 32767, the clock ended with status '$status'"
    fi
    ;;
  undumped)
    "$render" --at "2026-12-22 10:14:58" --passes 2 --out expected.bin >/dev/null || fail "dialclock-render failed"
    launch_clock "2026-12-22 10:14:58" DIALCLOCK_WINDOW_DUMP=
    wait_for 20 window_shown || fail "no window from the clock"
    shows() { xwd -silent -id "$window" -out shot.xwd && "$e2e_check" frame expected.bin shot.xwd >/dev/null 2>&1; }
    wait_for 10 shows || fail "the X server's pixels after the minute turn"
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize --sync "$window" 700 400
    wait_for 10 shows || { fail "the X server's pixels at 700 x 400"; "$e2e_check" frame expected.bin shot.xwd; }
    kill -TERM "$clock_pid"
    await_end 10
    ;;
  relayed)
    fake_display relay
    "$render" --at "2026-12-22 10:14:58" --passes 2 --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "2026-12-22 10:14:58" DISPLAY=":$fake"; then
      shows_minute_turn
      kill -TERM "$clock_pid"
      await_end 10
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  properties)
    grep -qx 'StartupWMClass=dialclock' "$here/../../packaging/dialclock.desktop" ||
      fail "the desktop entry names no StartupWMClass=dialclock"
    if start_clock now; then
      props=$(xprop -id "$window" WM_CLASS WM_PROTOCOLS WM_TRANSIENT_FOR _NET_WM_ICON 2>&1)
      grep -qF 'WM_CLASS(STRING) = "dialclock", "dialclock"' <<<"$props" || fail "the window's class is not dialclock"
      grep -qE '^WM_PROTOCOLS\(ATOM\): protocols +WM_DELETE_WINDOW' <<<"$props" ||
        fail "the window takes no WM_DELETE_WINDOW"
      grep -qF 'WM_TRANSIENT_FOR:  not found.' <<<"$props" || fail "the window is transient for another"
      for size in 32 64; do
        grep -qF "Icon ($size x $size):" <<<"$props" || fail "no icon of $size x $size"
      done
      kill -TERM "$clock_pid"
      await_end 5
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  probe)
    # The clock and a window program that never ends while it loads.
    mkdir bin
    cp "$clock" bin/
    printf '#!/bin/sh\nexec sleep 600\n' >bin/dialclock-window
    chmod +x bin/dialclock-window
    clock=$work/bin/dialclock
    began=$(date +%s)
    told_window_fails
    [ $(($(date +%s) - began)) -le 10 ] || fail "the clock took $(($(date +%s) - began)) s to give up"
    draws_in_terminal
    ;;
  *)
    echo "unknown check '$check'"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "window $check: all checks passed"
