#!/usr/bin/env bash
# The manual pages and the desktop entry.
#   docs_e2e.sh man PAGE PROGRAM 'HELP ARGUMENTS'...
#     the page formats without a warning, and names every option that the
#     program's help texts (one for each set of arguments) show
#   docs_e2e.sh desktop FILE
#     desktop-file-validate finds nothing to say
# Exits 77 (skipped) when the checking tool is missing.
set -euo pipefail
what=$1
shift
fail() {
  echo "FAIL ($what): $*" >&2
  exit 1
}

case $what in
  man)
    page=$1
    program=$2
    shift 2
    command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }
    warnings=$(groff -ww -z -t -man "$page" 2>&1) || fail "groff failed: $warnings"
    [ -z "$warnings" ] || fail "$warnings"
    if command -v man >/dev/null; then
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed: $warnings"
      [ -z "$warnings" ] || fail "$warnings"
    fi
    # The page as read, on lines long enough that no option is broken.
    text=$(groff -t -man -Tascii -P-cbu -rLL=250n -rHY=0 "$page")
    options=()
    for arguments in "$@"; do
      # shellcheck disable=SC2086
      help=$("$program" $arguments) || fail "$(basename "$program") $arguments failed"
      mapfile -t -O "${#options[@]}" options < <(grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*')
    done
    [ "${#options[@]}" -gt 0 ] || fail "no options found in the help"
    for option in $(printf '%s\n' "${options[@]}" | sort -u); do
      grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || fail "$(basename "$page") does not name $option"
    done
    echo "PASS ($what $(basename "$page"): ${#options[@]} options)"
    ;;
  desktop)
    command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate is not installed"; exit 77; }
    out=$(desktop-file-validate "$1" 2>&1) || fail "$out"
    [ -z "$out" ] || fail "$out"
    echo "PASS ($what)"
    ;;
  *) fail "unknown check" ;;
esac
