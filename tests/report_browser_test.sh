#!/usr/bin/env bash
# report_browser_test.sh TOOLS_DIR WORK_DIR
#
# The check's report page as a user opens it: lumiva-check writes a report of a small ray
# set against its target, and headless Chromium opens index.html from its folder, offline.
# A probe page beside the report loads it in a frame (the report itself runs no script) and
# writes out what the browser shows: the verdict, its reason, and each picture's natural
# width, which is 0 for a picture that did not load. A screenshot of the page is kept in
# WORK_DIR/report-page.png for people to look at.
set -u

tools=${1:?usage: report_browser_test.sh TOOLS_DIR WORK_DIR}
work=${2:?usage: report_browser_test.sh TOOLS_DIR WORK_DIR}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "report_browser_test: Chromium is missing (Debian package chromium; make deps installs it)" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work" || exit 1
cd "$work" || exit 1
export LC_ALL=C

# With a wavelength on every ray, so that the pictures of the light load too.
"$tools/lumiva-gen" --type gaussian --gx 20 --gy 20 -n 20000 --seed 3 -o rays.dat \
  --format zemax-binary --spectrum LED-B3 -q || exit 1
"$tools/lumiva-check" rays.dat --type gaussian --gx 20 --gy 20 --spectrum LED-B3 --report report \
  > check.out
status=$?
if [ "$status" -gt 1 ]; then
  echo "report_browser_test: lumiva-check failed ($status)" >&2
  cat check.out >&2
  exit 1
fi

cat > probe.html <<'HTML'
<!DOCTYPE html>
<html><body>
<iframe id="page" src="report/index.html" width="1400" height="900"></iframe>
<pre id="seen">not loaded</pre>
<script>
document.getElementById('page').addEventListener('load', () => {
  const d = document.getElementById('page').contentDocument;
  const lines = [];
  const verdict = d.querySelector('.verdict');
  const reason = d.querySelector('.reason');
  lines.push('title: ' + d.title);
  lines.push('first: ' + (d.body.querySelector('h1 + *') || {}).className);
  lines.push('verdict: ' + (verdict ? verdict.textContent : 'none'));
  lines.push('reason: ' + (reason ? reason.textContent : 'none'));
  for (const img of d.images) lines.push('picture: ' + img.getAttribute('src') + ' ' + img.naturalWidth);
  document.getElementById('seen').textContent = lines.join('\n');
});
</script>
</body></html>
HTML

root_flags=()
[ "$(id -u)" -eq 0 ] && root_flags=(--no-sandbox)
run_browser() {
  timeout 120 "$browser" --headless "${root_flags[@]}" --disable-gpu --no-first-run \
    --no-default-browser-check --user-data-dir="$work/profile" "$@" 2> browser.err
}

run_browser --allow-file-access-from-files --virtual-time-budget=10000 --dump-dom \
  "file://$work/probe.html" > dom.html
seen=$(sed -n '/<pre id="seen">/,/<\/pre>/p' dom.html | sed -e 's/<pre id="seen">//' -e 's/<\/pre>.*//')

failures=0
fail() {
  echo "report_browser_test: $*" >&2
  failures=$((failures + 1))
}
expected_verdict=$(sed -n 's/^verdict: //p' check.out | head -1)
[ -n "$expected_verdict" ] || expected_verdict=$(head -1 check.out)
grep -q '^verdict: ' <<< "$seen" || fail "the page did not load: $(head -c 300 browser.err)"
grep -q "^first: verdict" <<< "$seen" || fail "the verdict is not the first thing under the heading"
verdict=$(sed -n 's/^verdict: //p' <<< "$seen")
grep -qF "$verdict" check.out || fail "the page's verdict '$verdict' is not the summary's"
reason=$(sed -n 's/^reason: //p' <<< "$seen")
[ -n "$reason" ] && [ "$reason" != none ] || fail "the page gives no reason for its verdict"
pictures=$(grep -c '^picture: ' <<< "$seen")
files=$(ls report/*.png | wc -l)
[ "$pictures" -gt 0 ] && [ "$pictures" -eq "$files" ] ||
  fail "the page shows $pictures pictures, the folder holds $files"
while read -r _ src width; do
  [ "$width" -gt 0 ] || fail "the picture $src did not load"
done < <(grep '^picture: ' <<< "$seen")

run_browser --screenshot="$work/report-page.png" --window-size=1400,2000 --hide-scrollbars \
  "file://$work/report/index.html" > /dev/null
[ -s "$work/report-page.png" ] || fail "no screenshot of the page"

if [ "$failures" -gt 0 ]; then
  echo "what the browser showed:" >&2
  echo "$seen" >&2
  exit 1
fi
echo "report_browser_test: the verdict ($verdict), its reason and $pictures pictures load; screenshot in $work/report-page.png"
