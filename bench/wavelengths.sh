#!/usr/bin/env bash
# A spectral run against the same run without spectra: the white LED of
# examples/white-led.toml (a die and a phosphor, two components) written as Zemax binary in
# its spectral form, and the same two components with no spectrum as plain Zemax binary.
# Runs alternate, each after a sync, on one file system; the medians are printed.
#   bench/wavelengths.sh [BUILD_DIR] [RAYS]       REPEAT=n (default 5)
set -euo pipefail
build=${1:-build}
rays=${2:-20000000}
repeat=${REPEAT:-5}
gen="$build/cli/lumiva-gen"
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumiva-wavelengths.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.sh"

cp "$here/examples/white-led.toml" "$here"/examples/*.csv "$work/"
# The same components without their spectra: every [component.spectrum] table dropped.
awk '/^\[component.spectrum\]/ { skip = 1; next } /^\[/ { skip = 0 } !skip' \
    "$work/white-led.toml" > "$work/plain.toml"

common=(-n "$rays" --seed 1 --format zemax-binary --power 1 -q)
: > "$work/spectral"; : > "$work/plain"
for ((i = 0; i < repeat; ++i)); do
    seconds "$gen" --source "$work/white-led.toml" "${common[@]}" -o "$work/rays.sdf" >> "$work/spectral"
    seconds "$gen" --source "$work/plain.toml" "${common[@]}" -o "$work/rays.dat" >> "$work/plain"
done
rate() { awk -v n="$rays" -v s="$1" 'BEGIN { printf "%.1f M rays/s", n / s / 1e6 }'; }
sp=$(median < "$work/spectral"); pl=$(median < "$work/plain")
echo "$rays rays of a two-component white LED, medians of $repeat interleaved runs:"
printf '  %-44s %8.3f s  %s\n' "without spectra (Zemax binary)" "$pl" "$(rate "$pl")"
printf '  %-44s %8.3f s  %s  (%.2f x the rate without; goal at least 0.8)\n' \
    "with spectra (Zemax binary, spectral form)" "$sp" "$(rate "$sp")" \
    "$(awk -v a="$sp" -v b="$pl" 'BEGIN { print b / a }')"
