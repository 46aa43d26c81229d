#!/usr/bin/env bash
# Where a ray's processor time goes: lumiva-gen under `perf record -e cpu-clock` (a timer,
# so it works without hardware counters) for a few representative runs, each sample
# charged to the stage of the innermost function on its call stack that belongs to one:
#   serial draws  the sequences and the point and direction attempts (sobol*, random_source,
#                 the samplers and the aperture and ellipse tests of emission.cpp)
#   directions    the trigonometry of an accepted direction (completeDirection, the grid
#                 table's lookups, the equal-flux table's inversion)
#   flux          the relative intensity and the wavelength (flux.cpp, relative_intensity,
#                 wavelengths, the profiles)
#   encoding      the records' bytes (raysets/: number_format, text_formats, zemax_binary, tm25)
#   writing       the file and the kernel's write (ray_set_file, the sink, write(2))
#   loop          the ray loop and the hand-over between threads (ray_loop, ordered_pipeline)
#   set-up        process start and the tables made before the first ray
#   other         anything else (libraries called outside these, unresolved stacks)
# libm's and the kernel's frames count for the function of the project that called them.
#   bench/source_stages.sh [BUILD_DIR] [RAYS]      (RAYS default 5000000)
set -euo pipefail
export LC_ALL=C  # the numbers of perf and awk with a decimal point
build=${1:-build}
rays=${2:-5000000}
gen="$build/cli/lumiva-gen"
# Without perf, or where the kernel does not let this user sample, there is nothing to do.
if ! perf record -q -e cpu-clock -o /dev/null -- true > /dev/null 2>&1; then
    echo "source_stages.sh: perf cannot sample here (not installed, or kernel.perf_event_paranoid); skipped"
    exit 0
fi
[ -x "$gen" ] || { echo "source_stages.sh: no $gen; build it first" >&2; exit 1; }
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/lumiva-source-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The project's functions and their source files, for frames the patterns below miss.
nm -C -l --defined-only "$gen" | awk -F'\t' 'NF == 2 {
    n = split($1, w, " "); name = w[3]; for (i = 4; i <= n; ++i) name = name " " w[i]
    sub(/\(.*$/, "", name); file = $2; sub(/:[0-9]+$/, "", file); print name "\t" file }' > "$work/files"

# The base run of source_speed.sh: ellipse limits 0.5 × 0.8, Zemax text.
base=(-n "$rays" --seed 7 -q --x-size 1 --y-size 1)
wide="--na-limits ellipse --nax 0.5 --nay 0.8"
runs=(
    "Lambertian, Zemax text|--type lambertian $wide"
    "Gaussian, Zemax text|--type gaussian --gx 20 --gy 30 $wide"
    "Lambertian, narrow rectangle 0.9 × 0.3, Zemax text|--type lambertian --na-limits rectangle --nax 0.9 --nay 0.3"
    "Lambertian, Zemax binary|--type lambertian $wide --format zemax-binary"
    "Gaussian, Zemax binary|--type gaussian --gx 20 --gy 30 $wide --format zemax-binary"
)

stages="serial-draws directions flux encoding writing loop set-up other"
echo "| run | CPU ns a ray | ${stages// / | } |"
echo "|---|---|$(for _ in $stages; do printf -- '---|'; done)"
for run in "${runs[@]}"; do
    IFS='|' read -r name flags <<< "$run"
    # shellcheck disable=SC2206  # the flags are words
    args=("${base[@]}" $flags)
    perf record -q -e cpu-clock -F 999 --call-graph dwarf,16384 -o "$work/perf.data" -- \
        "$gen" -o "$work/rays" "${args[@]}" > /dev/null 2>&1 ||
        { echo "source_stages.sh: $name failed under perf: $gen ${args[*]}" >&2; exit 1; }
    rm -f "$work/rays"
    perf script -i "$work/perf.data" -F period,ip,sym,dso 2> /dev/null |
    awk -v rays="$rays" -v name="$name" -v stages="$stages" -v files="$work/files" '
        BEGIN {
            while ((getline line < files) > 0) { split(line, part, "\t"); file[part[1]] = part[2] }
            n = split(stages, order, " ")
        }
        function stage(sym, dso) {
            if (sym ~ /GridTrigonometry::GridTrigonometry|EqualFluxDirections::EqualFluxDirections|tabulate|^_dl_|^dl_main|_start$|runLumivaGen|generateRaySet/) return "set-up"
            if (sym ~ /RandomSource|Sobol|[Ii]4_[Ss][Oo][Bb][Oo][Ll]|PointSampler|DirectionSampler|insideAperture|insideEllipse|Candidate|apertureRatio/) return "serial-draws"
            if (sym ~ /completeDirection|GridTrigonometry|setDirectionCosines|EqualFluxDirections/) return "directions"
            if (sym ~ /FluxWeighting|RelativeIntensity|extendedPower|Profile|[Ww]avelength|Spectrum/) return "flux"
            if (sym ~ /RaySetFile|Sink|ksys_write|vfs_write|__libc_write|_write_iter/) return "writing"
            if (sym ~ /[Ff]ormat|Zemax|zemax|Tm25|tm25|decimalOf|[Rr]ecord/) return "encoding"
            if (sym ~ /OrderedPipeline|RayWork|writeRays|RayBlock/) return "loop"
            if (dso ~ /lumiva-gen/ && (sym in file)) {
                f = file[sym]
                if (f ~ /sobol|random_source/) return "serial-draws"
                if (f ~ /emission|equal_flux/) return "directions"
                if (f ~ /flux\.cpp|relative_intensity|wavelengths|distributions\//) return "flux"
                if (f ~ /ray_set_file|ray_run/) return "writing"
                if (f ~ /raysets\//) return "encoding"
                if (f ~ /ray_loop|ordered_pipeline/) return "loop"
            }
            return ""
        }
        # A sample: its header line (the period in ns), then one frame a line, leaf first.
        NF == 0 { if (period) { s = found ? found : "other"; ns[s] += period; total += period }; period = 0; next }
        /^ *[0-9]+ *$/ { period = $1; found = ""; next }
        !found {
            dso = $NF; sym = $0
            sub(/^[ \t]*[0-9a-f]+ /, "", sym); sub(/ \([^()]*\)$/, "", sym); sub(/\+0x[0-9a-f]+$/, "", sym)
            found = stage(sym, dso)
        }
        END {
            if (period) { s = found ? found : "other"; ns[s] += period; total += period }
            printf "| %s | %.0f |", name, total / rays
            for (i = 1; i <= n; ++i) printf " %.1f |", ns[order[i]] / rays
            printf "\n"
        }'
    rm -f "$work/perf.data"
done
echo
echo "CPU nanoseconds a ray by stage: perf samples of cpu-clock at 999 Hz, $rays rays a run, over both processors (the sum of all threads)."
