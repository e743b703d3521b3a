#!/usr/bin/env bash
# The clock's options in a window on a virtual X server, from a folder that
# has no dial picture and with data folders of the test's own: --window wins
# over DIALCLOCK_DISPLAY=terminal, --dial names the picture the window clock
# loads, --fullscreen covers the screen, --geometry sizes and places the
# window, and a picture found nowhere is the
# clock's report and one line naming the places.
#   window_options_e2e.sh CLOCK DIAL
set -u
clock=$(realpath "$1")
dial=$(realpath "$2")
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is not installed (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d)
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
clock_pid=
xvfb_pid=
cleanup() {
  [ -n "$clock_pid" ] && kill -9 "$clock_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  [ -s "$work/clock.err" ] && sed 's/^/  clock: /' "$work/clock.err" | head -20
  failures=$((failures + 1))
}

start_xvfb 1024x768x24
export DIALCLOCK_DISPLAY=terminal  # the option wins
export XDG_DATA_HOME="$work/data-home" XDG_DATA_DIRS="$work/data-dirs"
export PULSE_SERVER=$no_sound_server ALSA_CONFIG_PATH=/dev/null  # no sound from the checks
unset WAYLAND_DISPLAY
# A sanitized clock: what the desktop's libraries keep is not the clock's
# leak.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(realpath "$(dirname "$0")")/window_lsan.supp:print_suppressions=0"
mkdir "$work/run"
cp "$dial" "$work/mine.4bl"
cd "$work/run" || exit 1

# run_clock ARGUMENT...: the window clock until its first frame or its end.
run_clock() {
  rm -f "$work/frame.bin" "$work/frame.ppm"
  DIALCLOCK_WINDOW_DUMP="$work/frame" "$clock" "$@" </dev/null >"$work/clock.out" 2>"$work/clock.err" &
  clock_pid=$!
  within 20 '[ -s "$work/frame.ppm" ] || ! kill -0 "$clock_pid" 2>/dev/null' || true
}
# ended_with STATUS: SIGTERM ends a clock still running; its status.
ended_with() {
  kill -TERM "$clock_pid" 2>/dev/null
  wait "$clock_pid"
  local status=$?
  clock_pid=
  [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"
}
frame_size() { head -c 20 "$work/frame.ppm" | sed -n 2p; }

run_clock --window --dial ../mine.4bl --quiet
[ -s "$work/frame.ppm" ] || fail "--window --dial: no window with the picture named"
size=$(frame_size)
ended_with 143 "--window --dial"
[ "$size" != "1024 768" ] || fail "the window covers the screen without --fullscreen"

run_clock --window --fullscreen --dial=../mine.4bl
[ "$(frame_size)" = "1024 768" ] || fail "--fullscreen: the window is $(frame_size), not the screen's 1024 768"
window=$(xdotool search --name '^dialclock$' | head -n1)
xprop -id "$window" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN ||
  fail "--fullscreen: the window does not ask the window manager for full screen"
ended_with 143 "--fullscreen"

# A first size below the original screen's and a place, as X programs take
# them; the picture is shrunk into it.
run_clock --window --geometry 200x150+10+20 --dial ../mine.4bl
[ "$(frame_size)" = "200 150" ] || fail "--geometry 200x150+10+20: the window is $(frame_size)"
window=$(xdotool search --name '^dialclock$' | head -n1)
place=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p')
[ "$place" = "10,20" ] || fail "--geometry 200x150+10+20: the window is at '$place'"
ended_with 143 "--geometry"

printf 'not a picture' >"$work/bad.4bl"
run_clock --window --dial ../bad.4bl
wait "$clock_pid"
status=$?
clock_pid=
[ "$status" = 54 ] || fail "--dial of a file that is no picture: status $status, expected 54"

run_clock --window
wait "$clock_pid"
status=$?
clock_pid=
[ "$status" = 53 ] || fail "no dial anywhere: status $status, expected 53"
grep -q '^File not found at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$' "$work/clock.err" || fail "no report"
grep -q "^dialclock: ZORLEK.4BL is in none of: the current directory, $work/data-home/dialclock, $work/data-dirs/dialclock" \
  "$work/clock.err" || fail "the places are not named"
[ "$(wc -l <"$work/clock.err")" = 2 ] || fail "expected the report and the places, two lines"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "window options: all checks passed"
