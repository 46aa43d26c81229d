#!/usr/bin/env bash
# docs_test.sh SOURCE_DIR TOOLS_DIR
#
# Runs every command that README.md and docs/*.md mark runnable, as a user would type it,
# and checks what the pages say of them.
#
# The pages' convention: a fenced block whose info string holds the word "runnable"
# (```sh runnable) is run; any other block (```sh, ```) is only shown. A runnable block
# starts in the folder of the sources, after `make run` or `make programs`; its first
# command is `cd examples`, and it calls the tools as ../build/cli/<tool>. Each block runs
# on its own, in a fresh scratch copy of examples/ beside a build/cli that leads to
# TOOLS_DIR, so it may use only what a fresh clone holds.
#
# - Every command of a block must exit 0. A command printed as `command; echo $?` states
#   the status it prints in a comment after it (`...; echo $?   # 1`), and must exit with
#   that status. A block stops at its first command that fails.
# - A block ```text output holds lines that the runnable block before it prints on
#   standard output, one after another, exactly but for their timing ("in 0.41 s",
#   "(2439024 rays/s)"), which no two runs share.
# - Some figures the pages quote in their text are checked below (check_quotes): each
#   quote must still be in the page, and the block's run must still give it.
# - Every relative link and picture of the pages must lead to a file, and an anchor to a
#   heading of that page.
# - The run leaves no untracked file in the source tree.
set -u

src=${1:?usage: docs_test.sh SOURCE_DIR TOOLS_DIR}
tools=${2:?usage: docs_test.sh SOURCE_DIR TOOLS_DIR}
src=$(cd "$src" && pwd) || exit 2
tools=$(cd "$tools" && pwd) || exit 2

for tool in lumiva-gen lumiva-convert lumiva-check lumiva-ies; do
  if [ ! -x "$tools/$tool" ]; then
    echo "docs_test: $tools/$tool is missing: build the four tools first" >&2
    exit 2
  fi
done

# The regional decimal separator is a point, as the pages' outputs show.
export LC_ALL=C
unset LC_NUMERIC LANG

