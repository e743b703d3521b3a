#!/usr/bin/env bash
# dialclock-render from the outside: arguments, outputs, failures.
set -u
render=$1
dial=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

"$render" --help >/dev/null; check "--help status" 0 $?
"$render" --at "2026-13-01 10:00:00" --out a.png 2>/dev/null; check "bad date status" 2 $?
"$render" --at "2026-02-30 10:00:00" --out a.png 2>err.txt; check "impossible date status" 2 $?
check "impossible date message" "dialclock-render: --at: 2026-02-30: February 2026 has 28 days" "$(head -n 1 err.txt)"
"$render" --at "2026-02-28 10:00" --out a.png 2>err.txt; check "malformed date status" 2 $?
check "malformed date message" "dialclock-render: --at wants \"YYYY-MM-DD HH:MM:SS[.cc]\", not '2026-02-28 10:00'" "$(head -n 1 err.txt)"
"$render" --at "2026-12-22 10:00:00" 2>/dev/null; check "no --out status" 2 $?
"$render" --at "2026-12-22 10:00:00" --out a.gif 2>/dev/null; check "bad extension status" 2 $?
"$render" --at "2026-12-22 10:00:00" --scale 0 --out a.png 2>/dev/null; check "bad scale status" 2 $?
"$render" --bogus 2>/dev/null; check "unknown argument status" 2 $?

# No dial in the current directory: the clock's failure, its line on stderr.
"$render" --at "2026-12-22 10:00:00" --out missing.bin 2>err.txt >/dev/null; check "missing dial status" 53 $?
grep -q "^File not found at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$" err.txt; check "missing dial message" 0 $?
check "missing dial screen written" 16384 "$(stat -c %s missing.bin 2>/dev/null)"

line=$("$render" --at "1985-03-05 10:14:30" --dial "$dial" --out a.png --scale 2); check "png status" 0 $?
check "date line" "Tuesday, March 5, 1985" "$line"
check "png signature" "89504e47" "$(head -c 4 a.png | od -An -tx1 | tr -d ' \n')"
check "png size 640 x 400" "0000028000000190" "$(od -An -tx1 -j16 -N8 a.png | tr -d ' \n')"

"$render" --at "2026-12-22 10:14:30" --dial "$dial" --passes 2 --out two.bin >/dev/null; check "passes status" 0 $?
"$render" --at "2026-12-22 10:15:00" --dial "$dial" --out one.bin >/dev/null
cmp -s two.bin one.bin; check "second pass equals a fresh render of 10:15" 0 $?

cp "$dial" ZORLEK.4BL
"$render" --at "2026-12-22 10:14:30" --out one_default.bin >/dev/null; check "default dial status" 0 $?
"$render" --at "2026-12-22 10:14:30" --dial ZORLEK.4BL --out ZORLEK.4BL 2>/dev/null; check "refuses to overwrite its input" 2 $?
check "input kept" "$(stat -c %s "$dial")" "$(stat -c %s ZORLEK.4BL)"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "render: all checks passed"
