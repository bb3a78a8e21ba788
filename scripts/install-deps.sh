#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need. Idempotent.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine dependencies
  zlib1g-dev libminizip-dev libarchive-dev liblzma-dev libssl-dev
  liblua5.1-0-dev libcurl4-openssl-dev protobuf-compiler libprotobuf-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev
  libgles-dev libegl-dev libegl1-mesa-dev libgles2-mesa-dev libgl1-mesa-dri
  libsdl2-dev libopenal-dev libogg-dev libvorbis-dev libnotify-dev xdg-utils
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libv4l-dev libbox2d-dev
  libmpg123-dev libwebkit2gtk-4.1-dev xvfb libicu-dev libexpat1-dev
  # fuzz targets (clang with libFuzzer)
  clang libclang-rt-14-dev
  # tests and benchmarks only
  libcpp-httplib-dev openssl libfmt-dev rapidjson-dev nlohmann-json3-dev
  libstb-dev libpixman-1-dev libmp3lame-dev love
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
