#!/usr/bin/env bash
# The terminal clock when its surroundings misbehave, end to end, in a
# detached tmux session. The checks compare the clock's screen with that of
# a clock started afresh at the same minute, cell by cell with colours.
#
#   terminal_faults_e2e.sh CHECK DIALCLOCK ZORLEK.4BL STALL_RELAY
#   CHECK is one of:
#   held-minute  the terminal stops taking output (a relay holds it back)
#                over a minute turn and several redraws: once it takes
#                output again it shows the current minute
#   held-term    SIGTERM while the terminal takes nothing: the clock still
#                ends (143), and gives its terminal's modes back
#   held-key     a key while the terminal takes nothing, which soon takes
#                output again: the clock ends (0) and the terminal is left
#                as it was, off the alternate screen
#   held-crash   a crash (SIGSEGV) while the terminal takes nothing: the
#                terminal's modes are given back and the crash goes on (139)
#   held-term-other-user, held-crash-other-user
#                the same with the clock run as another user, who may use
#                the terminal it was given but not open it by name (as after
#                su or setpriv). Needs root (ends with 77 without it).
#   hangup       the terminal goes away under a clock that ignores the
#                hang-up signal (started with nohup, say): it ends by itself
#                (129) and does not go on running
set -euo pipefail
check=$1
binary=$(realpath "$2")
dial=$(realpath "$3")
relay=$(realpath "$4")

