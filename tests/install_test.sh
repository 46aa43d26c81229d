#!/usr/bin/env bash
# make install's parts: cmake --install into a staging folder (as DESTDIR does) puts the
# tools, the window when built, the sample folder and the man pages under the prefix; the
# tools' pages are their --help; scripts/uninstall then removes all of it and nothing else.
set -euo pipefail
build=$1 source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

mkdir -p "$stage/opt/lumiva/bin"
touch "$stage/opt/lumiva/bin/someone-elses-tool"
DESTDIR=$stage cmake --install "$build" --prefix /opt/lumiva > /dev/null
prefix=$stage/opt/lumiva
for tool in lumiva-gen lumiva-convert lumiva-check lumiva-ies; do
  [ -x "$prefix/bin/$tool" ] || fail "$tool not installed"
  page=$prefix/share/man/man1/$tool.1
  [ -s "$page" ] || fail "no man page for $tool"
  grep -q "^\.TH ${tool^^} \"1\"" "$page" || fail "$page has no title line"
  # Generated from --help: every long option of the tool is in its page.
  for option in $("$prefix/bin/$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$page lacks $option"
  done
done
"$prefix/bin/lumiva-gen" --version | grep -q '^lumiva-gen ' || fail "the installed lumiva-gen does not run"
if [ -x "$build/gui/lumiva" ]; then
  [ -x "$prefix/bin/lumiva" ] || fail "the window is not installed"
  [ -s "$prefix/share/man/man1/lumiva.1" ] || fail "no man page for the window"
fi
diff -r "$source/examples" "$prefix/share/lumiva/examples" > /dev/null || fail "the sample folder differs"
if [ -e "$build/python/lumiva/__init__.py" ]; then
  package=$(find "$prefix/lib" -path '*/dist-packages/lumiva/__init__.py' | head -1)
  [ -n "$package" ] || fail "the Python module is not installed"
  # A sanitizer build's module needs its runtime loaded before the interpreter starts.
  python_env=()
  [ -z "${LUMIVA_PYTHON_PRELOAD:-}" ] ||
    python_env=(LD_PRELOAD="$LUMIVA_PYTHON_PRELOAD" ASAN_OPTIONS=detect_leaks=0)
  env "${python_env[@]}" PYTHONPATH="$(dirname "$(dirname "$package")")" /usr/bin/python3 -c \
    'import lumiva; assert len(lumiva.Source(type="lambertian").rays(3, seed=1)) == 3' ||
    fail "the installed Python module does not work"
fi

sed "s|^|$stage|" "$build/install_manifest.txt" > "$stage/installed-files.txt"
bash "$source/scripts/uninstall" "$stage/installed-files.txt" > /dev/null
left=$(cd "$stage" && find . -type f ! -name installed-files.txt | sort)
[ "$left" = "./opt/lumiva/bin/someone-elses-tool" ] || fail "uninstall left or removed: $left"
[ ! -e "$prefix/share/lumiva" ] || fail "uninstall left the sample folder"
echo "install_test: ok"
