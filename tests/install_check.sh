#!/bin/sh
# Installs the build tree into a scratch prefix and checks what a desktop
# finds there. Arguments: build tree, version, application id, whether the
# window is built (ON/OFF).
set -eu
build=$1 version=$2 id=$3 ui=$4
source_dir=$(cd "$(dirname "$0")/.." && pwd)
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

# No web address the project does not have: only those set in the build
# (TARVEL_*_URL, empty by default) appear, and none of a made-up repository.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
homepage=$(cached TARVEL_HOMEPAGE_URL)
bugtracker=$(cached TARVEL_BUGTRACKER_URL)
vcs=$(cached TARVEL_VCS_URL)
screenshot=$(cached TARVEL_SCREENSHOT_URL)
invented=$(grep -rlF "github.com/tarvel" "$prefix" || true)
[ -z "$invented" ] || fail "a made-up address in $invented"
grep -rhoE "https?://[^<>\"' ]*" "$prefix/share/man" "$prefix/share/applications" "$prefix/share/metainfo" 2>/dev/null |
    sed 's/&amp;/\&/g' | sort -u | while read -r address; do
  case "$address" in
    "$homepage" | "$bugtracker" | "$vcs" | "$screenshot") ;;
    *) fail "an address that is not the project's: $address" ;;
  esac
done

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
  # Each address in its element when set; no element, rather than an
  # invented address, when not.
  xml() { printf %s "$1" | sed 's/&/\&amp;/g'; }
  addresses_in() {  # metadata file, then the four addresses
    file=$1
    shift
    for kind in homepage bugtracker vcs-browser screenshot; do
      address=$(xml "$1")
      shift
      if [ "$kind" = screenshot ]; then
        element="<image type=\"source\">$address</image>" any='<screenshot'
      else
        element="<url type=\"$kind\">$address</url>" any="<url type=\"$kind\""
      fi
      if [ -n "$address" ]; then
        grep -qF "$element" "$file" || fail "$file lacks the $kind address $address"
      elif grep -qF "$any" "$file"; then
        fail "$file has a $kind address, though none is set"
      fi
    done
  }
  addresses_in "$meta" "$homepage" "$bugtracker" "$vcs" "$screenshot"
  # The same metadata with every address set, as a distributor would.
  example=https://example.org/tarvel-ja
  full="$prefix/full.metainfo.xml"
  cmake -DIN="$source_dir/data/$id.metainfo.xml.in" -DOUT="$full" -DPROJECT_VERSION="$version" \
    -DTARVEL_RELEASE_DATE=2000-01-01 -DTARVEL_HOMEPAGE_URL="$example" \
    -DTARVEL_BUGTRACKER_URL="$example/issues?state=open&sort=new" -DTARVEL_VCS_URL="$example.git" \
    -DTARVEL_SCREENSHOT_URL="$example/window.png" -P "$source_dir/cmake/metainfo.cmake"
  addresses_in "$full" "$example" "$example/issues?state=open&sort=new" "$example.git" "$example/window.png"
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
    appstreamcli validate --no-net "$full" >&2 || fail "appstreamcli rejects the metadata with addresses"
  else
    echo "appstreamcli not installed: the metadata is not validated"
  fi
fi
echo "installed tree in order"
