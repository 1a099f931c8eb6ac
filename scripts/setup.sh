#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, but only
# those that are missing, so a second run costs nothing.
set -euo pipefail

packages=(
  qt6-base-dev qt6-pdf-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libsecret-1-dev gnome-keyring dbus libglib2.0-dev desktop-file-utils
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libexif-dev libpng-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav ffmpeg
  python3-pyftpdlib python3-openssl openssl vsftpd libcurl4-openssl-dev zlib1g-dev libarchive-dev libicu-dev lftp
  libarchive-tools unar lhasa jlha-utils zip unzip tar pandoc catdoc
  xvfb xauth xdotool fonts-dejavu-core fonts-ipafont-gothic pulseaudio pulseaudio-utils
  bindfs fusefat dosfstools strace rsync
  cmake ninja-build g++ pkg-config googletest libgtest-dev ccache clang libclang-rt-dev
  python3-fusepy sshfs openssh-server gstreamer1.0-plugins-bad libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libwebp-dev
  gstreamer1.0-plugins-ugly
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
