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
  libssl-dev libzstd-dev libzip-dev
  libcurl4-openssl-dev
  libarchive-tools zip unzip
  python3-onnx
  libavformat-dev libavcodec-dev libavutil-dev
  ffmpeg sox
  qpdf poppler-utils aubio-tools
  hydrogen-drumkits freepats timidity
  clang-19 libclang-rt-19-dev
  libasound2-dev libdbus-1-dev dbus-daemon libsoundtouch-dev
  libimgui-dev libstb-dev libsdl2-dev libfreetype-dev libgl-dev libx11-dev libxxhash-dev fonts-inter fonts-dejavu-core
  libbrotli-dev python3-fonttools python3-brotli fonts-noto-cjk libutf8proc-dev
  xvfb xauth libgl1-mesa-dri imagemagick xdotool openbox x11-utils zenity
  libpng-dev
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
# checked against a pinned digest, then only the needed file is extracted and
# checked against its own digest. A destination already holding the right
# bytes is left alone.
fetch_npm_file() { # package@version, sha256 of the tarball, member path, destination, sha256 of the member
  local spec="$1" digest="$2" member="$3" dest="$4" member_digest="${5:-}"
  if [ -f "$dest" ]; then
    if [ -z "$member_digest" ] || echo "$member_digest  $dest" | sha256sum -c --quiet - >/dev/null 2>&1; then
      return 0
    fi
    echo "install-deps: $dest does not match its pinned digest; fetching again"
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps: npm is needed to fetch $spec" >&2
    return 1
  fi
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
  if [ -n "$member_digest" ]; then
    echo "$member_digest  $tmp/$member" | sha256sum -c --quiet -
  fi
  chmod 0644 "$tmp/$member"
  mv "$tmp/$member" "$dest.part" && mv "$dest.part" "$dest"
  rm -rf "$tmp"
}

# ONNX Runtime: loaded at run time by onnx-core, copied beside the program by the build.
ort_dir="$deps/onnxruntime/linux-x64"
fetch_npm_file onnxruntime-node@1.26.0 \
  874e97b8840c16db3a3997a4cc75976ee46fb4828bc95dda909d8d4e134bed02 \
  package/bin/napi-v6/linux/x64/libonnxruntime.so.1 \
  "$ort_dir/libonnxruntime.so.1.26.0" \
  57625571931dd813257ed422fe73ba2c25aadcc5640d9c6743e71540135c227e
ln -sfn libonnxruntime.so.1.26.0 "$ort_dir/libonnxruntime.so"

# Fonts embedded in the program: the Inter variable font (instanced at build
# time) and the Bravura music font.
fetch_npm_file inter-ui@4.1.1 \
  e392e4d71f18a7c1f23dfecd833d68fa05eeab41862686584e80fd2b5d87e9c0 \
  package/variable/InterVariable.woff2 \
  "$deps/fonts/InterVariable.woff2" \
  693b77d4f32ee9b8bfc995589b5fad5e99adf2832738661f5402f9978429a8e3
fetch_npm_file @vexflow-fonts/bravura@1.0.2 \
  0198aadbcdb5cf78e98bb1bbcefccfe886dd77d764b98948269a81391928759f \
  package/bravura.otf \
  "$deps/fonts/Bravura.otf" \
  dca2d90c88437a701b1c2e71fa54e76f9fa41d7deee935d74dc871ea66ecfdd2

mkdir -p "$deps"
echo "install-deps: ok"
