#!/usr/bin/env bash
# Exact console texts and exit codes of the command line.
set -u
bin="$1"
fail=0

check() { # name, expected exit, expected stdout, expected stderr, args...
  local name="$1" want_rc="$2" want_out="$3" want_err="$4"
  shift 4
  local out err rc
  out="$(mktemp)"; err="$(mktemp)"
  "$bin" "$@" >"$out" 2>"$err"; rc=$?
  if [ "$rc" != "$want_rc" ]; then echo "FAIL $name: exit $rc, want $want_rc"; fail=1; fi
  if ! cmp -s "$out" <(printf '%b' "$want_out"); then echo "FAIL $name: stdout:"; cat -A "$out"; fail=1; fi
  if [ "$want_err" != "*" ] && ! cmp -s "$err" <(printf '%b' "$want_err"); then echo "FAIL $name: stderr:"; cat -A "$err"; fail=1; fi
  rm -f "$out" "$err"
}

check help 0 'Tamborix\n\nUsage: tamborix [FILE | --acceptance-smoke --output-dir <directory> | --version | --help]\n' '' --help
check version 0 'tamborix 0.1.13\n' '' --version
# Followed by anything, the options are ordinary arguments: no console text on stdout.
check help-extra 1 '' '*' --help extra
check version-extra 1 '' '*' --version --help
exit $fail
