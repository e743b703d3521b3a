#!/usr/bin/env bash
# Every program's --version: its name and the project's version, status 0.
#   version_e2e.sh VERSION PROGRAM...
set -u
version=$1
shift
failures=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "$name $version" ]; then
    echo "FAIL: $name --version: expected '$name $version' and 0, got '$out' and $status"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "version: all checks passed"
