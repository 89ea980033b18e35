#!/usr/bin/env bash
# Installs what is missing (as root), builds the program and starts it in its working folder.
#   KORVANT_HOME  the working folder (default ~/korvant); made when missing
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "korvant: no display to show the program on: run it in a desktop session, or set DISPLAY" \
       "(for example DISPLAY=:0 when an X server runs there)" >&2
  exit 3
fi
source scripts/packages.sh
kv_install_packages
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target korvant
folder="$(bash scripts/working_folder.sh)"
echo "korvant: working folder $folder"
cd -- "$folder"
exec "$root/build/client/korvant"
