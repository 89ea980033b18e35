#!/usr/bin/env bash
# Makes the big catalogue of the benchmarks once, into <build dir>/catalogue/base_big.dbf, with
# the generator's python3-dbf, and checks it against the counts and checksum it must have.
#   scripts/make_big_catalogue.sh [build dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir="${1:-build}/catalogue"
table="$out_dir/base_big.dbf"
stats=bench/data/base_big.stats.json
mkdir -p "$out_dir"
if [[ ! -f "$table" ]]; then
  rm -rf "$out_dir/making"
  mkdir -p "$out_dir/making"
  /usr/bin/python3 scripts/gen_catalogue.py big "$out_dir/making/base_big.dbf"
  mv "$out_dir/making/base_big.dbf" "$table"
  rm -rf "$out_dir/making"
fi
want_size=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["file_size"])' "$stats")
want_sum=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["sha256_after_header"])' "$stats")
header=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["header_length"])' "$stats")
size=$(stat -c %s "$table")
sum=$(tail -c +$((header + 1)) "$table" | sha256sum | cut -d' ' -f1)
if [[ "$size" != "$want_size" || "$sum" != "$want_sum" ]]; then
  echo "$table does not match $stats (size $size, sha256 $sum)" >&2
  exit 1
fi
echo "$table: $size bytes, checksum as expected"
