#!/usr/bin/env bash
# The include folders a room's library hands on: with them, the headers of
# the rooms given as seen are found, and those given as unseen are not.
#   include_folders_check.sh CXX "SEEN HEADER..." "UNSEEN HEADER..." -I... (the room's folders)
set -euo pipefail
cxx=$1
seen=$2
unseen=$3
shift 3
status=0
finds() {  # whether the compiler finds the header with the folders given
  printf '#include "%s"\n' "$1" | "$cxx" -std=c++20 -fsyntax-only "${@:2}" -x c++ - >/dev/null 2>&1
}
for header in $seen; do
  finds "$header" "$@" || { echo "FAIL: $header is not found"; status=1; }
done
for header in $unseen; do
  if finds "$header" "$@"; then
    echo "FAIL: $header is found, from a room not built on"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the folders show $(wc -w <<<"$seen") headers and hide $(wc -w <<<"$unseen")"
exit "$status"
