#!/usr/bin/env bash
# The clock in a terminal, end to end: the real binary runs in a detached
# tmux session of a fixed size; the check looks at the screen, ends the clock
# one way or another, and checks the exit status, that the alternate screen
# was left and that the terminal modes are as before.
#
#   terminal_e2e.sh CHECK DIALCLOCK ZORLEK.4BL [RECORDER TONE_CHECK MUTE_SERVER | OVERFLOW]
#   CHECK: picture | key | break | cursor | resize | fallback | failure |
#          sigterm | sighup | crash | nodisplay | tone | slowdial |
#          failure-stderr | signals | stop | stop-job | tone-reaped | tone-quiet |
#          terminal-types | quarter-tone | linked | face | overflow
#   RECORDER: the sound server that records what it plays
#          ("RECORDER FOLDER SECONDS OUT.raw"); TONE_CHECK: the program that
#          measures a recorded tone ("TONE_CHECK tone RECORDING.raw");
#          MUTE_SERVER: a sound server that never answers ("MUTE_SERVER
#          SOCKET"); OVERFLOW (overflow): the library
#          that overflows the running clock's stack
set -euo pipefail
check=$1
binary=$(realpath "$2")
dial=$(realpath "$3")
recorder=${4:-}
tone_check=${5:-}

work=$(mktemp -d)
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  forget_faked
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($check): $*" >&2
  echo "--- screen:" >&2
  tmux_ capture-pane -p -t clock 2>/dev/null >&2 || true
  exit 1
}


screen() { tmux_ capture-pane -p -t clock; }
alternate() { tmux_ display-message -p -t clock '#{alternate_on}'; }
blocks='[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]'

columns=80
rows=24
[ "$check" = picture ] && columns=160 && rows=50
# fallback: a graphical session that cannot be reached; the clock must come
# back to the terminal.
display=
[ "$check" = fallback ] && display=:1999

# The seconds into the hour of three seconds past a quarter hour.
quarter_hour=$((15 * 60 + 3))

# launch [-e ENV] [-2 FILE] [-s KIB] [-r] [-j]: the clock in a fresh session, its pid
# in $work/pid, its status in $work/status once it has ended.
#   -e ENV   arguments for env(1) before the clock (TERM=dumb, -u TERM)
#   -2 FILE  standard error into FILE instead of the terminal
#   -s KIB   the clock's stack limited to KIB KiB
#   -r       everything the pane shows recorded in $work/out.raw
#   -j       under job control: the clock in a process group of its own in
#            the foreground; when it stops, $work/stopped appears and it is
#            brought back to the foreground once $work/resume appears
launch() {
  local clock_env='' redirect='' stack='' record='' job='' opt OPTIND=1
  while getopts 'e:2:s:rj' opt; do
    case $opt in
      e) clock_env=$OPTARG ;;
      2) redirect="2>\"$OPTARG\"" ;;
      s) stack="ulimit -s $OPTARG; " ;;
      r) record=yes ;;
      j) job=yes ;;
      *) fail "launch: bad option" ;;
    esac
  done
  end_tmux
  rm -f "$work/pid" "$work/status" "$work/go" "$work/stopped" "$work/resume" "$work/out.raw"
  {
    [ -n "$job" ] && echo 'set -m'
    echo "while [ ! -f \"$work/go\" ]; do sleep 0.05; done"
    echo "cd \"$work/run\""
    echo "stty -g >\"$work/stty.before\""
    echo "sh -c 'echo \$\$ >\"$work/pid\"; ${stack}exec env $clock_env \"$binary\" $redirect'"
    echo 'status=$?'
    if [ -n "$job" ]; then
      echo "if [ \$status = 147 ] || [ \$status = 148 ]; then"
      echo "  stty -g >\"$work/stty.stopped\"; touch \"$work/stopped\""
      echo "  while [ ! -f \"$work/resume\" ]; do sleep 0.05; done"
      echo "  fg; status=\$?"
      echo "fi"
    fi
    echo "echo \$status >\"$work/status.tmp\""
    echo "stty -g >\"$work/stty.after\""
    echo "mv \"$work/status.tmp\" \"$work/status\""
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  tmux_ new-session -d -s clock -x "$columns" -y "$rows" \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 COLORTERM=truecolor TERM=tmux-256color DISPLAY=$display WAYLAND_DISPLAY= $no_sound bash $work/pane.sh"
  [ -n "$record" ] && tmux_ pipe-pane -t clock "cat >>$work/out.raw"
  modes_before=$(cursor_and_wrap clock)
  [ "$modes_before" = "1 1" ] || fail "the pane starts with cursor and line wrap $modes_before"
  touch "$work/go"
}

