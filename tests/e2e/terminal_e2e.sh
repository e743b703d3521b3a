#!/usr/bin/env bash
# The clock in a terminal, end to end: the real binary runs in a detached
# tmux session of a fixed size; the check looks at the screen, ends the clock
# one way or another, and checks the exit status, that the alternate screen
# was left and that the terminal modes are as before.
#
#   terminal_e2e.sh CHECK DIALCLOCK ZORLEK.4BL
#   CHECK: picture | key | break | cursor | resize | fallback | failure |
#          sigterm | sighup | crash | nodisplay | tone | slowdial
set -euo pipefail
check=$1
binary=$(realpath "$2")
dial=$(realpath "$3")

work=$(mktemp -d)
# A tmux server of its own, its socket inside the work folder.
tmux_() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($check): $*" >&2
  echo "--- screen:" >&2
  tmux_ capture-pane -p -t clock 2>/dev/null >&2 || true
  exit 1
}

# Polls up to 10 s for a condition.
within() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

screen() { tmux_ capture-pane -p -t clock; }
alternate() { tmux_ display-message -p -t clock '#{alternate_on}'; }

mkdir -p "$work/run"
if [ "$check" = slowdial ]; then
  # A dial picture that is a named pipe no one writes to: the load waits.
  mkfifo "$work/run/ZORLEK.4BL"
elif [ "$check" != failure ]; then
  cp "$dial" "$work/run/ZORLEK.4BL"
fi

if [ "$check" = tone ]; then
  # The terminal clock's tone helper: one tone through the sound device, or
  # status 1 (and the bell) without one.
  tone=$(dirname "$binary")/dialclock-tone
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/tone.raw" "$tone" </dev/null >/dev/null 2>&1 ||
    fail "the tone helper failed with the disk audio driver"
  # 48,000 samples a second, 16 bits: at least the 0.22 s of the tone.
  [ "$(stat -c %s "$work/tone.raw")" -ge $((48000 * 2 * 22 / 100)) ] || fail "too few samples written"
  set +e
  SDL_AUDIODRIVER=no-such-driver "$tone" </dev/null >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" = 1 ] || fail "without a sound device the helper ended with $status, expected 1"
  echo "PASS ($check)"
  exit 0
fi

if [ "$check" = nodisplay ]; then
  # Neither a graphical session nor a terminal: one line, status 1, and
  # nothing else done.
  set +e
  (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY -u DIALCLOCK_DISPLAY "$binary" >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  set -e
  [ "$status" = 1 ] || fail "exit status $status, expected 1"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "expected one line on standard error: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "wrote to standard output"
  echo "PASS ($check)"
  exit 0
fi

# The pane runs this script: modes before, the clock, its status, modes
# after, then it stays so that the screen can be read.
cat >"$work/pane.sh" <<EOF
cd "$work/run"
stty -g >"$work/stty.before"
sh -c 'echo \$\$ >"$work/pid"; exec "$binary"'
echo \$? >"$work/status.tmp"
stty -g >"$work/stty.after"
mv "$work/status.tmp" "$work/status"
exec sleep 600
EOF

columns=80
rows=24
[ "$check" = picture ] && columns=160 && rows=50
# fallback: a graphical session that cannot be reached; the clock must come
# back to the terminal.
display=
[ "$check" = fallback ] && display=:1999
tmux_ new-session -d -s clock -x "$columns" -y "$rows" \
  "env LANG=C.UTF-8 LC_ALL=C.UTF-8 COLORTERM=truecolor TERM=tmux-256color DISPLAY=$display WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy bash $work/pane.sh"

# The date line as the clock writes it, read before and after the start.
date_before=$(LC_ALL=C date '+%A, %B %-d, %Y')
if [ "$check" = failure ]; then
  within '[ -f "$work/status" ]' || fail "the clock did not end without its dial picture"
elif [ "$check" = slowdial ]; then
  within '[ -s "$work/pid" ] && [ "$(alternate)" = 1 ]' || fail "the clock did not start"
  sleep 0.3
else
  within 'screen | grep -qF "$date_before" || screen | grep -qF "$(LC_ALL=C date "+%A, %B %-d, %Y")"' ||
    fail "no date line on the screen"
  within '[ "$(alternate)" = 1 ]' || fail "not on the alternate screen"
  tmux_ capture-pane -e -p -t clock | grep -qF '48;2;0;0;170m' || fail "no blue background in the picture"
  screen | grep -q '[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]' || fail "no block picture"
fi

if [ "$check" = resize ]; then
  # Redrawn for the new size: the picture grows to the rows it now has.
  tmux_ resize-window -t clock -x 160 -y 50
  within '[ "$(screen | grep -c "[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]")" -gt 40 ]' || fail "not redrawn after resizing"
fi

expected=0
case $check in
  picture | key | resize | fallback) tmux_ send-keys -t clock x ;;
  break) tmux_ send-keys -t clock C-c ;;  # a key like any other
  cursor) tmux_ send-keys -t clock Up ;;  # one key of three bytes
  failure) expected=53 ;;
  sigterm) kill -TERM "$(cat "$work/pid")"; expected=143 ;;
  sighup) kill -HUP "$(cat "$work/pid")"; expected=129 ;;
  crash) kill -SEGV "$(cat "$work/pid")"; expected=139 ;;  # the terminal is given back, then the crash goes on
  slowdial)
    # SIGTERM while the dial is still loading ends the clock within a second.
    kill -TERM "$(cat "$work/pid")"
    expected=143
    for _ in $(seq 10); do [ -f "$work/status" ] && break; sleep 0.1; done
    [ -f "$work/status" ] || fail "SIGTERM did not end the clock within a second while its dial loaded"
    ;;
  *) fail "unknown check" ;;
esac

within '[ -f "$work/status" ]' || fail "the clock did not end"
status=$(cat "$work/status")
[ "$status" = "$expected" ] || fail "exit status $status, expected $expected"
[ "$(alternate)" = 0 ] || fail "the alternate screen is still on"
cmp -s "$work/stty.before" "$work/stty.after" ||
  fail "terminal modes changed: $(cat "$work/stty.before") -> $(cat "$work/stty.after")"

after=$(screen)
if [ "$check" = failure ]; then
  # The final screen with its report stays on the normal screen.
  grep -q 'File not found at address [0-9A-F]\{4\}:[0-9A-F]\{4\}' <<<"$after" || fail "no failure report"
  tmux_ capture-pane -e -p -t clock | grep -qF '48;2;0;0;170m' || fail "the last picture is not kept"
else
  # After a normal end or a signal, the screen is as before: no picture.
  if grep -q '[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]' <<<"$after"; then fail "the picture stayed on the normal screen"; fi
fi
echo "PASS ($check)"
