#!/usr/bin/env bash
# Makes the program's working folder and prints its name: $KORVANT_HOME, or ~/korvant when
# that is unset. The demo catalogue is copied in only when the folder holds no catalogue under
# any spelling of "base.dbf", so the customer's details, orders and own catalogue stay; the
# order form "zayavka.frf" likewise only when the folder has none, so an edited one stays.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${KORVANT_HOME:-$HOME/korvant}"
mkdir -p -- "$folder"
if ! find "$folder" -maxdepth 1 -iname base.dbf -print -quit | grep -q .; then
  cp -- "$root/testdata/base.dbf" "$folder/base.dbf"
  chmod u+w -- "$folder/base.dbf"
fi
if ! find "$folder" -maxdepth 1 -iname zayavka.frf -print -quit | grep -q .; then
  cp -- "$root/client/zayavka.frf" "$folder/zayavka.frf"
  chmod u+w -- "$folder/zayavka.frf"
fi
cd -- "$folder" && pwd
