# What the end-to-end checks share; sourced once the script has set work,
# its scratch folder.

# A tmux server of its own, its socket inside the work folder.
tmux_() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }

# Whether a pane shows its cursor and wraps lines at its edge ("1 1" when
# both): what a program that hides the one and turns off the other must give
# back.
cursor_and_wrap() { tmux_ display-message -p -t "$1" '#{cursor_flag} #{wrap_flag}'; }

# Ends that server, if one runs, and waits until it has gone: a session
# started while the old server is still on its way out meets "server exited
# unexpectedly".
end_tmux() {
  local pid
  pid=$(tmux_ display-message -p '#{pid}' 2>/dev/null) || return 0
  tmux_ kill-server 2>/dev/null || true
  for _ in $(seq 500); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.01
  done
}

# within [SECONDS] CONDITION: polls up to SECONDS (10 unless given) for a
# condition.
within() {
  local seconds=10
  [ $# -gt 1 ] && seconds=$1 && shift
  for _ in $(seq $((seconds * 10))); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The faketime library, for a clock preloaded with it (faketime's wrapper
# would run the program as a child, out of reach of the check's signals);
# empty when it is not installed.
find_faketime() { ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n1; }

# start_xvfb SCREEN: a virtual X server of the check's own (WIDTHxHEIGHTxDEPTH)
# on a free display number, so that checks can run side by side; DISPLAY
# names it and xvfb_pid is its process.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  within '[ -s "$work/display" ]' || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Removes what faketime's library left in shared memory for the processes
# this check started under it (their ids, a line each, in $work/faked): its
# state is named after the process, and a process that does not end
# normally leaves it behind.
forget_faked() {
  local pid
  [ -f "$work/faked" ] || return 0
  while read -r pid; do
    rm -f "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"
  done <"$work/faked"
}

# zone_at PERIOD SECONDS: a time zone, for a clock's environment only, in
# which it is now SECONDS into a PERIOD that divides the day (3600: past the
# hour; 43200: on the dial's twelve hours).
zone_at() {
  local offset
  offset=$((($(date +%s) - $2) % $1))
  [ "$offset" -lt 0 ] && offset=$((offset + $1))
  printf 'DLC+%d:%02d:%02d' $((offset / 3600)) $((offset / 60 % 60)) $((offset % 60))
}

# record_sound SECONDS OUT.raw: a sound server of the check's own (the
# recorder program named by $recorder) in $work/sound that records the next
# SECONDS of what it plays into OUT.raw (16-bit mono at 48 kHz), then ends;
# sound_server is the PULSE_SERVER of its clients, and await_recording
# waits for the recording to be written.
record_sound() {
  mkdir -p "$work/sound"
  rm -f "$work/sound/recording"
  "$recorder" "$work/sound" "$1" "$2" 2>"$work/sound/recorder.err" &
  recorder_pid=$!
  within '[ -e "$work/sound/recording" ]' || fail "the sound server did not start: $(cat "$work/sound/recorder.err")"
  sound_server="unix:$work/sound/native"
}
await_recording() { wait "$recorder_pid" || fail "the recording failed: $(cat "$work/sound/recorder.err")"; }
# Where no sound server listens, for the checks that want no sound; and the
# environment of a program that finds neither a server nor a device.
no_sound_server="unix:/dev/null/no-sound-server"
no_sound="PULSE_SERVER=$no_sound_server ALSA_CONFIG_PATH=/dev/null"
