#!/usr/bin/env bash
# Installs every system package the project needs on a fresh Debian 12 (run as root,
# or with sudo). Packages already present are left alone, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache
  qt6-base-dev qt6-svg-dev qt6-tools-dev libqt6svg6
  libsecret-1-dev libnm-dev nlohmann-json3-dev libicu-dev libcpp-httplib-dev libssl-dev
  libunwind-dev
  # the launch benchmark watches windows on the display server (DAMAGE)
  libxcb-damage0-dev
  # the screens' texts: colour emoji (the pricing sheet)
  fonts-noto-color-emoji
  # links and folders open in the desktop's own programs
  xdg-utils
  # test environment: private buses, keyring, NetworkManager served by dbusmock
  dbus dbus-x11 gnome-keyring python3-dbusmock xvfb xdotool librsvg2-bin
  # the screens under GTK's dark theme through Qt's gtk3 platform theme
  qt6-gtk-platformtheme
  # a stand-in keyring prompter for the tests (python3-gi with Gcr)
  python3-gi gir1.2-gcr-3
  # the real tunnel test: NetworkManager with strongSwan, a strongSwan responder, namespaces
  network-manager network-manager-strongswan
  strongswan-swanctl charon-systemd libcharon-extra-plugins libcharon-extauth-plugins
  libstrongswan-extra-plugins libstrongswan-standard-plugins strongswan-pki
  iproute2 iputils-ping util-linux procps
  # the installation and package checks: the desktop entry and the AppStream metainfo
  # validated, the Debian packages made (dpkg-shlibdeps, file) and read (binutils)
  desktop-file-utils appstream dpkg-dev file binutils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node and npm make the assets; Debian's packages serve where the machine has none of its own.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The packages may enable services for a booted system; this machine runs none of them.
fi
echo "setup: system packages present"

# The npm packages the assets are made from (flags, symbols, the world's land), pinned in
# assets/package-lock.json; installed once per lockfile, offline afterwards.
bash "$(dirname "$0")/../assets/tools/npm-install.sh"
echo "setup: asset packages present"