# Waits for the clock's first picture: a date line on the alternate screen.
started() {
  within '[ -s "$work/pid" ] && [ "$(alternate)" = 1 ] && screen | grep -q "[0-9], [0-9]\{4\}"' ||
    fail "${1:-the clock} did not start"
}

# ended_with STATUS: the clock ended with STATUS and gave the terminal back.
ended_with() {
  within '[ -f "$work/status" ]' || fail "the clock did not end"
  local status
  status=$(cat "$work/status")
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  [ "$(alternate)" = 0 ] || fail "the alternate screen is still on"
  cmp -s "$work/stty.before" "$work/stty.after" ||
    fail "terminal modes changed: $(cat "$work/stty.before") -> $(cat "$work/stty.after")"
  [ "$(cursor_and_wrap clock)" = "$modes_before" ] ||
    fail "cursor and line wrap $(cursor_and_wrap clock), not $modes_before as before the start"
}

# The lines the pane shows that are not blank, a line wrapped at the edge
# joined again.
shown_lines() { tmux_ capture-pane -p -J -t clock | sed 's/ *$//' | grep . || true; }

no_picture_left() {
  if screen | grep -q "$blocks"; then fail "the picture stayed on the normal screen"; fi
}

# How often the recorded output has a string (bytes, printf notation).
count_in_output() {
  local needle
  needle=$(printf "$1")
  grep -aoF -- "$needle" "$work/out.raw" | wc -l
}

mkdir -p "$work/run"

