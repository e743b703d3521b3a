#!/usr/bin/env bash
# What the clock costs while it waits, side by side in one run with two other
# clocks that redraw rarely: tty-clock in a terminal (tmux) and xclock in a
# window (Xvfb), and dialclock in both of its displays; then a tone's
# processor time (build/.../bench/dialclock_tone_bench, against a sound
# server of its own) and an hour with its four tones.
#
# The terminals, all at once:
#   tmux at 80x24 (24-bit colour: COLORTERM=truecolor, tmux's TERM) beside
#   tty-clock; at 200x60 and 330x110 each with 24-bit colour and with 256
#   colours (no COLORTERM, TERM=tmux-256color), beside tty-clock -c at the
#   same sizes;
#   two xterms of 200x60 cells of the default font (1204x784 pixels) on a
#   second screen of the Xvfb, where the half-block picture does not fit:
#   `xterm -ti vt340`, whose attributes report sixel, so that the clock
#   shows a sixel image (960x720, within xterm's default maxGraphicSize of
#   1000x1000), and `xterm -ti vt420`, whose attributes do not, so that the
#   same clock at the same size draws cells (TERM=xterm-256color and
#   COLORTERM=truecolor in both). Each xterm has a row of its own: its
#   processor time is mostly drawing what the clock sent (decoding the
#   image, in the first). The sixel clock's label says "cells" when no
#   sixel image was among its writes.
#
#   bench/idle_bench.sh [DIALCLOCK] [--before DIALCLOCK] [--markdown FILE]
#
# DIALCLOCK defaults to build/default/src/programs/dialclock; its dial picture
# ZORLEK.4BL is taken from beside it. With --before, the window clock of
# another build (the one before a change, say) runs beside it in the same
# run. IDLE_SECONDS (default 300, at least
# 300: a program that wakes once a minute shows 0 to 2 events in 60 s) sets
# the measured window, FRAME_RUNS (default 5) the runs for the first frame.
#
# Figures, per minute of the measured window, which starts 10 s after the
# programs were started:
#   wake-ups   voluntary context switches of all threads (/proc/PID/task/*/status);
#              involuntary ones are the scheduler's doing and not counted
#   CPU        time on the processor of all threads (/proc/PID/task/*/schedstat)
#   peak RSS   VmHWM of /proc/PID/status at the end: every page the program
#              touched, its shared libraries' counted whole
#   PSS        Pss of /proc/PID/smaps_rollup at the end: the program's own
#              pages, and of each page shared with other processes its share
#              (what it costs the machine; it depends on what else runs)
#   syscalls   system calls of all threads, and
#   bytes out  bytes the program wrote (to its display: the X server, the
#              terminal), both per minute of a second window as long as the
#              first, right after it, with strace attached (which would
#              change the first window's figures)
#   first frame  from the program's execve to the start of its first sleep of
#              100 ms or more (the frame is complete when the program first
#              goes to sleep), median of FRAME_RUNS runs under strace
#              --seccomp-bpf (which stops only at the traced calls)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=$here/build/default/src/programs/dialclock
markdown=
before=
while [ $# -gt 0 ]; do
  case $1 in
    --markdown) markdown=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) binary=$1; shift ;;
  esac
done
binary=$(realpath "$binary")
seconds=${IDLE_SECONDS:-300}
runs=${FRAME_RUNS:-5}
settle=10
for tool in tmux tty-clock Xvfb xclock strace; do
  command -v "$tool" >/dev/null || { echo "idle_bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "idle_bench: no clock binary at $binary" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "idle_bench: no clock binary at $before" >&2; exit 1; }

work=$(mktemp -d)
tmux_() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }
xvfb_pid=
background=()
main_shell=$BASHPID
cleanup() {
  [ "$BASHPID" = "$main_shell" ] || return 0  # not in the subshells of $(...)
  tmux_ kill-server 2>/dev/null || true
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run"
cp "$(dirname "$binary")/ZORLEK.4BL" "$work/run/"
cd "$work/run"
terminal_vars=(LANG=C.UTF-8 DISPLAY= WAYLAND_DISPLAY= DIALCLOCK_DISPLAY=terminal PULSE_SERVER=unix:/dev/null/no-sound-server ALSA_CONFIG_PATH=/dev/null)
# The clock in tmux, as a command line, with 24-bit colour or 256 colours.
tmux_clock() {  # 24-bit|256
  case $1 in
    24-bit) echo "env COLORTERM=truecolor ${terminal_vars[*]} $binary" ;;
    256) echo "env -u COLORTERM TERM=tmux-256color ${terminal_vars[*]} $binary" ;;
  esac
}
xterm_env=(env TERM=xterm-256color COLORTERM=truecolor "${terminal_vars[@]}")
xterm_columns=200
xterm_rows=60