work=$(mktemp -d)
leftover=
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
cleanup() {
  [ -n "$leftover" ] && kill -KILL "$leftover" 2>/dev/null || true
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Ended by a signal, the script still runs its clean-up.
trap 'exit 1' INT TERM HUP PIPE

fail() {
  echo "FAIL ($check): $*" >&2
  for session in clock fresh; do
    echo "--- $session:" >&2
    tmux_ capture-pane -p -t "$session" 2>/dev/null >&2 || true
  done
  exit 1
}

columns=160
rows=50
mkdir -p "$work/run"
cp "$dial" "$work/run/ZORLEK.4BL"

# start SESSION [PREFIX]: the clock in a session of its own, run by PREFIX
# (the relay) when given; the pane records the status and the modes.
start() {
  local session=$1 prefix=${2:-}
  cat >"$work/$session.sh" <<EOF
cd "$work/run"
stty -g >"$work/$session.stty.before"
sh -c 'echo \$\$ >"$work/$session.pid"; exec $prefix "$binary"'
echo \$? >"$work/$session.status.tmp"
stty -g >"$work/$session.stty.after"
mv "$work/$session.status.tmp" "$work/$session.status"
exec sleep 600
EOF
  tmux_ new-session -d -s "$session" -x "$columns" -y "$rows" \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 COLORTERM=truecolor TERM=tmux-256color DISPLAY= WAYLAND_DISPLAY= TZ=UTC $no_sound bash $work/$session.sh"
  within 10 "tmux_ capture-pane -p -t $session | grep -q '[0-9], [0-9]\{4\}'" ||
    fail "$session: no date line on the screen"
}
stop_fresh() {
  tmux_ kill-session -t fresh 2>/dev/null || true
  rm -f "$work/fresh.pid" "$work/fresh.status"
}
# The screen as it looks, cell by cell: foreground/background/character,
# leaving out the colours no character shows (a space's foreground, a full
# block's background).
picture() {
  tmux_ capture-pane -e -p -t "$1" | perl -CS -ne '
    chomp;
    my ($fg, $bg, $out) = ("d", "d", "");
    while (/\G(?:\e\[([0-9;]*)m|(.))/gc) {
      if (defined $2) {
        $out .= ($2 eq " " ? "-" : $fg) . "/" . ($2 eq "\x{2588}" ? "-" : $bg) . "/$2 ";
        next;
      }
      my @p = length $1 ? split(/;/, $1) : (0);
      while (@p) {
        my $k = shift @p;
        if (($k == 38 || $k == 48) && @p && $p[0] == 2) {
          shift @p;
          my $v = join(",", splice(@p, 0, 3));
          if ($k == 38) { $fg = $v } else { $bg = $v }
        } elsif ($k == 39) { $fg = "d" } elsif ($k == 49) { $bg = "d" } elsif ($k == 0) { $fg = $bg = "d" }
      }
    }
    print "$out\n";'
}
# same_as_fresh SECONDS MESSAGE: within SECONDS the clock shows what a
# clock started now shows.
same_as_fresh() {
  start fresh
  within "$1" '[ "$(picture clock)" = "$(picture fresh)" ]' || {
    diff <(picture clock) <(picture fresh) | cut -c1-200 | head -n 20 >&2 || true
    fail "$2"
  }
  stop_fresh
}
clock_pid() {  # the clock itself, under the relay
  if [ -n "$uses_relay" ]; then pgrep -P "$(cat "$work/clock.pid")"; else cat "$work/clock.pid"; fi
}
relay_signal() { kill "-$1" "$(cat "$work/clock.pid")"; }
# Holds the output back and makes the clock draw the whole picture again,
# several times, as a resized terminal does.
hold_and_redraw() {
  relay_signal USR1
  for _ in 1 2 3; do
    relay_signal ALRM
    sleep 0.2
    relay_signal ALRM
    sleep 0.2
  done
}
alternate() { tmux_ display-message -p -t clock '#{alternate_on}'; }
ended_with() {
  within 10 '[ -f "$work/clock.status" ]' || fail "the clock did not end"
  local status
  status=$(cat "$work/clock.status")
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
}

# The relay's program: the clock, or the clock as another user.
as_user=
scenario=$check
case $check in
  held-term-other-user | held-crash-other-user)
    scenario=${check%-other-user}
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    # The user must be unable to open a terminal of the relay's by name.
    set +e
    "$relay" $as_user sh -c '[ -w "$(tty)" ] && exit 3; exit 0' </dev/null >/dev/null 2>&1
    may=$?
    set -e
    if [ "$may" != 0 ]; then
      echo "SKIP ($check): cannot run the clock as a user who may not open its terminal by name"
      exit 77
    fi
    chmod 755 "$work/run"
    chmod 644 "$work/run/ZORLEK.4BL"
    ;;
esac

uses_relay=
case $scenario in
  held-minute)
    uses_relay=yes
    start clock "$relay"
    hold_and_redraw
    # Held until a second past the next minute turn.
    sleep $((61 - 10#$(date +%S)))
    kill -0 "$(clock_pid)" || fail "the clock ended while its output was held"
    relay_signal USR2
    same_as_fresh 10 "not the current minute once the terminal took output again"
    tmux_ send-keys -t clock x
    ended_with 0
    ;;
  held-term | held-crash)
    signal=TERM status=143
    [ "$scenario" = held-crash ] && signal=SEGV status=139
    uses_relay=yes
    start clock "$relay $as_user"
    hold_and_redraw
    pid=$(clock_pid)
    kill -"$signal" "$pid"
    within 8 '! kill -0 "$pid" 2>/dev/null' || fail "SIG$signal did not end the clock while its output was held"
    relay_signal USR2 2>/dev/null || true
    # 100 from the relay would mean the modes or flags were not given back.
    ended_with "$status"
    ;;
  held-key)
    uses_relay=yes
    start clock "$relay"
    hold_and_redraw
    tmux_ send-keys -t clock x
    sleep 1
    relay_signal USR2
    ended_with 0
    [ "$(alternate)" = 0 ] || fail "the alternate screen is still on"
    cmp -s "$work/clock.stty.before" "$work/clock.stty.after" || fail "terminal modes changed"
    if tmux_ capture-pane -p -t clock | grep -q '[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]'; then
      fail "the picture stayed on the normal screen"
    fi
    ;;
  hangup)
    uses_relay=yes
    cat >"$work/hangup.sh" <<EOF
trap '' HUP
sh -c 'echo \$\$ >"$work/hangup.pid"; exec "\$1"' sh "\$1"
echo \$? >"$work/hangup.status"
EOF
    start clock "$relay bash $work/hangup.sh"
    leftover=$(cat "$work/hangup.pid")
    # The relay's end closes the clock's terminal.
    kill -KILL "$(cat "$work/clock.pid")"
    within 5 '[ -s "$work/hangup.status" ]' || fail "the clock did not end when its terminal went away"
    [ "$(cat "$work/hangup.status")" = 129 ] || fail "exit status $(cat "$work/hangup.status"), expected 129"
    ;;
  *) fail "unknown check" ;;
esac
echo "PASS ($check)"
