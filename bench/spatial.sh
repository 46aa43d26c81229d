#!/usr/bin/env bash
# Spatial laws against a uniform emitter: the same Lambertian run of a 1 x 1 mm emitter with
# --spatial gaussian (Gx = Gy = 0.4 mm) and --spatial user (examples/centred.spa as both
# profiles) beside --spatial uniform, weighted and at equal flux, in Zemax binary (where the
# draws weigh most) and Zemax text, and an elliptical emitter at equal flux (its redraws).
# Runs alternate, each after a sync, on one file system; the medians are printed with each
# law's time over the uniform one's (goal: at most 1.3).
#   bench/spatial.sh [BUILD_DIR] [RAYS]       REPEAT=n (default 5)
set -euo pipefail
build=${1:-build}
rays=${2:-5000000}
repeat=${REPEAT:-5}
gen="$build/cli/lumiva-gen"
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumiva-spatial.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.sh"

spa="$here/examples/centred.spa"
declare -A law=(
    [uniform]=""
    [gaussian]="--spatial gaussian --spatial-gx 0.4 --spatial-gy 0.4"
    [user]="--spatial user --spatial-y $spa --spatial-x $spa"
)
cases=(
    "zemax-binary rectangular weighted"
    "zemax-binary rectangular equal-flux"
    "zemax-binary elliptical equal-flux"
    "zemax rectangular weighted"
)
echo "$rays rays of a Lambertian 1 x 1 mm emitter, medians of $repeat interleaved runs:"
for c in "${cases[@]}"; do
    read -r format shape kind <<< "$c"
    extra=()
    [ "$kind" = equal-flux ] && extra=(--equal-flux)
    for name in uniform gaussian user; do : > "$work/$name"; done
    for ((i = 0; i < repeat; ++i)); do
        for name in uniform gaussian user; do
            # shellcheck disable=SC2086
            seconds "$gen" --type lambertian --shape "$shape" --x-size 1 --y-size 1 ${law[$name]} \
                "${extra[@]}" -n "$rays" --seed 1 --format "$format" -q -o "$work/rays" \
                >> "$work/$name"
        done
    done
    base=$(median < "$work/uniform")
    for name in uniform gaussian user; do
        t=$(median < "$work/$name")
        printf '  %-13s %-12s %-11s %-9s %7.3f s  %5.2f x uniform\n' "$format" "$shape" "$kind" \
            "$name" "$t" "$(awk -v a="$t" -v b="$base" 'BEGIN { print a / b }')"
    done
done