# A virtual X server for the window clocks, and a second screen beside it for
# the xterms, which lie side by side there so that neither hides the other.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -screen 1 2560x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")
window_env=(env DISPLAY="$display" DIALCLOCK_DISPLAY=window PULSE_SERVER=unix:/dev/null/no-sound-server ALSA_CONFIG_PATH=/dev/null)
# An xterm of the bench's size with a terminal identity (vt340: sixel) at a
# place on the second screen, running a command; started in the background,
# it is the xterm itself (its process id is $!).
xterm_() {  # terminal-id x-offset command...
  local id=$1 x=$2
  shift 2
  exec env DISPLAY="$display.1" LANG=C.UTF-8 xterm -ti "$id" -geometry "${xterm_columns}x${xterm_rows}+$x+0" -e "$@"
}

# ---------------------------------------------------------------- first frame

# shellcheck disable=SC2054  # the commas are strace's
traced=(strace -f -ff --seccomp-bpf -ttt -T -o "$work/trace"
        -e trace=execve,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,clock_nanosleep,nanosleep)

# Milliseconds from the first execve to the first sleep of 100 ms or more, in
# the trace file of the process that was started.
first_sleep_ms() {
  local file
  file=$(grep -l -m1 'execve(' "$work"/trace.* 2>/dev/null | head -n1 || true)
  [ -n "$file" ] || return 0
  awk '
    NR == 1 && /execve\(/ { start = $1 }
    /^[0-9.]+ (poll|ppoll|select|pselect6|epoll_wait|epoll_pwait|clock_nanosleep|nanosleep)\(/ {
      duration = 1
      if (match($0, /<[0-9.]+>$/)) duration = substr($0, RSTART + 1, RLENGTH - 2) + 0
      if (duration >= 0.1) { printf "%.1f\n", ($1 - start) * 1000; exit }
    }' "$file"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

frame_in_terminal() {  # columns rows command...
  local tracee columns=$1 rows=$2
  shift 2
  for _ in $(seq "$runs"); do
    rm -f "$work"/trace.*
    tmux_ new-session -d -s frame -x "$columns" -y "$rows" "${traced[*]} $*"
    sleep 1.5
    # The clock itself is ended first: a traced program outlives the
    # session's end otherwise.
    tracee=$(grep -l -m1 'execve(' "$work"/trace.* 2>/dev/null | head -n1 || true)
    [ -n "$tracee" ] && kill "${tracee##*.}" 2>/dev/null
    sleep 0.2
    tmux_ kill-session -t frame 2>/dev/null || true
    sleep 0.3
    first_sleep_ms
  done | median
}

frame_in_window() {  # command...
  local pid tracee
  for _ in $(seq "$runs"); do
    rm -f "$work"/trace.*
    # In a session of its own: strace ends its whole process group when it
    # is stopped, and that must not be this script's.
    setsid "${traced[@]}" "$@" </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep 1.5
    # The clock itself is ended; strace then ends with it.
    tracee=$(grep -l -m1 'execve(' "$work"/trace.* 2>/dev/null | head -n1 || true)
    [ -n "$tracee" ] && kill "${tracee##*.}" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    sleep 0.3
    first_sleep_ms
  done | median
}

frame_in_xterm() {  # terminal-id
  local pid tracee
  for _ in $(seq "$runs"); do
    rm -f "$work"/trace.*
    xterm_ "$1" 0 "${traced[@]}" "${xterm_env[@]}" "$binary" </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep 2
    # The clock itself is ended, and the xterm ends with it.
    tracee=$(grep -l -m1 'execve(' "$work"/trace.* 2>/dev/null | head -n1 || true)
    if [ -n "$tracee" ]; then kill "${tracee##*.}" 2>/dev/null; else kill "$pid" 2>/dev/null; fi
    wait "$pid" 2>/dev/null || true
    sleep 0.3
    first_sleep_ms
  done | median
}

# The terminal clocks in tmux and the tty-clocks beside them: name, columns,
# rows, and the colours (dialclock) or the options (tty-clock).
tmux_clocks=("dterm 80 24 24-bit" "d200 200 60 24-bit" "d200i 200 60 256" "d330 330 110 24-bit" "d330i 330 110 256")
tty_clocks=("tty 80 24" "tty200 200 60 -c" "tty330 330 110 -c")
declare -A frame

echo "first frames ($runs runs each) ..." >&2
for entry in "${tmux_clocks[@]}"; do
  read -r n columns rows colours <<<"$entry"
  frame[$n]=$(frame_in_terminal "$columns" "$rows" "$(tmux_clock "$colours")")
done
for entry in "${tty_clocks[@]}"; do
  read -r n columns rows options <<<"$entry"
  frame[$n]=$(frame_in_terminal "$columns" "$rows" tty-clock "$options")
done
frame[xsix]=$(frame_in_xterm vt340)
frame[xcell]=$(frame_in_xterm vt420)
frame_dialclock_window=$(frame_in_window "${window_env[@]}" "$binary")
[ -n "$before" ] && frame_dialclock_before=$(frame_in_window "${window_env[@]}" "$before")
frame_xclock=$(frame_in_window env DISPLAY="$display" xclock)

# ------------------------------------------------------------------ idle cost

echo "idle window of $seconds s ..." >&2
declare -A pids
for entry in "${tmux_clocks[@]}"; do
  read -r n columns rows colours <<<"$entry"
  pids[$n]=$(tmux_ new-session -d -P -F '#{pane_pid}' -s "$n" -x "$columns" -y "$rows" "exec $(tmux_clock "$colours")")
done
for entry in "${tty_clocks[@]}"; do
  read -r n columns rows options <<<"$entry"
  pids[$n]=$(tmux_ new-session -d -P -F '#{pane_pid}' -s "$n" -x "$columns" -y "$rows" "exec tty-clock $options")
done
# The clocks in the xterms say who they are, to be measured and ended.
for entry in "xsix vt340 0" "xcell vt420 1280"; do
  read -r n id x <<<"$entry"
  # shellcheck disable=SC2016  # expanded by the xterm's shell
  xterm_ "$id" "$x" sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid.$n" "${xterm_env[@]}" "$binary" </dev/null >/dev/null 2>&1 &
  pids[${n}term]=$!
  background+=("$!")
done
"${window_env[@]}" "$binary" </dev/null >/dev/null 2>&1 &
dwin=$!
background+=("$dwin")
env DISPLAY="$display" xclock </dev/null >/dev/null 2>&1 &
xc=$!
background+=("$xc")
if [ -n "$before" ]; then
  "${window_env[@]}" "$before" </dev/null >/dev/null 2>&1 &
  dwinb=$!
  background+=("$dwinb")
fi
for n in xsix xcell; do
  for _ in $(seq 100); do [ -s "$work/pid.$n" ] && break; sleep 0.1; done
  [ -s "$work/pid.$n" ] || { echo "idle_bench: the clock in the xterm ($n) did not start" >&2; exit 1; }
  pids[$n]=$(cat "$work/pid.$n")
  background+=("${pids[$n]}")
done
sleep "$settle"

# CPU nanoseconds and voluntary, involuntary switches of all threads.
sample() {
  local pid=$1 cpu=0 vol=0 invol=0 task
  for task in /proc/"$pid"/task/*; do
    cpu=$((cpu + $(cut -d' ' -f1 "$task/schedstat")))
    vol=$((vol + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")))
    invol=$((invol + $(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$task/status")))
  done
  echo "$cpu $vol $invol"
}

names=(dterm tty d200 d200i tty200 d330 d330i tty330 xsix xsixterm xcell xcellterm dwin xc)
pids[dwin]=$dwin
pids[xc]=$xc
if [ -n "$before" ]; then
  names=(dterm tty d200 d200i tty200 d330 d330i tty330 xsix xsixterm xcell xcellterm dwinb dwin xc)
  pids[dwinb]=$dwinb
fi
declare -A before after
for n in "${names[@]}"; do before[$n]=$(sample "${pids[$n]}"); done
start_minute=$(date +%M)
sleep "$seconds"
end_minute=$(date +%M)
for n in "${names[@]}"; do after[$n]=$(sample "${pids[$n]}"); done
declare -A rss pss
for n in "${names[@]}"; do
  rss[$n]=$(awk '/^VmHWM/ { print $2 }' /proc/"${pids[$n]}"/status)
  pss[$n]=$(awk '/^Pss:/ { print $2 }' /proc/"${pids[$n]}"/smaps_rollup)
done

# System calls and bytes written, with strace attached to every thread.
echo "system calls over $seconds s ..." >&2
declare -A tracers
for n in "${names[@]}"; do
  strace -C -f -s 64 -p "${pids[$n]}" -o "$work/calls.$n" 2>/dev/null &
  tracers[$n]=$!
done
sleep "$seconds"
for n in "${names[@]}"; do kill -INT "${tracers[$n]}" 2>/dev/null || true; done
for n in "${names[@]}"; do wait "${tracers[$n]}" 2>/dev/null || true; done
declare -A calls bytes
for n in "${names[@]}"; do
  calls[$n]=$(awk -v s="$seconds" '$NF == "total" { n = $4 } END { printf "%.1f", n * 60 / s }' "$work/calls.$n")
  bytes[$n]=$(awk -v s="$seconds" '
    /^[0-9]+ +(write|writev|pwrite64|pwritev|sendmsg|sendto)\(/ && match($0, /= [0-9]+$/) {
      sum += substr($0, RSTART + 2) }
    END { printf "%.0f", sum * 60 / s }' "$work/calls.$n")
done

# A turn to a quarter hour inside the window sounds the clock's tone: say
# so. (A quarter hour's minute the window starts in was turned to, and its
# tone sounded, before the window.)
quarter=no
[ "$seconds" -ge 900 ] && quarter=yes
m=$((10#$start_minute))
while [ "$m" -ne $((10#$end_minute)) ]; do
  m=$(((m + 1) % 60))
  [ $((m % 15)) -eq 0 ] && quarter=yes
done

per_minute() {  # before after -> "cpu_ms wakeups involuntary" per minute
  awk -v s="$seconds" -v b="$1" -v a="$2" 'BEGIN {
    split(b, x, " "); split(a, y, " ")
    printf "%.3f %.2f %.2f\n", (y[1] - x[1]) / 1e6 * 60 / s, (y[2] - x[2]) * 60 / s, (y[3] - x[3]) * 60 / s }'
}

# The sixel clock's picture, from what it wrote: a sixel image begins with
# DCS, parameters, q.
xsix_shows=cells
grep -q '^[0-9]* *write[v]*(.*\\33P[0-9;]*q' "$work/calls.xsix" && xsix_shows=sixel
xterm_size=${xterm_columns}x$xterm_rows
declare -A label=([dterm]="dialclock, terminal" [tty]="tty-clock (tmux)" [dwin]="dialclock, window" [xc]="xclock (Xvfb)"
                  [dwinb]="dialclock, window, before"
                  [d200]="dialclock, terminal 200x60, 24-bit" [d200i]="dialclock, terminal 200x60, 256 colours"
                  [tty200]="tty-clock -c (tmux 200x60)"
                  [d330]="dialclock, terminal 330x110, 24-bit" [d330i]="dialclock, terminal 330x110, 256 colours"
                  [tty330]="tty-clock -c (tmux 330x110)"
                  [xsix]="dialclock, xterm -ti vt340 $xterm_size, $xsix_shows" [xsixterm]="xterm -ti vt340 itself"
                  [xcell]="dialclock, xterm -ti vt420 $xterm_size, cells" [xcellterm]="xterm -ti vt420 itself")
frame[dwin]=$frame_dialclock_window
frame[xc]=$frame_xclock
frame[dwinb]=${frame_dialclock_before:-}
declare -A cpu_of
table="| program | CPU ms / idle min | wake-ups / idle min | involuntary / min | syscalls / idle min | bytes out / idle min | peak RSS kB | PSS kB | first frame ms |
|---|---|---|---|---|---|---|---|---|"
for n in "${names[@]}"; do
  read -r cpu wake invol <<<"$(per_minute "${before[$n]}" "${after[$n]}")"
  cpu_of[$n]=$cpu
  table+="
| ${label[$n]} | $cpu | $wake | $invol | ${calls[$n]} | ${bytes[$n]} | ${rss[$n]} | ${pss[$n]} | ${frame[$n]:--} |"
done

# The figures the targets compare, as dialclock's over the other's.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || a == "-" || b == "" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
against() {  # name tty-clock's-name
  echo "  ${label[$1]}: CPU $(ratio "${cpu_of[$1]}" "${cpu_of[xc]}") of xclock's," \
    "bytes $(ratio "${bytes[$1]}" "${bytes[$2]}") and first frame $(ratio "${frame[$1]}" "${frame[$2]}") of ${label[$2]}'s"
}
comparison="against the targets (dialclock's figure over the other's):"
for pair in "dterm tty" "d200 tty200" "d200i tty200" "d330 tty330" "d330i tty330"; do
  read -r n other <<<"$pair"
  comparison+="
$(against "$n" "$other")"
done
comparison+="
  sixel ($xsix_shows) over cells in xterm at $xterm_size: CPU $(ratio "${cpu_of[xsix]}" "${cpu_of[xcell]}"), bytes $(ratio "${bytes[xsix]}" "${bytes[xcell]}");\
 xterm's own CPU $(ratio "${cpu_of[xsixterm]}" "${cpu_of[xcellterm]}") (${cpu_of[xsixterm]} ms against ${cpu_of[xcellterm]} ms)"

# A tone's processor time, with a sound server of the bench's own, and an
# hour with its four tones against the idle hour (both displays play the
# tone alike, on the tone's thread).
tone_bench=$(dirname "$binary")/../../bench/dialclock_tone_bench
tones="(no tone bench beside the clock: $tone_bench)"
if [ -x "$tone_bench" ]; then
  echo "tones ..." >&2
  tones=$("$tone_bench" 10 2>&1) || tones="(the tone bench failed: $tones)"
  tone_ms=$(sed -n 's/^  sound server: [0-9.]*, \([0-9.]*\)$/\1/p' <<<"$tones")
  if [ -n "$tone_ms" ]; then
    for n in dterm xsix dwin; do
      read -r cpu _ <<<"$(per_minute "${before[$n]}" "${after[$n]}")"
      tones+="
${label[$n]}: an idle hour $(awk -v c="$cpu" 'BEGIN { printf "%.1f", c * 60 }') ms, with its four tones $(awk -v c="$cpu" -v t="$tone_ms" 'BEGIN { printf "%.1f ms (%.2f times)", c * 60 + 4 * t, (c * 60 + 4 * t) / (c * 60) }')"
    done
  fi
fi

report="Idle cost over $seconds s on $(nproc) processors, $(date -u '+%Y-%m-%d %H:%M UTC'); quarter-hour tone inside the window: $quarter.

$table

$comparison

$tones

Targets: at most 1.2 wake-ups per idle minute and no more processor time than
xclock, in both displays; first frame within 10 ms in the terminal and faster
than xclock in the window; memory no more than tty-clock's in the terminal
and no more than xclock's in the window, as peak RSS and as PSS. In the
terminal at 200x60 and 330x110, with 24-bit and with 256 colours: at most
half of tty-clock -c's bytes at the same size and a first frame no slower
than its; sixel at most twice the cells' processor time and bytes at the
same size. First frames are measured under strace, which adds to every
program alike."
echo "$report"
if [ -n "$markdown" ]; then
  { echo "# Idle cost of the clock"; echo; echo "Measured by bench/idle_bench.sh."; echo; echo "$report"; } >"$markdown"
fi
