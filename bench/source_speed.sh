#!/usr/bin/env bash
# Speed by source and format: lumiva-gen writing RAYS rays to a file, one factor at a time
# from a base run (Zemax text, ellipse limits, apertures 0.5 × 0.8, no smoothing,
# weighted), each row against the Lambertian run of the same settings. Prints a Markdown
# table and how much the paired ratios vary.
#   bench/source_speed.sh [BUILD_DIR] [RAYS]      REPEAT=n (default 3)
# ONLY=PATTERN keeps the groups of settings whose name matches it (grep -E), e.g.
# ONLY='base|binary'.
#
# A single timing on a shared machine can be off by 30 %, so every row runs paired with
# its Lambertian twin, row and twin in turns (the order alternating), REPEAT times; the
# ratio is the median of the pairs' ratios. Files go to one tmpfs (/dev/shm when there is
# one, else TMPDIR) and are deleted after each run, so no run waits for a disk.
set -euo pipefail
export LC_ALL=C  # the times of `time` and the numbers of awk with a decimal point
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build} rays=${2:-20000000} repeat=${REPEAT:-3}
gen="$build/cli/lumiva-gen"
[ -x "$gen" ] || { echo "source_speed.sh: no $gen; build it first" >&2; exit 1; }
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/lumiva-source-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The angular types. User Defined takes the sample profiles, photometric the sample
# photometric file, both from examples/.
declare -A type_flags=(
    [Lambertian]="--type lambertian"
    [Uniform]="--type uniform"
    [Gaussian]="--type gaussian --gx 20 --gy 30"
    [User]="--type user --angular-y $here/examples/lambertian.ang --angular-x $here/examples/narrow.ang"
    [User-elliptical]="--type user --symmetry elliptical --angular-y $here/examples/lambertian.ang --angular-x $here/examples/narrow.ang"
    [Photometric]="--type user --angular-ies $here/examples/led.ies"
)

# One factor at a time from the base: name | limits | nax | nay | format | other flags |
# types besides Lambertian | whether to time a dd copy of each file.
variants=(
    "base (Zemax text)|ellipse|0.5|0.8|zemax||Uniform Gaussian User User-elliptical Photometric|dd"
    "rectangle limits|rectangle|0.5|0.8|zemax||Uniform Gaussian User|"
    "equal wide 0.9 × 0.9|ellipse|0.9|0.9|zemax||Gaussian User|"
    "equal narrow 0.3 × 0.3|ellipse|0.3|0.3|zemax||Gaussian User|"
    "unequal narrow 0.9 × 0.3|ellipse|0.9|0.3|zemax||Gaussian User|"
    "narrow rectangle 0.9 × 0.3|rectangle|0.9|0.3|zemax||Uniform Gaussian User|"
    "angular smoothing|ellipse|0.5|0.8|zemax|--smooth angular|Gaussian User|"
    "equal flux|ellipse|0.5|0.8|zemax|--equal-flux|Gaussian User Photometric|"
    "TracePro|ellipse|0.5|0.8|tracepro||Gaussian User|"
    "Zemax binary|ellipse|0.5|0.8|zemax-binary||Uniform Gaussian User Photometric|dd"
    "Zemax binary, spectral (LED-B1)|ellipse|0.5|0.8|zemax-binary|--spectrum LED-B1|Gaussian User|"
    "TM-25|ellipse|0.5|0.8|tm25||Gaussian User|"
)

times_of() { # command... -> "wall user sys" of one run, its output thrown away
    local TIMEFORMAT='%R %U %S'
    { time "$@" > /dev/null 2>&1; } 2>&1
}

run_gen() { # LABEL FLAGS... -> one timing line "LABEL wall user sys [dd-wall]" appended to $work/times
    local label=$1 t d=""
    shift
    rm -f "$work/rays"
    t=$(times_of "$gen" -o "$work/rays" "$@") || { echo "source_speed.sh: $label failed: $gen $*" >&2; exit 1; }
    [ -s "$work/rays" ] || { echo "source_speed.sh: $label wrote nothing" >&2; exit 1; }
    if [ "$copy" = dd ]; then
        rm -f "$work/copy"
        d=$(times_of dd if="$work/rays" of="$work/copy" bs=4M)
        d=${d%% *}
        rm -f "$work/copy"
    fi
    rm -f "$work/rays"
    echo "$label $t $d" >> "$work/times"
}

# The share of direction attempts that a pseudo-random or Sobol direction passes:
# directions are uniform over solid angle in the cone θ ≤ θmax (the larger aperture angle
# with ellipse limits, the corner's with rectangle limits) and kept inside the limits, so
# the expected attempts a ray are the cone's solid angle over the limits'.
attempts() { # LIMITS NAX NAY -> expected attempts a direction
    awk -v limits="$1" -v nx="$2" -v ny="$3" 'function asin(s) { return atan2(s, sqrt(1 - s * s)) }
    BEGIN {
        ax = asin(nx); ay = asin(ny); pi = atan2(0, -1); steps = 100000
        tmax = limits == "ellipse" ? (ax > ay ? ax : ay) : sqrt(ax * ax + ay * ay)
        for (i = 0; i < steps; ++i) {
            phi = (i + 0.5) * 2 * pi / steps; s = sin(phi); c = cos(phi)
            if (limits == "ellipse") edge = 1 / sqrt(s * s / (ax * ax) + c * c / (ay * ay))
            else {
                edge = tmax
                if (s != 0 && ax / (s < 0 ? -s : s) < edge) edge = ax / (s < 0 ? -s : s)
                if (c != 0 && ay / (c < 0 ? -c : c) < edge) edge = ay / (c < 0 ? -c : c)
            }
            if (edge > tmax) edge = tmax
            inside += 1 - cos(edge)
        }
        printf "%.3f", steps * (1 - cos(tmax)) / inside
    }'
}

