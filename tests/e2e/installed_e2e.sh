#!/usr/bin/env bash
# The clock as installed, end to end: installed into a scratch prefix with
# cmake --install, or made into the Debian package, checked with lintian and
# unpacked into a scratch root. Nothing goes into the machine's own folders.
# The programs run from another directory with no environment set up for
# them (env -i: a scratch HOME, a plain PATH), and must find their helpers
# and the dial picture by themselves.
#
#   installed_e2e.sh prefix|package BUILD_DIR VERSION FIXED_LIBEXEC_DIR
# Exits 77 (skipped) for the package when cpack, dpkg-deb, dpkg-shlibdeps or
# lintian is missing.
set -euo pipefail
mode=$1
build=$(realpath "$2")
version=$3
fixed_libexec=$4

work=$(mktemp -d)
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
check=$mode
fail() {
  echo "FAIL ($check): $*" >&2
  if tmux_ has-session -t clock 2>/dev/null; then
    echo "--- screen:" >&2
    tmux_ capture-pane -p -t clock >&2 || true
  fi
  exit 1
}

case $mode in
  prefix)
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
    root=$work/prefix
    ;;
  package)
    for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
      command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
      fail "cpack: $(cat "$work/cpack.log")"
    deb=$work/package/dialclock_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"
    # Dependencies worked out from the programs, not written by hand.
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libpng16-16 libxcb1 libwayland-client0; do
      grep -q "$library" <<<"$depends" || fail "Depends has no $library: $depends"
    done
    lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
    if grep -q '^E:' "$work/lintian.log"; then fail "lintian: $(grep '^E:' "$work/lintian.log")"; fi
    dpkg-deb -x "$deb" "$work/unpacked"
    root=$work/unpacked/usr
    ;;
  *) fail "unknown mode" ;;
esac

# The layout.
for file in bin/dialclock bin/dialclock-render bin/dialclock-dial libexec/dialclock/dialclock-window \
  share/dialclock/ZORLEK.4BL share/applications/dialclock.desktop \
  share/man/man1/dialclock.1.gz share/man/man1/dialclock-render.1.gz share/man/man1/dialclock-dial.1.gz; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
for size in 48 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/dialclock.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  expected=$(printf '%08x%08x' "$size" "$size")
  [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$expected" ] || fail "the ${size}x${size} icon has another size"
done
for page in "$root"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -ww -z -t -man 2>&1) || fail "$(basename "$page"): groff failed"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# No environment of its own: a scratch home, a plain search path.
mkdir -p "$work/home" "$work/elsewhere"
cd "$work/elsewhere"
# A sanitizer build's settings are passed on.
sanitizers=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizers+=("$name=${!name}")
done
bare() { env -i HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 PULSE_SERVER=unix:/dev/null/no-sound-server ALSA_CONFIG_PATH=/dev/null "${sanitizers[@]}" "$@"; }

