# What the end-to-end checks share; sourced once the script has set work,
# its scratch folder.

# A tmux server of its own, its socket inside the work folder.
tmux_() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }

# Polls up to 10 s for a condition.
within() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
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