# The median, min and max of the numbers on stdin.
stats() { sort -g | awk '{ v[NR] = $1 } END { if (!NR) exit; m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

echo "lumiva-gen, $rays rays a run, files on $(df --output=fstype "$work" | tail -n 1) ($shm), $repeat pairs a row, $(nproc) processors" >&2
rows="$work/rows"
: > "$rows"
for variant in "${variants[@]}"; do
    IFS='|' read -r name limits nax nay format extra types copy <<< "$variant"
    [ -z "${ONLY:-}" ] || grep -Eq -- "$ONLY" <<< "$name" || continue
    # shellcheck disable=SC2206  # the flags are words
    common=(-n "$rays" --seed 7 -q --x-size 1 --y-size 1 --na-limits "$limits" --nax "$nax" --nay "$nay" --format "$format" $extra)
    : > "$work/times"
    echo "  $name" >&2
    for type in $types; do
        # shellcheck disable=SC2206
        row=(${type_flags[$type]}) twin=(${type_flags[Lambertian]})
        for ((i = 0; i < repeat; ++i)); do
            if ((i % 2 == 0)); then
                run_gen "$type" "${row[@]}" "${common[@]}"
                run_gen "Lambertian" "${twin[@]}" "${common[@]}"
            else
                run_gen "Lambertian" "${twin[@]}" "${common[@]}"
                run_gen "$type" "${row[@]}" "${common[@]}"
            fi
            # The pair's ratio of rates: the twin's time over the row's.
            tail -n 2 "$work/times" | awk -v t="$type" '$1 == t { r = $2 } $1 == "Lambertian" { l = $2 } END { print l / r }' \
                >> "$work/ratio-$type"
        done
    done
    # The equal-flux table is made before the first ray: its set-up is the time of a run of
    # 1000 rays over that of the same run weighted, in turns.
    if [[ " $extra " == *" --equal-flux "* ]]; then
        for type in Lambertian $types; do
            # shellcheck disable=SC2206
            few=(${type_flags[$type]} --seed 7 -q --x-size 1 --y-size 1 --na-limits "$limits" --nax "$nax" --nay "$nay" --format "$format" -n 1000)
            for ((i = 0; i < repeat; ++i)); do
                e=$(times_of "$gen" -o "$work/few" --equal-flux "${few[@]}")
                w=$(times_of "$gen" -o "$work/few" "${few[@]}")
                echo "${e%% *} ${w%% *}" | awk '{ print $1 - $2 }' >> "$work/setup-$type"
            done
            rm -f "$work/few"
        done
    fi
    att=1
    [[ " $extra " == *" --equal-flux "* ]] || att=$(attempts "$limits" "$nax" "$nay")
    for type in Lambertian $types; do
        read -r wall _ _ < <(awk -v t="$type" '$1 == t { print $2 }' "$work/times" | stats)
        read -r busy _ _ < <(awk -v t="$type" '$1 == t { print ($3 + $4) / $2 }' "$work/times" | stats)
        ratio="1 | –" copyratio="–" setup="–"
        if [ "$type" != Lambertian ]; then
            read -r m lo hi < <(stats < "$work/ratio-$type")
            ratio="$(printf '%.2f | %.2f–%.2f' "$m" "$lo" "$hi")"
        fi
        if [ "$copy" = dd ]; then
            read -r m lo hi < <(awk -v t="$type" '$1 == t { print $2 / $5 }' "$work/times" | stats)
            copyratio="$(printf '%.2f (%.2f–%.2f)' "$m" "$lo" "$hi")"
        fi
        [ -s "$work/setup-$type" ] && setup="$(stats < "$work/setup-$type" | awk '{ printf "%.3f", $1 }')"
        printf '| %s | %s | %.2f | %s | %.2f | %s | %s | %s |\n' "$name" "$type" \
            "$(awk -v n="$rays" -v t="$wall" 'BEGIN { print n / t / 1e6 }')" "$ratio" "$busy" "$att" "$copyratio" "$setup" >> "$rows"
        tail -n 1 "$rows" >&2  # as it comes, for a run cut short
        rm -f "$work/ratio-$type" "$work/setup-$type"
    done
done

echo
echo "| settings | type | M rays/s | vs Lambertian | spread | CPU/wall | attempts a direction | time / dd time | equal-flux set-up (s) |"
echo "|---|---|---|---|---|---|---|---|---|"
cat "$rows"
# How much the paired ratios vary: the width of each row's min–max over its median.
awk -F'|' '$6 ~ /[0-9]–[0-9]/ { split($6, r, "–"); w = (r[2] - r[1]) / $5; s += w; n++; if (w >= m) { m = w; at = $2 "/" $3; gsub(/  +/, " ", at); sub(/^ /, "", at); sub(/ $/, "", at) } }
    END { if (n) printf "\nSpread of the paired ratios (max - min over the median): mean %.0f %%, widest %.0f %% (%s).\n", 100 * s / n, 100 * m, at }' "$rows"