case $check in
  tone)
    # The terminal clock's tone, played in its own process: without a sound
    # server, the terminal's bell instead, at once.
    cp "$dial" "$work/run/ZORLEK.4BL"
    zone=$(zone_at 3600 "$quarter_hour")
    launch -r -e "TZ=$zone PULSE_SERVER=$no_sound_server"
    started
    bell='\a'
    within '[ "$(count_in_output "$bell")" -ge 1 ]' || fail "no bell at the quarter hour without a sound server"
    tmux_ send-keys -t clock x
    ended_with 0
    [ "$(count_in_output "$bell")" = 1 ] || fail "$(count_in_output "$bell") bells, expected one"
    echo "PASS ($check)"
    exit 0
    ;;
  linked)
    # The terminal clock needs no desktop library (X, Wayland): only the C and
    # C++ runtime libraries, and in a sanitizer build the sanitizers'. It
    # needs them as shared libraries, so that preloaded tools reach it.
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    [ -n "$needed" ] || fail "linked statically"
    for library in $needed; do
      case $library in
        libc.so.* | libstdc++.so.* | libm.so.* | libgcc_s.so.* | libasan.so.* | libubsan.so.*) ;;
        *) fail "needs $library" ;;
      esac
    done
    echo "PASS ($check): $(echo $needed)"
    exit 0
    ;;
  nodisplay)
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
    ;;
  failure-stderr)
    # The report is written once, on standard error, for each way the dial
    # file fails: into a file when standard error goes there, the terminal
    # showing the shell's screen as it was; after that screen when standard
    # error is the terminal.
    report=' at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$'
    for failure in 53:missing 54:not-a-memory-image 72:directory; do
      code=${failure%%:*}
      rm -rf "$work/run" "$work/err"
      mkdir -p "$work/run"
      case ${failure#*:} in
        not-a-memory-image) printf 'not a picture' >"$work/run/ZORLEK.4BL" ;;
        directory) mkdir "$work/run/ZORLEK.4BL" ;;
      esac
      launch -2 "$work/err"
      ended_with "$code"
      # A dial found nowhere adds a line naming the places it was looked for.
      lines=1
      [ "$code" = 53 ] && lines=2 && { sed -n 2p "$work/err" | grep -q '^dialclock: ZORLEK.4BL is in none of: ' ||
        fail "$code: the places are not named: $(cat "$work/err")"; }
      [ "$(wc -l <"$work/err")" = "$lines" ] && head -n 1 "$work/err" | grep -q "$report" ||
        fail "$code: standard error is not the one report line: $(cat "$work/err")"
      [ -z "$(shown_lines)" ] || fail "$code: the terminal shows more than the shell's screen"
      launch
      ended_with "$code"
      [ "$(shown_lines)" = "$(cat "$work/err")" ] ||
        fail "$code: the terminal does not show the shell's screen and the report once"
    done
    echo "PASS ($check)"
    exit 0
    ;;
  overflow)
    # A real stack overflow in the running clock: the preloaded library's
    # calls that never return, at the clock's first wait with its terminal
    # raw, on a stack limited to 256 KiB. The crash handler, on a stack of
    # its own, gives the terminal back (its modes, the cursor, the normal
    # screen) and the crash goes on.
    overflow=$(realpath "${4:?overflow needs the stack overflow library}")
    cp "$dial" "$work/run/ZORLEK.4BL"
    # A sanitizer build takes the preloaded library ahead of its runtime.
    launch -r -s 256 -e "LD_PRELOAD=$overflow ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    ended_with 139
    [ "$(count_in_output '\033[?1049h')" = 1 ] || fail "the clock ended before it took the terminal"
    [ "$(tmux_ display-message -p -t clock '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden"
    no_picture_left
    echo "PASS ($check)"
    exit 0
    ;;
  signals)
    # Every signal whose default action ends the program ends the clock with
    # 128 + its number, the terminal given back.
    cp "$dial" "$work/run/ZORLEK.4BL"
    for sig in INT QUIT USR1 USR2 PIPE ALRM STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS TRAP RTMIN RTMAX; do
      launch
      started "the clock for SIG$sig"
      kill -s "$sig" "$(cat "$work/pid")"
      check="signals: SIG$sig"
      ended_with $((128 + $(kill -l "$sig")))
      no_picture_left
      check=signals
    done
    # One the clock was started with ignored stays ignored.
    launch -e --ignore-signal=PIPE
    started
    kill -s PIPE "$(cat "$work/pid")"
    sleep 0.5
    [ ! -f "$work/status" ] || fail "an ignored SIGPIPE ended the clock"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check)"
    exit 0
    ;;
  stop)
    # SIGTSTP where a stop could not be undone (the pane has no job control:
    # the clock's process group is orphaned): the clock goes on.
    cp "$dial" "$work/run/ZORLEK.4BL"
    launch -r
    started
    pid=$(cat "$work/pid")
    kill -TSTP "$pid"
    sleep 1
    case $(ps -o stat= -p "$pid") in T*) kill -CONT "$pid"; fail "the clock stopped for good" ;; esac
    within '[ "$(alternate)" = 1 ] && screen | grep -q "$blocks"' || fail "the picture did not come back"
    # Given back and taken again once, drawn anew once.
    [ "$(count_in_output '\033[?1049h')" = 2 ] || fail "alternate screen entered $(count_in_output '\033[?1049h') times"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check)"
    exit 0
    ;;
  stop-job)
    # SIGTSTP under job control: the clock gives the terminal back and
    # stops; brought back to the foreground, it draws the picture once.
    cp "$dial" "$work/run/ZORLEK.4BL"
    launch -r -j
    started
    pid=$(cat "$work/pid")
    kill -TSTP "$pid"
    within '[ -f "$work/stopped" ]' || fail "the clock did not stop"
    case $(ps -o stat= -p "$pid") in T*) ;; *) fail "the clock is not stopped" ;; esac
    [ "$(alternate)" = 0 ] || fail "stopped on the alternate screen"
    cmp -s "$work/stty.before" "$work/stty.stopped" || fail "stopped with the terminal modes changed"
    [ "$(cursor_and_wrap clock)" = "$modes_before" ] || fail "stopped with the cursor or line wrap off"
    touch "$work/resume"
    within '[ "$(alternate)" = 1 ] && screen | grep -q "$blocks"' || fail "not redrawn once continued"
    sleep 0.5
    [ "$(count_in_output '\033[?1049h')" = 2 ] || fail "alternate screen entered $(count_in_output '\033[?1049h') times"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check)"
    exit 0
    ;;
  tone-reaped)
    # A start at a quarter hour sounds the tone, in the clock's own process:
    # no process is started for it, and once it has played the tone's
    # thread sleeps (its wake-ups stay as they were). The quarter hour is
    # the clock's own, in a time zone of its own set for its environment
    # only.
    cp "$dial" "$work/run/ZORLEK.4BL"
    zone=$(zone_at 3600 "$quarter_hour")
    record_sound 5 "$work/tone.raw"
    launch -e "TZ=$zone PULSE_SERVER=$sound_server"
    started
    pid=$(cat "$work/pid")
    [ -z "$(ps -o pid= --ppid "$pid")" ] || fail "a process was started: $(ps -o pid=,stat=,comm= --ppid "$pid")"
    await_recording
    "$tone_check" tone "$work/tone.raw" >"$work/tone.out" 2>&1 ||
      fail "the tone at the quarter hour (TZ=$zone): $(cat "$work/tone.out")"
    [ -z "$(ps -o pid= --ppid "$pid")" ] || fail "a process was started: $(ps -o pid=,stat=,comm= --ppid "$pid")"
    threads=$(ls "/proc/$pid/task" | wc -l)
    [ "$threads" = 2 ] || fail "$threads threads, expected the clock's and the tone's"
    tone_wakeups() {
      local task
      for task in /proc/"$pid"/task/*; do
        [ "${task##*/}" = "$pid" ] || awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status"
      done
    }
    before=$(tone_wakeups)
    sleep 2
    [ "$(tone_wakeups)" = "$before" ] || fail "the tone's thread woke while the clock waited"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check)"
    exit 0
    ;;
  tone-quiet)
    # A sound server that takes the connection and never answers: the tone
    # is given up, the terminal's bell rings in its place, once, the clock
    # goes on, and nothing reaches its standard error.
    mute_server=${6:?tone-quiet needs the mute sound server}
    cp "$dial" "$work/run/ZORLEK.4BL"
    "$mute_server" "$work/mute" >"$work/mute.out" 2>&1 &
    mute_pid=$!
    within '[ -S "$work/mute" ]' || fail "the mute sound server did not start"
    zone=$(zone_at 3600 "$quarter_hour")
    launch -r -2 "$work/err" -e "TZ=$zone PULSE_SERVER=unix:$work/mute"
    started
    within 'grep -q connected "$work/mute.out"' || fail "the tone did not go to the sound server"
    bell='\a'
    within '[ "$(count_in_output "$bell")" -ge 1 ]' || fail "no bell for the tone the sound server never took"
    sleep 1
    tmux_ send-keys -t clock x
    ended_with 0
    [ "$(count_in_output "$bell")" = 1 ] || fail "$(count_in_output "$bell") bells, expected one"
    kill "$mute_pid"
    wait "$mute_pid" 2>/dev/null || true
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
    echo "PASS ($check)"
    exit 0
    ;;
  quarter-tone)
    # Started at a quarter hour, the clock plays one tone of 800 Hz for
    # 0.22 s; at the turn to the next minute, none. The clock's own time is
    # faked by faketime's library, preloaded into the clock, and runs at the real rate from 10:15:30. The library sets
    # the clock's absolute minute timer from faked to real time, so the clock
    # sleeps until the faked minute turns (were it not, the timer's moment
    # would be long past and the clock would poll without rest until then:
    # its processor time at the end tells).
    [ -n "$tone_check" ] || fail "quarter-tone needs the recorder and the tone check program"
    faketime_library=$(find_faketime)
    [ -n "$faketime_library" ] || fail "faketime is not installed (scripts/setup installs it)"
    cp "$dial" "$work/run/ZORLEK.4BL"
    # A sanitizer build takes the preloaded library ahead of its runtime; its
    # leak check cannot run beside it.
    asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
    faked="TZ=UTC0 LD_PRELOAD=$faketime_library FAKETIME_FMT=%Y-%m-%dT%T FAKETIME=@2025-12-24T10:15:30"
    faked+=" FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=$asan"
    # One recording from before the start to past 10:16: one tone in it.
    record_sound 36 "$work/tone.raw"
    launch -e "$faked PULSE_SERVER=$sound_server"
    started
    pid=$(cat "$work/pid")
    echo "$pid" >"$work/faked"
    screen | grep -qF 'Wednesday, December 24, 2025' || fail "the faked date is not shown"
    # At 10:16 the hands move; a tone then would be a second one.
    before=$(screen)
    for _ in $(seq 200); do
      [ "$(screen)" != "$before" ] && break
      sleep 0.2
    done
    [ "$(screen)" != "$before" ] || fail "the minute did not turn at 10:16"
    await_recording
    "$tone_check" tone "$work/tone.raw" >"$work/tone.out" 2>&1 ||
      fail "one tone at 10:15 and none at 10:16: $(cat "$work/tone.out")"
    cpu_ms=$(($(cut -d' ' -f1 "/proc/$pid/schedstat") / 1000000))
    [ "$cpu_ms" -lt 2000 ] || fail "the clock used $cpu_ms ms of processor time waiting half a minute"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check): $(cat "$work/tone.out"), $cpu_ms ms of processor time"
    exit 0
    ;;
  face)
    # At 80 x 24 the face reads as a clock: the dial's twelve numerals as
    # characters, in a picture of blocks. The clock runs where it is 10:08,
    # its hands clear of every numeral.
    cp "$dial" "$work/run/ZORLEK.4BL"
    launch -e "TZ=$(zone_at 43200 $((10 * 3600 + 8 * 60 + 3)))"
    started
    face=$(screen | grep -v '[0-9], [0-9]\{4\}')
    for numeral in $(seq 12); do
      grep -qE "(^|[^0-9])$numeral([^0-9]|\$)" <<<"$face" || fail "no numeral $numeral on the face"
    done
    grep -q "$blocks" <<<"$face" || fail "no block picture"
    tmux_ send-keys -t clock x
    ended_with 0
    echo "PASS ($check):"
    echo "$face"
    exit 0
    ;;
  terminal-types)
    # A terminal without cursor addressing gets one line and status 1 and
    # nothing else; one without colours a picture without colours; one of
    # eight colours only those eight; the PC console its own.
    cp "$dial" "$work/run/ZORLEK.4BL"
    for type in dumb unset; do
      if [ "$type" = unset ]; then launch -r -e "-u TERM -u COLORTERM"; else launch -r -e "-u COLORTERM TERM=$type"; fi
      ended_with 1
      [ "$(screen | grep -c .)" = 1 ] && screen | grep -q '^dialclock: .*cannot show the clock$' ||
        fail "$type: not one line saying why"
      [ "$(count_in_output '\033')" = 0 ] || fail "$type: escape sequences written"
    done
    for type in vt100 xterm linux; do
      launch -r -e "-u COLORTERM TERM=$type"
      started "the clock on $type"
      tmux_ send-keys -t clock x
      ended_with 0
      colours=$(grep -aoE $'\033\\[[0-9;]*m' "$work/out.raw" | sort -u | tr -d '\033' | tr '\n' ' ')
      case $type in
        vt100) [ "$colours" = '[0m ' ] || fail "vt100: colours written: $colours" ;;
        xterm)
          grep -qE '\[(3[0-7];4[0-7]|4[0-7])m' <<<"$colours" || fail "xterm: no colours"
          if grep -qE '(^|;|\[)(9[0-7]|10[0-7]|38|48|33|43)[;m]' <<<"$colours"; then
            fail "xterm: a colour it does not have, or yellow: $colours"
          fi
          ;;
        linux)
          # The console's own palette: brown behind as well as in front, and
          # its eight colours only behind.
          grep -qE '[[;]43m' <<<"$colours" || fail "linux: no brown background: $colours"
          if grep -qE '[[;]10[0-7]m' <<<"$colours"; then fail "linux: a background it does not have: $colours"; fi
          ;;
      esac
    done
    echo "PASS ($check)"
    exit 0
    ;;
  slowdial)
    # A dial picture that is a named pipe no one writes to: the load waits.
    mkfifo "$work/run/ZORLEK.4BL"
    ;;
  failure) ;;
  *) cp "$dial" "$work/run/ZORLEK.4BL" ;;