for program in dialclock dialclock-render dialclock-dial; do
  out=$(bare "$root/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version: $out"
done

# The render tool finds the installed dial and draws what the build draws.
moment="2026-12-22 10:10:00"
bare "$root/bin/dialclock-render" --at "$moment" --out installed.bin >/dev/null ||
  fail "the installed dialclock-render failed"
"$build/tools/dialclock-render" --at "$moment" --dial "$build/src/programs/ZORLEK.4BL" --out built.bin >/dev/null
cmp -s installed.bin built.bin || fail "the installed render differs from the build's"
bare "$root/bin/dialclock-dial" check "$root/share/dialclock/ZORLEK.4BL" >/dev/null ||
  fail "the installed dial does not suit the face"
# The user's data folder comes before the installation's.
mkdir -p "$work/home/.local/share/dialclock"
printf 'not a picture' >"$work/home/.local/share/dialclock/ZORLEK.4BL"
set +e
bare "$root/bin/dialclock-render" --at "$moment" --out home.bin >/dev/null 2>&1
status=$?
set -e
[ "$status" = 54 ] || fail "a dial in ~/.local/share/dialclock was not taken first (status $status)"
rm -r "$work/home/.local"
# With the dial nowhere, one more line names the places, the installation's
# among them.
if [ ! -e /usr/local/share/dialclock/ZORLEK.4BL ] && [ ! -e /usr/share/dialclock/ZORLEK.4BL ]; then
  mv "$root/share/dialclock/ZORLEK.4BL" "$work/dial.aside"
  set +e
  bare "$root/bin/dialclock-render" --at "$moment" --out none.bin >/dev/null 2>"$work/none.err"
  status=$?
  set -e
  mv "$work/dial.aside" "$root/share/dialclock/ZORLEK.4BL"
  [ "$status" = 53 ] || fail "without any dial: status $status"
  grep -qF "is in none of: the current directory, $work/home/.local/share/dialclock, " "$work/none.err" &&
    grep -qF ", $root/share/dialclock" "$work/none.err" || fail "the places are not named: $(cat "$work/none.err")"
fi

# The window helper is found: without a desktop, the window program itself
# says why it has no window.
set +e
err=$(bare "$root/bin/dialclock" --window 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 1 ] || fail "--window without a desktop: status $status"
grep -q "^dialclock: cannot open a window: " <<<"$err" && ! grep -q "not installed" <<<"$err" ||
  fail "the window helper is not found: $err"

# The terminal clock in a tmux pane of its own.
#   launch [ENV...] -- [ARGUMENT...]: its standard error in $work/err, its
#   status in $work/status, everything shown in $work/out.raw.
launch() {
  local environment=()
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  end_tmux
  rm -f "$work/status" "$work/out.raw" "$work/err" "$work/go"
  {
    echo "while [ ! -f '$work/go' ]; do sleep 0.05; done"
    echo "cd '$work/elsewhere'"
    printf 'env -i HOME=%q PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color COLORTERM=truecolor PULSE_SERVER=unix:/dev/null/no-sound-server ALSA_CONFIG_PATH=/dev/null' "$work/home"
    printf ' %q' "${sanitizers[@]}" "${environment[@]}" "$root/bin/dialclock" "$@"
    echo " 2>'$work/err'"
    echo "echo \$? >'$work/status.tmp'; mv '$work/status.tmp' '$work/status'"
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  tmux_ new-session -d -s clock -x 80 -y 24 "bash $work/pane.sh"
  tmux_ pipe-pane -t clock "cat >>'$work/out.raw'"
  touch "$work/go"
}
screen() { tmux_ capture-pane -p -t clock; }
started() {
  within 'screen | grep -q "[0-9], [0-9]\{4\}" && screen | grep -q "[▀▄▌▐▖▗▘▝▚▞▙▛▜▟█]"' ||
    fail "the clock did not draw its face"
}
ended_with() {
  within '[ -f "$work/status" ]' || fail "the clock did not end"
  [ "$(cat "$work/status")" = "$1" ] || fail "exit status $(cat "$work/status"), expected $1: $(cat "$work/err")"
}
bells() { tr -cd '\a' <"$work/out.raw" | wc -c; }

check="$mode: terminal"
launch -- --terminal
started
tmux_ send-keys -t clock x
ended_with 0

check="$mode: --dial"
launch -- --terminal --dial nosuch.4bl
ended_with 53
grep -q '^File not found at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$' "$work/err" || fail "no report: $(cat "$work/err")"
grep -qx 'dialclock: nosuch.4bl: No such file or directory' "$work/err" || fail "the file is not named: $(cat "$work/err")"

# A time zone of the clock's own whose quarter hour is now: the start sounds
# the tone. Without a sound server it is the terminal's bell, and with
# --quiet neither.
check="$mode: --quiet"
zone=$(zone_at 3600 $((15 * 60 + 3)))
launch "TZ=$zone" -- --terminal
started
within '[ "$(bells)" -ge 1 ]' || fail "no bell at the quarter hour without a sound server (TZ=$zone)"
tmux_ send-keys -t clock x
ended_with 0
launch "TZ=$zone" -- --terminal --quiet
started
sleep 1
[ "$(bells)" = 0 ] || fail "--quiet rang the bell"
tmux_ send-keys -t clock x
ended_with 0

echo "PASS ($mode)"
