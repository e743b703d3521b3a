# What the window's end-to-end checks share, on X11 and on Wayland; sourced
# after the script has set work, clock and
#   clock_lsan_suppressions  the leak suppressions for the clock's libraries
#   clock_asan_options       more sanitizer options for the clock (or empty)
# A script may define after_start, run once the clock has shown its frame.

failures=0
fail() {
  echo "FAIL: $*"
  [ -s "$work/clock.err" ] && sed 's/^/  clock: /' "$work/clock.err" | head -40
  failures=$((failures + 1))
}

# shellcheck source=common.sh
. "$here/common.sh"

faketime_library=$(find_faketime)
[ -n "$faketime_library" ] || { echo "FAIL: faketime is not installed (scripts/setup installs it)"; exit 1; }

wait_for() {  # wait_for SECONDS TEST...: true once the test holds
  local seconds=$1
  shift
  within "$seconds" "$(printf '%q ' "$@")"
}
running() { kill -0 "$clock_pid" 2>/dev/null; }
not_running() { ! running; }
frame_or_end() { test -s frame.bin || not_running; }

# launch_clock MOMENT [VAR=VALUE...]: the clock, with its clock set to
# MOMENT ("now" leaves it alone), in the background (clock_pid); its dumps
# at $work/frame.
launch_clock() {
  local moment=$1
  shift
  rm -f frame.bin frame.ppm
  local asan=$clock_asan_options
  local clock_env=(DIALCLOCK_WINDOW_DUMP="$work/frame"
                   LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$clock_lsan_suppressions:print_suppressions=0")
  if [ "$moment" != now ]; then
    # A sanitizer build accepts the preloaded library ahead of its runtime;
    # its leak check at the exit cannot run beside faketime's library (the
    # runs without faketime make it).
    asan="${asan:+$asan:}verify_asan_link_order=0:detect_leaks=0"
    clock_env+=(LD_PRELOAD="$faketime_library" FAKETIME="@$moment")
  fi
  [ -n "$asan" ] && clock_env+=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$asan")
  env "${clock_env[@]}" "$@" "$clock" </dev/null >clock.out 2>clock.err &
  clock_pid=$!
  [ "$moment" != now ] && echo "$clock_pid" >>"$work/faked"
}

# start_clock MOMENT [VAR=VALUE...]: the clock launched as launch_clock
# does, up to its first frame.
start_clock() {
  launch_clock "$@"
  if ! wait_for 20 frame_or_end || ! test -s frame.bin; then
    fail "no frame from the clock started at $1"
    if not_running; then
      echo "  it ended: $(head -c 300 clock.err)"
    else
      echo "  still running; standard error: $(head -c 300 clock.err)"
      xwininfo -root -tree 2>/dev/null | grep -i dialclock | head -3 | sed 's/^/  window: /'
      id=$(xwininfo -root -tree 2>/dev/null | grep '"dialclock"' | awk '{print $1}' | head -1)
      [ -n "$id" ] && xwininfo -id "$id" | grep -E 'Map State|Absolute' | sed 's/^/  window: /'
      [ -n "$id" ] && xprop -id "$id" WM_STATE _NET_WM_STATE | sed 's/^/  window: /'
      grep -E 'VmRSS|State' "/proc/$clock_pid/status" | sed 's/^/  clock: /'
      cat "/proc/$clock_pid/wchan" 2>/dev/null | sed 's/^/  clock wchan: /'; echo
      ls "$work" | tr '\n' ' ' | sed 's/^/  files: /'; echo
    fi
    return 1
  fi
  if declare -F after_start >/dev/null; then after_start; fi
}

# await_end SECONDS: waits that long at most for the clock to end and sets
# status to its exit status, or to "still running".
await_end() {
  if wait_for "$1" not_running; then
    wait "$clock_pid"
    status=$?
  else
    status="still running"
    kill -9 "$clock_pid" 2>/dev/null
    wait "$clock_pid" 2>/dev/null
  fi
  clock_pid=
}
