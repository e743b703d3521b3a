#!/usr/bin/env bash
# The clock in a window on a Wayland desktop alone (no X display), from the
# outside, on headless compositors of the test's own.
#   wayland_e2e.sh CHECK CLOCK RENDER E2E_CHECK DIAL KEYBOARD SILENT
# (KEYBOARD puts a keyboard of its own on the compositor's seat and types
# the keys it reads; SILENT listens on a display socket and never answers.) The desktop is sway, headless, drawing with pixman;
# the seatless check uses weston's headless backend, which has no seat.
# CHECK is one of:
#   frame     the window shows what dialclock-render gives for the same
#             moment (screen memory, the pixels handed to the compositor and
#             the compositor's own picture of the window), and again after
#             the window is resized; SIGTERM ends it with 143
#   rescale   the same when the output's scale becomes 2 under the window:
#             its buffers then have the output's pixels, and are no larger
#             than the output
#   minute    the same after the turn of a minute, which redraws only the
#             parts that changed
#   frame-2x  the same as frame on an output of scale 2: the window's buffers
#             have the output's pixels, twice its size each way
#   keys      Shift, Ctrl, Alt, AltGr, Super and Caps Lock alone are no
#             keys; a key ends the clock with status 0, also on a keyboard
#             that comes to the seat after the clock started
#   wtype     the same with wtype's keyboard, which hands over a layout of
#             its own for the keys it types: modifiers alone are no keys, a
#             letter ends the clock with status 0 and nothing said
#   close     the window's application id is dialclock, the desktop entry's
#             name; closing the window from the desktop ends the clock like
#             a key, with status 0
#   options   --geometry 200x150 gives a first window of 200 x 150 (smaller
#             than the screen's 320 x 200: the picture shrunk into it), and
#             --fullscreen one of the output's size
#   gone      when the compositor goes away the clock ends with status 1
#             and one line of its own
#   frozen    with the compositor stopped (SIGSTOP), SIGTERM still ends the
#             clock with 143 at once
#   huge      the desktop asks for a window of 32,767 x 32,767: the buffers
#             are no larger than the output, and the clock takes no more
#             memory than a few of them
#   silent    on a display socket that takes the connection and never
#             answers, the clock gives up within a few seconds with status
#             1 and one line of its own, whether told to use the window or
#             not
#   seatless  on a compositor without a seat, where the window cannot start, the
#             clock ends with status 1 and one line of its own, whether it
#             was told to use the window or chose it
#   decorated on a compositor that leaves the window's frame to the window
#             (weston, nested in sway, which gives it sway's seat), the
#             window frames itself and shows the expected screen
# Exits 77 (skipped) for the checks on sway when run as root where the kernel
# gives no user namespace (a chroot or a container).
set -u
check=$1
# The output's scale after the check's name (1 otherwise).
scale=1
case $check in
  *-2x) scale=2 check=${check%-2x} ;;
esac
clock=$2
render=$3
e2e_check=$4
dial=$5
keyboard=$6
silent=$7

for tool in sway swaymsg grim weston unshare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
clock_pid=
compositor_pid=
keyboard_pid=
nested_pid=
# The sanitized clock's libraries: suppressions and options.
clock_lsan_suppressions=$here/wayland_lsan.supp
clock_asan_options=fast_unwind_on_malloc=0
# shellcheck source=window_common.sh
. "$here/window_common.sh"
cleanup() {
  exec 5>&- 6>&- 2>/dev/null
  [ -n "$clock_pid" ] && kill -9 "$clock_pid" 2>/dev/null
  [ -n "$keyboard_pid" ] && kill "$keyboard_pid" 2>/dev/null
  [ -n "$nested_pid" ] && kill "$nested_pid" 2>/dev/null
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null
  wait 2>/dev/null
  forget_faked
  rm -rf "$work"
}
trap cleanup EXIT


# The compositor's runtime folder and sockets are in the work folder, and
# nothing of the machine's desktop is seen.
runtime=$work/runtime
mkdir -m 700 "$runtime"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
export XDG_RUNTIME_DIR=$runtime
export DIALCLOCK_DISPLAY=window
export FAKETIME_DONT_FAKE_MONOTONIC=1
export PULSE_SERVER=$no_sound_server ALSA_CONFIG_PATH=/dev/null  # no sound from the tests

