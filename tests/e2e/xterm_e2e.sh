#!/usr/bin/env bash
# The clock's sixel image in a real xterm, pixel for pixel: an xterm that
# says it shows sixel graphics (as a VT340) on a virtual X server runs the
# clock at a faked moment a few seconds before the turn of a minute, in a
# size where the half-block picture does not fit. Dumps of xterm's window
# before and after the turn must hold the screen as dialclock-render makes
# it for that moment, as an image at the expected whole scale, every pixel
# in its colour.
#
#   xterm_e2e.sh DIALCLOCK RENDER CHECK ZORLEK.4BL COLUMNSxROWS SCALE
#   CHECK: the window checks' program ("CHECK sixel SCREEN.bin FRAME.xwd SCALE")
set -euo pipefail
binary=$(realpath "$1")
render=$(realpath "$2")
e2e_check=$(realpath "$3")
dial=$(realpath "$4")
geometry=$5
scale=$6

for tool in xterm Xvfb xwd; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
done

work=$(mktemp -d)
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
xvfb_pid=
xterm_pid=
cleanup() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  forget_faked
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($geometry): $*" >&2
  [ -s "$work/clock.err" ] && sed 's/^/  clock: /' "$work/clock.err" | head -20 >&2
  exit 1
}

faketime_library=$(find_faketime)
[ -n "$faketime_library" ] || fail "faketime is not installed (scripts/setup installs it)"

# Twelve seconds before a minute's turn, time to start and show the first
# picture (a sanitizer build on a busy machine, in a large xterm, may take
# some seconds); not a quarter hour's, which would ring the terminal's bell.
moment="2026-12-22 11:58:48"
"$render" --at "$moment" --dial "$dial" --out "$work/before.bin" >/dev/null || fail "dialclock-render failed"
"$render" --at "$moment" --passes 2 --dial "$dial" --out "$work/after.bin" >/dev/null ||
  fail "dialclock-render failed"

start_xvfb 2048x1536x24
mkdir -p "$work/run"
cp "$dial" "$work/run/ZORLEK.4BL"
# The clock in the terminal only (no window), silent, its time faked; its
# process id and xterm's window are written down. A sanitizer build takes
# the preloaded library ahead of its runtime; its leak check cannot run
# beside it.
asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
cat >"$work/clock.sh" <<EOF
echo "\$WINDOWID" >"$work/window"
cd "$work/run"
echo \$\$ >"$work/pid.part"
mv "$work/pid.part" "$work/pid"
exec env -u DISPLAY -u WAYLAND_DISPLAY DIALCLOCK_DISPLAY=terminal TZ=UTC0 LD_PRELOAD="$faketime_library" \
  FAKETIME="@$moment" FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS="$asan" $no_sound "$binary" 2>"$work/clock.err"
EOF
# A fixed font and size, no resources but xterm's own; everything the clock
# writes logged, to tell a sixel image from a picture in cells.
env -u XENVIRONMENT HOME="$work" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  xterm -ti vt340 -fn fixed -geometry "$geometry" +sb -l -lf "$work/xterm.log" -e bash "$work/clock.sh" \
  >"$work/xterm.out" 2>&1 &
xterm_pid=$!
within 20 '[ -s "$work/pid" ] && [ -s "$work/window" ]' || fail "xterm did not start the clock: $(cat "$work/xterm.out")"
clock_pid=$(cat "$work/pid")
echo "$clock_pid" >"$work/faked"
window=$(cat "$work/window")

# shows SCREEN: a dump of xterm's window holds SCREEN's image at the scale,
# the check's words in $work/shown.
shows() {
  xwd -silent -id "$window" -out "$work/shot.xwd" 2>"$work/shown" &&
    "$e2e_check" sixel "$1" "$work/shot.xwd" "$scale" 2>&1 | sed "s|^$work/shot.xwd|xterm's window|" >"$work/shown"
}
# by_time SECONDS CONDITION: polls for a condition until SECONDS have gone
# by on the real clock, however long each try takes.
by_time() {
  local end=$(($(date +%s%N) + $1 * 1000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    if eval "$2"; then return 0; fi
    sleep 0.1
  done
  return 1
}
sixel_sent() { grep -aq $'\eP0;1;0q' "$work/xterm.log" 2>/dev/null; }

# Before the turn: the first picture, once it has come (the clock's faked
# time runs from its start, so the turn comes some 12 s after it).
by_time 10 'shows "$work/before.bin"' ||
  fail "before the minute turn, xterm does not show the screen$(sixel_sent || echo ' (no sixel image was sent: the picture stayed in cells)'): $(cat "$work/shown")"
echo "before the minute turn: $(head -n1 "$work/shown")"
# After the turn, the turn's picture.
by_time 20 'shows "$work/after.bin"' ||
  fail "after the minute turn, xterm does not show the screen: $(cat "$work/shown")"
echo "after the minute turn: $(head -n1 "$work/shown")"
kill -0 "$clock_pid" 2>/dev/null || fail "the clock ended"
kill -TERM "$clock_pid"
within 10 '! kill -0 "$xterm_pid" 2>/dev/null' || fail "xterm did not end with the clock"
wait "$xterm_pid" || true
xterm_pid=
[ ! -s "$work/clock.err" ] || fail "the clock wrote to standard error"
echo "PASS ($geometry, scale $scale)"
