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
# The build folder's lists are make install's: the test keeps its own.
lists=$stage/lists
mkdir -p "$lists"
install_into() {
  DESTDIR=$stage LISTS=$lists bash "$source/scripts/install" "$build" /opt/lumiva "$@" > /dev/null
}
install_into --strip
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

# Stripped: no debug information in the programs nor in the module.
for program in "$prefix"/bin/lumiva* $(find "$prefix/lib" -name '*.so' 2>/dev/null); do
  ! readelf -S "$program" | grep -q '\.debug_info' || fail "$program keeps its debug information"
done

# An install over the first (the folders are there then) still lists the folders to remove.
install_into --strip
bash "$source/scripts/uninstall" "$lists/installed-files.txt" > /dev/null
left=$(cd "$stage/opt" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./lumiva ./lumiva/bin ./lumiva/bin/someone-elses-tool " ] ||
  fail "uninstall left or removed: $left"
echo "install_test: ok"