# sway, headless, with one output of 1280 x 1024; the clock's window floats
# at the size it asks for. sway_config has more lines for the configuration.
sway_config=
start_sway() {
  sed "s/SCALE/$scale/" >"$work/sway.config" <<EOF
$sway_config
xwayland disable
output HEADLESS-1 mode 1280x1024 position 0 0 scale SCALE
default_border none
default_floating_border none
for_window [title="^dialclock\$"] floating enable, move position 0 0
EOF
  # sway refuses to run as root: there it runs in a user namespace of its
  # own, as a user without rights there, on the same files. Where the
  # kernel gives root no user namespace (in a chroot or a container), sway
  # cannot run at all, and the check is skipped.
  local as=()
  if [ "$(id -u)" = 0 ]; then
    as=(unshare --user)
    if ! unshare_error=$(unshare --user true 2>&1); then
      echo "SKIP: sway cannot run as root without a user namespace, and this kernel gives none here: $unshare_error"
      exit 77
    fi
  fi
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 "${as[@]}" sway -c "$work/sway.config" \
    </dev/null >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  sway_ready() {
    local socket
    socket=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1)
    [ -n "$socket" ] && SWAYSOCK=$socket swaymsg -t get_outputs >/dev/null 2>&1 &&
      export SWAYSOCK=$socket
  }
  if ! wait_for 20 sway_ready; then
    echo "FAIL: sway did not start"
    sed 's/^/  sway: /' "$work/compositor.log" | tail -20
    exit 1
  fi
  WAYLAND_DISPLAY=$(basename "$(ls "$runtime"/wayland-* | grep -v '\.lock$' | head -n1)")
  export WAYLAND_DISPLAY
}

cp "$dial" "$work/ZORLEK.4BL"
cd "$work" || exit 1




frame_size() { head -c 20 frame.ppm 2>/dev/null | sed -n 2p; }
# good_frame_at W H: the window has handed over a W x H frame that shows the
# expected screen.
good_frame_at() {
  [ "$(frame_size)" = "$1 $2" ] && "$e2e_check" frame expected.bin frame.ppm >/dev/null 2>&1
}
# The compositor's picture of the window (at the top left of the output, in
# the output's pixels) shows the expected screen. It may take a frame of the
# compositor's to show what was handed over.
good_shot() {
  local size
  size=$(frame_size)
  grim -t ppm -g "0,0 $((${size% *} / scale))x$((${size#* } / scale))" shot.ppm 2>/dev/null &&
    "$e2e_check" frame expected.bin shot.ppm >/dev/null 2>&1
}
check_shot() {
  if ! wait_for 5 good_shot; then
    fail "the compositor's picture of the window $*"
    "$e2e_check" frame expected.bin shot.ppm
  fi
}
window() { swaymsg "[title=\"^dialclock\$\"] $*" >/dev/null; }

typed() { [ "$(grep -c -e ready -e typed keyboard.out)" -ge "$1" ]; }
# plug_keyboard: a keyboard of the test's own on the seat, typing what is
# written to descriptor 5.
plug_keyboard() {
  rm -f keys keyboard.out
  mkfifo keys
  "$keyboard" <keys >keyboard.out 2>keyboard.err &
  keyboard_pid=$!
  exec 5>keys
  wait_for 10 typed 1 || { fail "no keyboard on the seat: $(cat keyboard.err)"; exit 1; }
}
unplug_keyboard() {
  exec 5>&-
  wait "$keyboard_pid"
  keyboard_pid=
}

