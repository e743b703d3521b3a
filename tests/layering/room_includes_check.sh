#!/usr/bin/env bash
# The rooms' layering, read off their sources: each room includes the
# headers of its own and of the rooms it builds on, never those of a room
# above it; and the clock's core (the machine's services, the host
# interface, the face, the calendar and the clock program), and the cells,
# include no header of the operating system, only the C++ library's.
#   room_includes_check.sh SOURCE_DIR
set -euo pipefail
src=$1/src

# What each room may include besides itself.
declare -A builds_on=(
  [platform]=""
  [host]="platform"
  [face]="platform"
  [calendar]="platform host"
  [app]="platform host face calendar"
  [system]="platform host"
  [cells]="platform host"
  [sound]="host system"
  [terminal]="platform host system cells sound"
  [window]="platform host system sound"
  [programs]="*"
)
core=(platform host face calendar app cells)

status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  if [ -z "${builds_on[$room]+set}" ]; then
    echo "FAIL: the room $room is not in this check's table"
    status=1
    continue
  fi
  allowed=" $room ${builds_on[$room]} "
  [ "${builds_on[$room]}" = "*" ] && continue
  while IFS=: read -r file line text; do
    other=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    if [[ "$allowed" != *" $other "* ]]; then
      echo "FAIL: ${file#"$1"/}:$line: the room $room includes from $other"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$dir" || true)
done

# The C++ library's headers: <c...> and names without a dot.
for room in "${core[@]}"; do
  while IFS=: read -r file line text; do
    header=$(sed -E 's/.*#include <([^>]+)>.*/\1/' <<<"$text")
    if [[ "$header" == *.h || "$header" == */* ]]; then
      echo "FAIL: ${file#"$1"/}:$line: the core room $room includes the system's <$header>"
      status=1
    fi
  done < <(grep -rnE '^#include <' "$src/$room" || true)
done
[ "$status" -eq 0 ] && echo "the rooms include only what they build on"
exit "$status"
