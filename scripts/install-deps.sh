#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run, test and bench (man-db and groff-base
# for the manual page's check), skipping those present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14
  tmux socat lrzsz time
  minicom picocom
  inetutils-telnetd
  libvterm-dev
  vttest
  vim less mc htop
  hershey-fonts-data
  libssh-dev
  openssh-server
  man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
