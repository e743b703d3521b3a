#!/usr/bin/env bash
# The core of the clock (the machine it emulates, the face, the calendar
# and the clock program) asks nothing of the operating system: every symbol
# its libraries need and do not define themselves is one of the C++
# runtime's, of the arithmetic of the C and maths libraries, or of a
# sanitizer's. No file, terminal, time, environment or process call.
#   core_symbols_check.sh NM LIBRARY...
set -euo pipefail
nm=$1
shift

# What the allowed symbols look like, demangled.
allowed=(
  # The C++ runtime: exceptions, allocation, type information, the
  # standard library's own helpers and error types.
  '_GLOBAL_OFFSET_TABLE_' '__dso_handle' '__stack_chk_fail' '_Unwind_Resume' '__gxx_personality_v0'
  '__cxa_[a-z_]+' 'operator (new|delete)(\[\])?\(.*\)' 'vtable for (__cxxabiv1::[a-z_]+|std::exception)'
  'typeinfo (name )?for std::(exception|runtime_error|logic_error|out_of_range|length_error|invalid_argument|bad_alloc)'
  'std::__throw_[a-z_]+\(.*\)' 'std::nothrow' 'std::exception::.*' 'std::(runtime|logic)_error::.*'
  'std::(out_of_range|length_error|invalid_argument|bad_alloc)::.*' 'std::_Hash_bytes\(.*\)'
  'std::__detail::_Prime_rehash_policy::.*' 'std::_Rb_tree_[a-z_]+\(.*\)'
  'std::__cxx11::basic_string<.*'
  # Memory and numbers in the C library, which need no system call.
  'mem(cpy|move|set|chr|cmp)' 'str(len|cmp|ncmp|chr|tof|tod|tol|toul|toll)' 'ato[fil]' 'snprintf' '__errno_location'
  # The maths library.
  '(frexp|ldexp|nearbyint|l?l?round|floor|ceil|trunc|sqrt|hypot|fabs|fmod|pow|exp|log|sin|cos|tan|atan2?)f?'
  # Sanitizers' hooks, in builds that have them.
  '__(asan|ubsan|lsan|sanitizer|sancov)_.*' '___asan_.*' '__odr_asan.*'
)
pattern="^($(IFS='|'; echo "${allowed[*]}"))\$"

defined=$("$nm" -C --defined-only "$@" 2>/dev/null | sed -nE 's/^[0-9a-fA-F]+ [A-Za-z] (.*)$/\1/p' | sort -u)
needed=$("$nm" -C --undefined-only "$@" 2>/dev/null | sed -nE 's/^ +[Uvw] (.*)$/\1/p' | sort -u)
[ -n "$needed" ] || { echo "FAIL: $nm lists no symbol the libraries need: $*" >&2; exit 1; }
from_outside=$(comm -23 <(printf '%s\n' "$needed") <(printf '%s\n' "$defined"))
outside=$(printf '%s\n' "$from_outside" | grep -vE "$pattern" || true)
if [ -n "$outside" ]; then
  echo "FAIL: the core needs symbols from outside the runtime it may use:" >&2
  while IFS= read -r symbol; do
    # The objects that need it.
    users=$("$nm" -C -A --undefined-only "$@" 2>/dev/null | grep -F " U $symbol" | sed -E 's/: +U .*//' |
      sed -E 's|.*/||' | sort -u | tr '\n' ' ')
    echo "  $symbol (in $users)" >&2
  done <<<"$outside"
  exit 1
fi
echo "PASS: the $# libraries need $(printf '%s\n' "$from_outside" | wc -l) symbols from outside, all of the runtime they may use"
