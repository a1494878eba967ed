#!/bin/sh
# Installs the build tree into a scratch prefix and checks what a desktop
# finds there. Arguments: build tree, version, application id, whether the
# window is built (ON/OFF).
set -eu
build=$1 version=$2 id=$3 ui=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

pages="tarvel-ja-cli"
[ "$ui" = ON ] && pages="$pages tarvel-ja"
files="bin/tarvel-ja-cli share/man/man1/tarvel-ja-cli.1"
if [ "$ui" = ON ]; then
  files="$files bin/tarvel-ja share/man/man1/tarvel-ja.1
    share/applications/$id.desktop
    share/icons/hicolor/scalable/apps/$id.svg
    share/icons/hicolor/256x256/apps/$id.png
    share/metainfo/$id.metainfo.xml"
fi
for f in $files; do
  [ -s "$prefix/$f" ] || fail "$f is missing or empty"
done
[ -x "$prefix/bin/tarvel-ja-cli" ] || fail "tarvel-ja-cli is not executable"

# The installed tool, not the build tree's, answers with the one version.
out=$(env -u LD_LIBRARY_PATH "$prefix/bin/tarvel-ja-cli" --version)
case "$out" in
  *"$version"*) ;;
  *) fail "tarvel-ja-cli --version said '$out', not $version" ;;
esac

for page in $pages; do
  man="$prefix/share/man/man1/$page.1"
  title=$(echo "$page" | tr a-z A-Z)
  grep -q "^\.TH $title 1 .*$version" "$man" || fail "the manual page $page(1) does not carry version $version"
  if command -v groff >/dev/null; then
    report=$(groff -man -ww -z -Tutf8 "$man" 2>&1)
    [ -z "$report" ] || fail "groff warns about the manual page $page(1): $report"
  fi
done

if [ "$ui" = ON ]; then
  # Every option the window's help names is in its manual page too: in the
  # synopsis, and as the tag of an entry (the line after a .TP).
  options=$(env -u LD_LIBRARY_PATH "$prefix/bin/tarvel-ja" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "tarvel-ja --help names no option"
  for option in $options; do
    roff=$(echo "$option" | sed 's/-/\\-/g')
    sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$prefix/share/man/man1/tarvel-ja.1" | grep -qF -- "$roff" ||
      fail "the synopsis of tarvel-ja(1) lacks $option"
    awk -v o="$roff" 'tag && index($0, o) { found = 1 } { tag = ($0 == ".TP") } END { exit !found }' \
      "$prefix/share/man/man1/tarvel-ja.1" || fail "tarvel-ja(1) has no entry for $option"
  done
fi

if [ "$ui" = ON ]; then
  desktop="$prefix/share/applications/$id.desktop"
  grep -q "^Icon=$id\$" "$desktop" || fail "the desktop entry's icon is not $id"
  grep -q "^Exec=tarvel-ja %[uUfF]\$" "$desktop" || fail "the desktop entry does not take a word"
  grep -q "^Name\[ja\]=" "$desktop" || fail "the desktop entry has no Japanese name"
  grep -q "^Comment\[ja\]=" "$desktop" || fail "the desktop entry has no Japanese comment"
  meta="$prefix/share/metainfo/$id.metainfo.xml"
  grep -q "<id>$id</id>" "$meta" || fail "the metadata's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" ||
    fail "the metadata does not launch $id.desktop"
  grep -q "<release version=\"$version\"" "$meta" || fail "the metadata's release is not $version"
  grep -q '<p xml:lang="ja">' "$meta" || fail "the metadata has no Japanese description"
  grep -q '<screenshot' "$meta" || fail "the metadata has no screenshot"
  head -c 8 "$prefix/share/icons/hicolor/256x256/apps/$id.png" | od -An -c | grep -q 'P   N   G' ||
    fail "the 256 px icon is not a PNG"

  if command -v desktop-file-validate >/dev/null; then
    # Hints are advice, not faults; anything else it prints is.
    report=$(desktop-file-validate "$desktop" | grep -v ': hint: ' || true)
    [ -z "$report" ] || fail "desktop-file-validate: $report"
  else
    echo "desktop-file-validate not installed: the desktop entry is not validated"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$meta" >&2 || fail "appstreamcli rejects the metadata"
  else
    echo "appstreamcli not installed: the metadata is not validated"
  fi
fi
echo "installed tree in order"