case $check in
  frame)
    start_sway
    moment="2026-12-22 10:14:30"
    "$render" --at "$moment" --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "$moment"; then
      cmp -s frame.bin expected.bin || fail "the screen memory shown differs from dialclock-render's"
      "$e2e_check" frame expected.bin frame.ppm || fail "the window's pixels"
      # The largest multiple of 320 x 240 that fits nine tenths of the
      # output, in its pixels.
      first="960 720"
      sizes=("700 400" "500 900" "1200 900")
      if [ "$scale" = 2 ]; then
        first="640 480"
        sizes=("500 400" "330 500")
      fi
      [ "$(frame_size)" = "$first" ] || fail "the first window is $(frame_size), expected $first"
      check_shot "at the start"
      for size in "${sizes[@]}"; do
        set -- $size
        window resize set width "$1" px height "$2" px
        window move position 0 0
        if wait_for 10 good_frame_at $(($1 * scale)) $(($2 * scale)); then
          check_shot "at $1 x $2"
        else
          fail "no good frame at $1 x $2 (the last is $(frame_size))"
          "$e2e_check" frame expected.bin frame.ppm
        fi
      done
      kill -TERM "$clock_pid"
      await_end 10
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  rescale)
    start_sway
    moment="2026-12-22 10:14:30"
    "$render" --at "$moment" --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "$moment"; then
      swaymsg output HEADLESS-1 scale 2 >/dev/null
      # 960 x 720 points are more than the output's 640 x 512.
      wait_for 10 good_frame_at 1280 1024 || fail "at scale 2 the frame is $(frame_size), expected 1280 1024"
      kill -TERM "$clock_pid"
      await_end 10
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  minute)
    start_sway
    "$render" --at "2026-12-22 10:14:58" --passes 2 --out expected.bin >/dev/null || fail "dialclock-render failed"
    if start_clock "2026-12-22 10:14:58"; then
      if wait_for 10 cmp -s frame.bin expected.bin; then
        "$e2e_check" frame expected.bin frame.ppm || fail "the window's pixels after the minute turn"
        check_shot "after the minute turn"
      else
        fail "the screen memory shown after the minute turn differs from dialclock-render's"
      fi
      kill -TERM "$clock_pid"
      await_end 10
    fi
    ;;
  keys)
    start_sway
    # A keyboard there from the start.
    plug_keyboard
    if start_clock now; then
      echo "shift ctrl alt altgr super capslock" >&5
      wait_for 5 typed 2 || fail "the modifiers were not typed"
      sleep 1
      running || fail "the clock ended on a modifier or lock alone"
      echo "x" >&5
      await_end 10
      [ "$status" = 0 ] || fail "a key ended the clock with status '$status', expected 0"
    fi
    unplug_keyboard
    # A keyboard that comes to the seat while the clock waits.
    if start_clock now; then
      plug_keyboard
      sleep 1
      echo "x" >&5
      await_end 10
      [ "$status" = 0 ] || fail "a key on a keyboard plugged in later: status '$status', expected 0"
    fi
    unplug_keyboard
    ;;
  wtype)
    start_sway
    command -v wtype >/dev/null || { echo "FAIL: wtype is not installed (scripts/setup installs it)"; exit 1; }
    # A keyboard on the seat from the start, as on a desktop: wtype's joins
    # it, and the clock has the seat's keyboard before wtype types.
    plug_keyboard
    if start_clock now; then
      wtype -M shift -m shift -M ctrl -m ctrl -M alt -m alt -M altgr -m altgr -M logo -m logo ||
        fail "wtype could not hold the modifiers"
      wtype -k Shift_L -k Control_R -k Alt_L -k ISO_Level3_Shift -k Super_L -k Caps_Lock ||
        fail "wtype could not type the modifier keys"
      sleep 1
      running || fail "the clock ended on a modifier or lock alone from wtype"
      wtype q || fail "wtype could not type q"
      await_end 10
      [ "$status" = 0 ] || fail "wtype's q ended the clock with status '$status', expected 0"
      [ -s clock.err ] && fail "the clock wrote to standard error"
    fi
    unplug_keyboard
    ;;
  close)
    start_sway
    if start_clock now; then
      swaymsg -t get_tree | grep -q '"app_id": "dialclock"' || fail "no window of application id dialclock"
      window kill || fail "could not ask the window to close"
      await_end 10
      [ "$status" = 0 ] || fail "closing the window ended the clock with status '$status', expected 0"
      [ -s clock.err ] && fail "the clock wrote to standard error"
    fi
    ;;
  options)
    start_sway
    real_clock=$clock
    clock=$work/clock-with-options
    for option in "--geometry 200x150=200 150" "--fullscreen=1280 1024"; do
      printf '#!/bin/sh\nexec %q %s "$@"\n' "$real_clock" "${option%=*}" >"$clock"
      chmod +x "$clock"
      if start_clock now; then
        [ "$(frame_size)" = "${option#*=}" ] || fail "${option%=*}: the window is $(frame_size), expected ${option#*=}"
        kill -TERM "$clock_pid"
        await_end 10
        [ "$status" = 143 ] || fail "${option%=*}: SIGTERM ended the clock with status '$status', expected 143"
      fi
    done
    clock=$real_clock
    ;;
  gone)
    start_sway
    if start_clock now; then
      kill "$compositor_pid"
      wait "$compositor_pid" 2>/dev/null
      compositor_pid=
      await_end 5
      [ "$status" = 1 ] || fail "the compositor went away: status '$status', expected 1"
      [ "$(cat clock.err)" = "dialclock: the window's display went away" ] ||
        fail "standard error is not the clock's one line on the lost display"
    fi
    ;;
  decorated)
    start_sway
    env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
      weston --backend=wayland-backend.so --socket=wayland-nested --width=1024 --height=768 --use-pixman \
      --no-config --shell=desktop-shell.so </dev/null >nested.log 2>&1 &
    nested_pid=$!
    if ! wait_for 20 test -S "$runtime/wayland-nested"; then
      fail "the nested weston did not start"
      tail nested.log
    else
      "$render" --at "2026-12-22 10:14:30" --out expected.bin >/dev/null || fail "dialclock-render failed"
      if start_clock "2026-12-22 10:14:30" WAYLAND_DISPLAY=wayland-nested; then
        cmp -s frame.bin expected.bin || fail "the screen memory shown differs from dialclock-render's"
        "$e2e_check" frame expected.bin frame.ppm || fail "the window's pixels"
        # The largest multiple of 320 x 240 that fits nine tenths of the
        # nested output.
        [ "$(frame_size)" = "640 480" ] || fail "the first window is $(frame_size), expected 640 480"
        kill -TERM "$clock_pid"
        await_end 10
        [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
      fi
    fi
    kill "$nested_pid" 2>/dev/null
    wait "$nested_pid" 2>/dev/null
    nested_pid=
    ;;
  frozen)
    start_sway
    if start_clock now; then
      kill -STOP "$compositor_pid"
      kill -TERM "$clock_pid"
      await_end 5
      kill -CONT "$compositor_pid"
      [ "$status" = 143 ] || fail "SIGTERM with the compositor stopped: status '$status', expected 143"
    fi
    ;;
  huge)
    # No limit of sway's own on the size of a floating window.
    sway_config="floating_maximum_size -1 x -1"
    start_sway
    if start_clock now; then
      window resize set width 32767 px height 32767 px
      output_sized() { [ "$(frame_size)" = "1280 1024" ]; }
      wait_for 10 output_sized || fail "the frame is $(frame_size), expected the output's 1280 1024"
      running || fail "the clock ended on the huge window"
      # The clock's peak: well under what one frame of the asked size takes.
      peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$clock_pid/status")
      [ "${peak:-0}" -lt 200000 ] || fail "the clock's peak memory is $peak kB"
      kill -TERM "$clock_pid"
      await_end 10
      [ "$status" = 143 ] || fail "SIGTERM ended the clock with status '$status', expected 143"
    fi
    ;;
  silent)
    mkfifo hold
    "$silent" "$runtime/wayland-silent" <hold >silent.out 2>silent.err &
    silent_pid=$!
    exec 6>hold
    wait_for 10 grep -q ready silent.out || { fail "no silent socket: $(cat silent.err)"; exit 1; }
    for chosen in window ""; do
      env WAYLAND_DISPLAY=wayland-silent DIALCLOCK_DISPLAY="$chosen" "$clock" </dev/null >clock.out 2>clock.err &
      clock_pid=$!
      await_end 10
      [ "$status" = 1 ] || fail "DIALCLOCK_DISPLAY='$chosen' on a silent display: status '$status', expected 1"
      [ "$(wc -l <clock.err)" = 1 ] && grep -q '^dialclock: cannot open a window: .*does not answer' clock.err ||
        fail "DIALCLOCK_DISPLAY='$chosen': standard error is not the clock's one line on the silent display"
    done
    exec 6>&-
    wait "$silent_pid"
    ;;
  seatless)
    # weston refuses nothing as root here; its headless backend has no input
    # and so no seat.
    weston --backend=headless-backend.so --socket=wayland-seatless --width=1280 --height=1024 --no-config \
      --idle-time=0 --shell=desktop-shell.so </dev/null >compositor.log 2>&1 &
    compositor_pid=$!
    wait_for 20 test -S "$runtime/wayland-seatless" || { echo "FAIL: weston did not start"; tail compositor.log; exit 1; }
    for chosen in window ""; do
      env WAYLAND_DISPLAY=wayland-seatless DIALCLOCK_DISPLAY="$chosen" "$clock" </dev/null >clock.out 2>clock.err
      status=$?
      [ "$status" = 1 ] || fail "DIALCLOCK_DISPLAY='$chosen': status $status, expected 1"
      [ "$(wc -l <clock.err)" = 1 ] && grep -q '^dialclock: cannot open a window: .*seat' clock.err ||
        fail "DIALCLOCK_DISPLAY='$chosen': standard error is not the clock's one line on the missing seat"
    done
    ;;
  *)
    echo "unknown check '$check'"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "wayland $check: all checks passed"
