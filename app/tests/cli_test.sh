#!/usr/bin/env bash
# Exact console texts and exit codes of the command line.
set -u
bin="$1"
fail=0
err_file="$(mktemp)"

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

# Everything else opens the window. With no display and only SDL's X11 driver
# allowed, a window run ends at once with the start-up error, which tells it
# apart from the console's answers.
window_run() { # name, args...
  local name="$1"
  shift
  local out err rc
  out="$(mktemp)"; err="$(mktemp)"
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin" "$@" >"$out" 2>"$err"; rc=$?
  if [ "$rc" != 1 ]; then echo "FAIL $name: exit $rc, want 1"; fail=1; fi
  if [ -s "$out" ]; then echo "FAIL $name: stdout:"; cat -A "$out"; fail=1; fi
  if ! grep -q '^Tamborix could not start: .' "$err"; then echo "FAIL $name: stderr:"; cat -A "$err"; fail=1; fi
  rm -f "$out" "$err"
}
files="$(mktemp -d)"
: >"$files/song.mp3"
mkdir "$files/folder"
window_run nothing
# Followed by anything, the options are ordinary arguments, which begin with "-".
window_run help-extra --help extra
window_run version-extra --version --help
window_run dash-x -x
window_run empty ''
window_run folder "$files/folder"
window_run missing "$files/missing.mp3"
window_run two-files "$files/song.mp3" "$files/song.mp3"
rm -rf "$files"
# Without a display SDL would pick a driver that shows nothing: the program
# must say so rather than run on unseen.
out="$(mktemp)"; err="$(mktemp)"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$bin" >"$out" 2>"$err"; rc=$?
if [ "$rc" != 1 ] || ! grep -q '^Tamborix could not start: .*no display' "$err"; then
  echo "FAIL no-display: exit $rc:"; cat -A "$err"; fail=1
fi
rm -f "$out" "$err"
usage='Usage: tamborix --acceptance-smoke --output-dir <existing-directory>\n'
check smoke-alone 2 '' "$usage" --acceptance-smoke
check smoke-no-dir 2 '' "$usage" --acceptance-smoke --output-dir
check smoke-wrong-flag 2 '' "$usage" --acceptance-smoke --out /tmp
work="$(mktemp -d)"
check smoke-extra 2 '' "$usage" --acceptance-smoke --output-dir "$work" extra
check smoke-missing 1 '' "Tamborix acceptance smoke failed: Output directory does not exist: $work/none\n" \
  --acceptance-smoke --output-dir "$work/none"

report='{\n  "events": 117,\n  "measures": 8,\n  "midi": "groove.mid",\n  "pdf": "groove.pdf",\n  "product": "tamborix",\n  "schema": "tamborix.acceptance-smoke.v1",\n  "version": "0.1.13"\n}'
check smoke 0 "$report\n" '' --acceptance-smoke --output-dir "$work"
if ! cmp -s "$work/report.json" <(printf '%b' "$report"); then echo "FAIL report.json differs"; fail=1; fi
cp "$work/groove.pdf" "$work/first.pdf"; cp "$work/groove.mid" "$work/first.mid"
check smoke-again 0 "$report\n" '' --acceptance-smoke --output-dir "$work"
cmp -s "$work/groove.pdf" "$work/first.pdf" || { echo "FAIL second PDF differs"; fail=1; }
cmp -s "$work/groove.mid" "$work/first.mid" || { echo "FAIL second MIDI differs"; fail=1; }
if ls -a "$work" | grep -q '^\.tamborix-project-'; then echo "FAIL temporary file left"; fail=1; fi
rm -rf "$work"

blocked="$(mktemp -d)"; mkdir "$blocked/groove.pdf"
check smoke-folder-in-the-way 1 '' 'Tamborix acceptance smoke failed: output must name a regular file\n' \
  --acceptance-smoke --output-dir "$blocked"
[ -e "$blocked/groove.mid" ] && { echo "FAIL MIDI written after the PDF failed"; fail=1; }
rm -rf "$blocked"

# Output that cannot be written is a failure with a reason, never exit 0.
for args in "--version" "--help"; do
  "$bin" $args >/dev/full 2>"$err_file"; rc=$?
  [ "$rc" = 1 ] || { echo "FAIL $args to /dev/full: exit $rc"; fail=1; }
  grep -q '^Tamborix could not write its output: ' "$err_file" || { echo "FAIL $args to /dev/full: stderr"; cat "$err_file"; fail=1; }
  "$bin" $args >&- 2>"$err_file"; rc=$?
  [ "$rc" = 1 ] || { echo "FAIL $args with stdout closed: exit $rc"; fail=1; }
done
full="$(mktemp -d)"
"$bin" --acceptance-smoke --output-dir "$full" >/dev/full 2>"$err_file"; rc=$?
[ "$rc" = 1 ] || { echo "FAIL smoke to /dev/full: exit $rc"; fail=1; }
rm -rf "$full" "$err_file"
exit $fail