work=$(mktemp -d "${TMPDIR:-/tmp}/docs_test.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

untracked() {
  git -C "$src" status --porcelain --untracked-files=all 2>/dev/null | grep '^??' | sort
}
has_git=0
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  has_git=1
  untracked > "$work/untracked-before"
fi

pages=("$src/README.md" "$src"/docs/*.md)

# --- Links and pictures -------------------------------------------------------------------

# The anchors of a page's headings, as the Markdown renderer makes them.
anchors() {
  awk '
    /^```/ { fenced = !fenced; next }
    !fenced && /^#+ / {
      h = $0
      sub(/^#+ +/, "", h)
      h = tolower(h)
      gsub(/[^a-z0-9 _-]/, "", h)
      gsub(/ /, "-", h)
      print h
    }' "$1"
}

for page in "${pages[@]}"; do
  name=${page#"$src"/}
  dir=$(dirname "$page")
  # Links outside code: [text](target) and ![alt](target).
  awk '
    /^```/ { fenced = !fenced; next }
    !fenced {
      s = $0
      while (match(s, /\]\([^)]*\)/)) {
        print NR "\t" substr(s, RSTART + 2, RLENGTH - 3)
        s = substr(s, RSTART + RLENGTH)
      }
    }' "$page" > "$work/links"
  while IFS=$'\t' read -r line target; do
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    anchor=
    [ "$path" != "$target" ] && anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$page
    else
      file=$dir/$path
    fi
    if [ ! -e "$file" ]; then
      fail "$name:$line: the link $target leads to no file"
      continue
    fi
    if [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      fail "$name:$line: the link $target names no heading of ${file#"$src"/}"
    fi
  done < "$work/links"
done

# --- Blocks -------------------------------------------------------------------------------

# Splits a page into its blocks: block files $work/blocks/<page>.<n>, and an index line
# "n kind line" for each (kind: runnable, output or shown). Fails on a fence left open.
extract_blocks() { # page prefix
  awk -v prefix="$2" '
    /^```/ {
      if (!open) {
        open = 1; n++; start = NR
        info = $0; sub(/^```+/, "", info)
        kind = "shown"
        if (info ~ /(^|[ \t])runnable([ \t]|$)/) kind = "runnable"
        else if (info ~ /^text[ \t]+output[ \t]*$/) kind = "output"
        file = prefix "." n
        printf "" > file
        print n "\t" kind "\t" start "\t" info
        next
      }
      open = 0; close(file); next
    }
    open { print > file }
    END { if (open) { print "unclosed\t" start; exit 1 } }' "$1"
}

# Turns a runnable block into a script that runs its commands in order and stops at the
# first whose exit status is not the one expected (exit 97, naming its line).
block_script() { # block_file first_line
  awk -v first="$2" '
    function emit(   last, expect, tail) {
      last = lines[count]
      expect = 0
      if (last ~ /;[ \t]*echo[ \t]+\$\?/) {
        tail = last
        sub(/^.*;[ \t]*echo[ \t]+\$\?[ \t]*/, "", tail)
        if (tail !~ /^#[ \t]*[0-9]+[ \t]*$/) {
          printf "echo \"docs_test: line %d: state the status it prints in a comment, as # N\" >&2; exit 97\n", at
          return
        }
        expect = tail
        gsub(/[^0-9]/, "", expect)
        sub(/;[ \t]*echo[ \t]+\$\?.*$/, "", last)
        lines[count] = last
      }
      if (commands == 0 && !(count == 1 && lines[1] ~ /^[ \t]*cd[ \t]+examples[ \t]*$/)) {
        printf "echo \"docs_test: line %d: a runnable block starts with cd examples\" >&2; exit 97\n", at
      }
      commands++
      for (i = 1; i <= count; i++) print lines[i]
      printf "__status=$?\n"
      printf "if [ \"$__status\" != %d ]; then echo \"docs_test: line %d: exit status $__status, expected %d\" >&2; exit 97; fi\n", expect, at, expect
      count = 0
    }
    {
      if (count == 0 && $0 ~ /^[ \t]*(#.*)?$/) next
      if (count == 0) at = first + NR
      lines[++count] = $0
      if ($0 !~ /\\$/) emit()
    }
    END {
      if (count > 0) printf "echo \"docs_test: line %d: the block ends inside a command\" >&2; exit 97\n", at
      if (commands == 0) printf "echo \"docs_test: line %d: a runnable block without a command\" >&2; exit 97\n", first
    }' "$1"
}

# Whether the lines of $1 occur one after another, exactly, among the lines of $2.
contains_lines() { # expected actual
  awk 'NR == FNR { want[++n] = $0; next }
       { got[++m] = $0 }
       END {
         for (s = 0; s + n <= m; s++) {
           for (i = 1; i <= n && got[s + i] == want[i]; i++) {}
           if (i > n) exit 0
         }
         exit 1
       }' "$1" "$2"
}

# The page's text on one line, blanks squeezed: quotes in it may be wrapped.
page_text() {
  tr '\n' ' ' < "$1" | tr -s ' '
}

# A summary line with its timing blanked: "in 0.95 s", "(1485199 rays/s)".
untimed() {
  sed -E 's/ in [0-9.]+ s/ in T s/; s/\([0-9]+ rays\/s\)/(R rays\/s)/'
}

# Checks that the page still quotes $2 and that, timing aside, the block printed it.
quoted_line() { # name quote stdout
  local name=$1 quote=$2 out=$3
  if ! page_text "$src/$name" | grep -qF -- "$quote"; then
    fail "$name: no longer quotes '$quote' (update docs_test.sh)"
    return
  fi
  if ! untimed < "$out" | grep -qxF -- "$(printf '%s\n' "$quote" | untimed)"; then
    fail "$name: the block does not print '$quote'; it printed: $(cat "$out")"
  fi
}

# Checks that the page still says $2 and that the figure it states is $3.
quoted_figure() { # name text actual expected
  local name=$1 text=$2 actual=$3 expected=$4
  if ! page_text "$src/$name" | grep -qF -- "$text"; then
    fail "$name: no longer says '$text' (update docs_test.sh)"
  elif [ "$actual" != "$expected" ]; then
    fail "$name: says '$text', but the run gives $actual"
  fi
}

# Ray lines' fluxes: "sum sum-of-squares" of the seventh field of a text ray set.
flux_sums() {
  tr -d '\r' < "$1" | awk 'NF == 7 { s += $7; q += $7 * $7 } END { printf "%.17g %.17g\n", s, q }'
}

# The figures the pages quote in their text for a block, checked in its scratch folder.
check_quotes() { # name block_file scratch stdout
  local name=$1 block=$2 dir=$3/examples out=$4
  local gen=../build/cli/lumiva-gen
  if grep -qF 'lumiva-gen -o beam.dat -n 100000 --type user' "$block"; then
    quoted_line "$name" "lumiva-gen: Zemax text, 100000 rays, 9399755 bytes written to 'beam.dat' in 0.07 s (1485199 rays/s), seed 42" "$out"
  fi
  if grep -qF 'lumiva-convert vendor_led.txt -o led_200k.dat' "$block"; then
    quoted_line "$name" "lumiva-convert: Zemax binary, 200000 of 1000000 rays of 'vendor_led.txt', 5600208 bytes written to 'led_200k.dat' in 0.95 s (1052632 rays/s), 6 header lines skipped, seed 1" "$out"
  fi
  if grep -qF 'lumiva-ies led.ies' "$block"; then
    # Each "# lumiva-ies: ..." comment is one printed line, its "#   " lines its rest.
    local said
    grep '^# lumiva-ies: \|^#   ' "$block" |
      awk '/^# lumiva-ies: / && NR > 1 { print line; line = "" }
           { sub(/^# */, ""); line = line (line == "" ? "" : " ") $0 }
           END { if (line != "") print line }' | tr -s ' ' > "$work/said"
    while IFS= read -r said; do
      if ! grep -qxF -- "$said" "$out"; then
        fail "$name: the block's comment says lumiva-ies prints '$said'; it printed: $(cat "$out")"
      fi
    done < "$work/said"
    # The share of led.ies's light that the one-step run's apertures leave out.
    if [ "$name" = docs/lumiva-ies.md ]; then
      local share
      share=$(grep -o "[0-9.]* % of the source's flux goes outside" "$3/stderr" | cut -d' ' -f1)
      quoted_figure "$name" 'whose estimate stops at 85°, leaves out 0.5 %' "$share" 0.5
    fi
  fi
  if grep -qF 'lumiva-gen -o beam-equal.dat' "$block"; then
    local sums lines_off weighted effective
    lines_off=$(tr -d '\r' < "$dir/beam-equal.dat" | awk 'NF == 7 && $7 != "1.346552e+00"' | wc -l)
    quoted_figure "$name" 'Every ray line ends in `1.346552e+00`' "$lines_off rays end otherwise" "0 rays end otherwise"
    sums=$(flux_sums "$dir/beam-equal.dat")
    quoted_figure "$name" 'so the rays add up to 134655;' \
      "$(echo "$sums" | awk '{ printf "%.0f", $1 }')" 134655
    (cd "$dir" && "$gen" -q -o beam-weighted.dat -n 100000 --type gaussian --gx 10 --gy 10 \
      --nax 0.9 --nay 0.9 --seed 42) || fail "$name: the weighted run of the equal-flux example failed"
    weighted=$(flux_sums "$dir/beam-weighted.dat")
    quoted_figure "$name" 'adds up to 133862 from 2708' \
      "$(echo "$weighted" | awk '{ printf "adds up to %.0f from %.0f", $1, int($1 * $1 / $2) }')" \
      'adds up to 133862 from 2708'
    # The worked example, weighted and with --equal-flux.
    (cd "$dir" && "$gen" -q -o user-weighted.dat -n 100000 --type user \
      --angular-y lambertian.ang --angular-x narrow.ang --nax 0.99 --nay 0.99 --x-size 0.5 \
      --y-size 0.5 --shape elliptical --seed 42 &&
      "$gen" -q -o user-equal.dat -n 100000 --type user \
      --angular-y lambertian.ang --angular-x narrow.ang --nax 0.99 --nay 0.99 --x-size 0.5 \
      --y-size 0.5 --shape elliptical --seed 42 --equal-flux) ||
      fail "$name: the worked example failed, weighted or with --equal-flux"
    quoted_figure "$name" '1.885e8 as a weighted run and to 1.099e8 with `--equal-flux`' \
      "$(flux_sums "$dir/user-weighted.dat" | awk '{ printf "%.3e", $1 }' | sed 's/e+0*/e/') $(flux_sums "$dir/user-equal.dat" | awk '{ printf "%.3e", $1 }' | sed 's/e+0*/e/')" \
      '1.885e8 1.099e8'
  fi
}

blocks_run=0
for page in "${pages[@]}"; do
  name=${page#"$src"/}
  prefix=$work/block
  if ! extract_blocks "$page" "$prefix" > "$work/index"; then
    fail "$name: a code block is left open (from line $(awk -F'\t' '$1 == "unclosed" { print $2 }' "$work/index"))"
    continue
  fi
  last_run=""
  last_ok=0
  while IFS=$'\t' read -r n kind line info; do
    case $kind in
      runnable)
        if [ "$info" != "sh runnable" ]; then
          fail "$name:$line: a runnable block is marked \`\`\`sh runnable, not \`\`\`$info"
          continue
        fi
        blocks_run=$((blocks_run + 1))
        scratch=$(mktemp -d "$work/run.XXXXXX")
        cp -R "$src/examples" "$scratch/examples"
        mkdir "$scratch/build" "$scratch/tmp"
        ln -s "$tools" "$scratch/build/cli"
        block_script "$prefix.$n" "$line" > "$scratch/script.sh"
        (cd "$scratch" && TMPDIR="$scratch/tmp" bash "$scratch/script.sh") \
          < /dev/null > "$scratch/stdout" 2> "$scratch/stderr"
        status=$?
        last_ok=0
        if [ "$status" != 0 ]; then
          where=$(grep -o 'docs_test: line [0-9]*' "$scratch/stderr" | head -1 | grep -o '[0-9]*$')
          if [ -n "$where" ]; then
            fail "$name:$where: $(grep 'docs_test: ' "$scratch/stderr" | head -1 | sed 's/^docs_test: line [0-9]*: //')"
            echo "  command: $(sed -n "${where}p" "$page")" >&2
          else
            fail "$name:$line: the block ended with status $status"
          fi
          sed 's/^/  stderr: /' "$scratch/stderr" | tail -5 >&2
        else
          last_ok=1
          check_quotes "$name" "$prefix.$n" "$scratch" "$scratch/stdout"
        fi
        [ -n "$last_run" ] && rm -rf "$last_run"
        last_run=$scratch
        ;;
      output)
        if [ -z "$last_run" ]; then
          fail "$name:$line: an output block without a runnable block before it"
        elif [ "$last_ok" = 1 ] &&
          ! contains_lines <(untimed < "$prefix.$n") <(untimed < "$last_run/stdout"); then
          fail "$name:$line: the block before does not print these lines; it printed:"
          sed 's/^/  /' "$last_run/stdout" >&2
        fi
        ;;
    esac
  done < "$work/index"
  [ -n "$last_run" ] && rm -rf "$last_run"
done

if [ "$blocks_run" = 0 ]; then
  fail "no runnable block found in README.md or docs/*.md"
fi

if [ "$has_git" = 1 ]; then
  untracked > "$work/untracked-after"
  if ! cmp -s "$work/untracked-before" "$work/untracked-after"; then
    fail "untracked files appeared in the source tree:"
    comm -13 "$work/untracked-before" "$work/untracked-after" >&2
  fi
fi

if [ "$failures" != 0 ]; then
  echo "docs_test: $failures failures" >&2
  exit 1
fi
echo "docs_test: $blocks_run runnable blocks ran as the pages say"
