#!/usr/bin/env bash
# What scripts/setup installs for a preset is enough for what the preset's
# script then runs: for "package", every tool that cpack's Debian generator
# calls comes from a package that scripts/setup names, from one that those
# depend on, or from an essential one (as on a minimal Debian, where nothing
# else is there). Reads the machine's package database only; installs
# nothing.
#   setup_e2e.sh package SOURCE_DIR
# Exits 77 (skipped) where there is no dpkg or apt, apt has no lists of the
# packages, or a tool to look up is not installed here.
set -euo pipefail
check=$1
source_dir=$2

for tool in dpkg dpkg-query apt-cache; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() {
  echo "FAIL ($check): $*" >&2
  exit 1
}

case $check in
  package)
    # cpack itself; file and dpkg-shlibdeps for the dependencies; readelf
    # and objcopy for the programs; dpkg for the architecture.
    tools=(cpack file dpkg-shlibdeps readelf objcopy dpkg)
    ;;
  *) fail "unknown check" ;;
esac

mapfile -t named < <("$source_dir/scripts/setup" --packages "$check")
[ ${#named[@]} -gt 0 ] || fail "scripts/setup --packages $check names nothing"
# The named packages and everything they depend on, without recommendations.
mapfile -t wanted < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${named[@]}" 2>/dev/null | grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u)
if [ ${#wanted[@]} -lt ${#named[@]} ]; then
  echo "SKIP: apt knows too few of ${named[*]} here (no package lists: apt-get update)"
  exit 77
fi
declare -A installed_by_setup=()
for package in "${wanted[@]}"; do installed_by_setup[$package]=1; done

# The package a command comes from (with /usr merged, a command may be
# registered under /bin or /usr/bin).
owner() {
  local path=$1 found
  for candidate in "$path" "${path#/usr}" "/usr$path"; do
    if found=$(dpkg -S "$candidate" 2>/dev/null); then
      printf '%s\n' "${found%%:*}"
      return 0
    fi
  done
  return 1
}

for tool in "${tools[@]}"; do
  path=$(command -v "$tool") || { echo "SKIP: $tool is not installed"; exit 77; }
  package=$(owner "$path") || fail "no package owns $path"
  if [ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" = yes ]; then
    continue
  fi
  [ -n "${installed_by_setup[$package]:-}" ] ||
    fail "$tool comes from $package, which scripts/setup $check does not install (it names: ${named[*]})"
done
echo "PASS ($check): scripts/setup $check installs what ${tools[*]} need"
