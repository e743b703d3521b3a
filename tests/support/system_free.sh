#!/usr/bin/env bash
# Checks that static libraries take nothing from the operating system: every
# symbol their objects leave undefined (nm -u) is defined in one of them or
# in the libraries they build on, or is one of the C++ runtime's or the C
# library's that only compute (memory, strings, numbers), as allowed below.
# No call that opens, reads, writes, waits, asks the time or the
# environment, or spawns gets past it.
#   system_free.sh NM "LIBRARY..." "DEPENDENCY..."
set -euo pipefail
nm=$1
checked=$2
dependencies=$3

symbols() {  # the symbols nm lists with the options, demangled, a line each
  local options=$1 lib
  shift
  for lib in "$@"; do
    # shellcheck disable=SC2086
    "$nm" -C $options "$lib" || { echo "system_free: nm cannot read $lib" >&2; exit 2; }
  done
}
# shellcheck disable=SC2086
defined=$(symbols --defined-only $checked $dependencies | sed -nE 's/^[0-9a-fA-F]+ [A-Za-z] (.*)$/\1/p' | sort -u)
# shellcheck disable=SC2086
undefined=$(symbols -u $checked | sed -nE 's/^ *[Uvw] (.*)$/\1/p' | sort -u)

allowed=(
  # The C++ runtime: exceptions, unwinding, statics, allocation.
  '^_Unwind_Resume$'
  '^__cxa_(atexit|thread_atexit|allocate_exception|free_exception|throw|rethrow|begin_catch|end_catch|guard_acquire|guard_release|guard_abort|pure_virtual)$'
  '^__gxx_personality_v0$'
  '^(__dso_handle|_GLOBAL_OFFSET_TABLE_|__stack_chk_fail)$'
  '^operator (new|delete)(\[\])?\('
  '^std::nothrow$'
  '^std::__throw_[a-z_]+\('
  '^std::__glibcxx_assert_fail\('
  '^std::__detail::_Prime_rehash_policy::'
  '^std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::'
  '^std::allocator<char>::'
  '^std::(exception|bad_alloc|bad_array_new_length|logic_error|length_error|out_of_range|runtime_error)::'
  '^(typeinfo|vtable) for (std::|__cxxabiv1::)'
  # The C library's memory, string and number functions.
  '^(memchr|memcmp|memcpy|memmove|memset|strlen|strchr|strcmp|strncmp)$'
  '^(snprintf|strtof|strtod|strtol|strtoul)$'
  '^(lround|round|nearbyint|floor|ceil|trunc|frexp|ldexp|sqrt|fmod)f?$'
  # The sanitizers' instrumentation.
  '^__(asan|ubsan|lsan|sanitizer|sancov)_'
)
pattern=$(IFS='|'; echo "${allowed[*]}")

outside=$(comm -23 <(printf '%s\n' "$undefined") <(printf '%s\n' "$defined") | grep -Ev "$pattern" | grep -v '^$' || true)
if [ -n "$outside" ]; then
  echo "system_free: symbols from outside the allowed set in $checked:"
  printf '%s\n' "$outside" | sed 's/^/  /'
  exit 1
fi
echo "system_free: $(printf '%s\n' "$undefined" | grep -c .) undefined symbols, none from the operating system"
