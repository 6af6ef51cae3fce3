#!/usr/bin/env bash
# Installs what Tamborix needs to build and test: Debian packages first, then
# the npm assets (unpacked, never with package scripts) into .deps/.
# Idempotent: a second run with everything present does no network work.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libavformat-dev libavcodec-dev libavutil-dev
  ffmpeg sox
  qpdf poppler-utils
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm assets: fetched with `npm pack` (a plain tarball download, no scripts run),
# checked against a pinned digest, then only the needed file is extracted.
fetch_npm_file() { # package@version, sha256 of the tarball, member path, destination
  local spec="$1" digest="$2" member="$3" dest="$4"
  [ -f "$dest" ] && return 0
  local tmp
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent --ignore-scripts "$spec" >/dev/null)
  local tarball
  tarball="$(ls "$tmp"/*.tgz)"
  if [ -n "$digest" ]; then
    echo "$digest  $tarball" | sha256sum -c --quiet -
  fi
  mkdir -p "$(dirname "$dest")"
  tar -xzf "$tarball" -C "$tmp" "$member"
  mv "$tmp/$member" "$dest.part" && mv "$dest.part" "$dest"
  rm -rf "$tmp"
}

if [ "${TAMBORIX_FETCH_NPM:-0}" = "1" ]; then
  fetch_npm_file onnxruntime-node@1.26.0 "" \
    package/bin/napi-v6/linux/x64/libonnxruntime.so.1 \
    "$deps/onnxruntime/linux-x64/libonnxruntime.so.1.26.0"
  ln -sf libonnxruntime.so.1.26.0 "$deps/onnxruntime/linux-x64/libonnxruntime.so"
  fetch_npm_file @vexflow-fonts/bravura "" package/Bravura.otf "$deps/fonts/Bravura.otf"
fi

mkdir -p "$deps"
echo "install-deps: ok"
