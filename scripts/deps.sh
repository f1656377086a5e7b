#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (as root, or via sudo).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev googletest libbenchmark-dev
      clang libclang-rt-14-dev xvfb xauth x11-utils xdotool xclip imagemagick hyperfine time
      wine64 g++-mingw-w64-x86-64 fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-wine
      acl exfatprogs exfat-fuse fuse3 libfuse3-dev)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
