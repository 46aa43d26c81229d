#!/usr/bin/env bash
# TM-25 against Zemax binary, both 28 bytes a ray, in one run on one file system:
# lumiva-gen writing each (Lambertian, weighted), reading a TM-25 file back with the
# reader alone (ray_reader_bench), and lumiva-convert turning TM-25 into Zemax binary
# against a copy of the same file (dd bs=4M). Commands alternate, each after a sync, and
# the medians are printed.
#   bench/tm25.sh [BUILD_DIR] [RAYS]       REPEAT=n (default 5)
set -euo pipefail
build=${1:-build}
rays=${2:-20000000}
repeat=${REPEAT:-5}
gen="$build/cli/lumiva-gen"
convert="$build/cli/lumiva-convert"
work=$(mktemp -d "${TMPDIR:-/tmp}/lumiva-tm25.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.sh"

common=(--type lambertian -n "$rays" --seed 1 -q)
: > "$work/gen-binary"; : > "$work/gen-tm25"; : > "$work/convert"; : > "$work/copy"
for ((i = 0; i < repeat; ++i)); do
    seconds "$gen" "${common[@]}" --format zemax-binary -o "$work/rays.dat" >> "$work/gen-binary"
    seconds "$gen" "${common[@]}" --format tm25 -o "$work/rays.tm25" >> "$work/gen-tm25"
    rm -f "$work/converted.dat" "$work/copy.tm25"
    seconds "$convert" "$work/rays.tm25" -o "$work/converted.dat" --format zemax-binary -q >> "$work/convert"
    seconds dd if="$work/rays.tm25" of="$work/copy.tm25" bs=4M >> "$work/copy"
done
rate() { awk -v n="$rays" -v s="$1" 'BEGIN { printf "%.1f M rays/s", n / s / 1e6 }'; }
gb=$(median < "$work/gen-binary"); gt=$(median < "$work/gen-tm25")
cv=$(median < "$work/convert"); cp=$(median < "$work/copy")
echo "$rays rays, medians of $repeat interleaved runs:"
printf '  %-40s %8.3f s  %s\n' "lumiva-gen --format zemax-binary" "$gb" "$(rate "$gb")"
printf '  %-40s %8.3f s  %s  (%.2f x the binary run)\n' "lumiva-gen --format tm25" "$gt" "$(rate "$gt")" \
    "$(awk -v a="$gt" -v b="$gb" 'BEGIN { print a / b }')"
printf '  %-40s %8.3f s  %s  (%.2f x the copy)\n' "lumiva-convert TM-25 -> zemax-binary" "$cv" "$(rate "$cv")" \
    "$(awk -v a="$cv" -v b="$cp" 'BEGIN { print a / b }')"
printf '  %-40s %8.3f s\n' "dd bs=4M of the TM-25 file" "$cp"
echo "reading TM-25 with the reader alone (page cache):"
TMPDIR="$work" "$build/bench/ray_reader_bench" --benchmark_filter='Tm25|Binary' 2>/dev/null | grep -E "BM_|peak"