esac

launch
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
  screen | grep -q "$blocks" || fail "no block picture"
fi

if [ "$check" = resize ]; then
  # Redrawn for the new size: the picture grows to the rows it now has.
  tmux_ resize-window -t clock -x 160 -y 50
  within '[ "$(screen | grep -c "$blocks")" -gt 40 ]' || fail "not redrawn after resizing"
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

ended_with "$expected"
after=$(screen)
if [ "$check" = failure ]; then
  # The shell's screen as it was, then the report once.
  [ "$(grep -c 'File not found at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$' <<<"$after")" = 1 ] ||
    fail "not one failure report"
  no_picture_left
  if tmux_ capture-pane -e -p -t clock | grep -qF '48;2;0;0;170m'; then fail "a blue block left"; fi
else
  # After a normal end or a signal, the screen is as before: no picture.
  no_picture_left
fi
if [ "$check" = fallback ]; then
  # Why there is no window, once (its wrapped rows joined).
  joined=$(tmux_ capture-pane -p -J -t clock)
  [ "$(grep -c '^dialclock: cannot open a window: .*; the clock is drawn in the terminal$' <<<"$joined")" = 1 ] ||
    fail "not one line that says why there is no window: $(head -c 300 <<<"$joined")"
fi
echo "PASS ($check)"
