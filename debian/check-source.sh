#!/bin/sh
# Checks that debian/ agrees with the rest of the project. Arguments: the
# source tree, the build tree, the version of the top CMakeLists.txt.
set -eu
src=$1 build=$2 version=$3
control="$src/debian/control"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package's version is the project's.
changelog=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/debian/changelog")
[ "$changelog" = "$version" ] ||
  fail "debian/changelog is at version '$changelog', the top CMakeLists.txt at $version"

# scripts/install-deps is all the preparation a package build needs.
installed=$(sed -n '/^packages=(/,/^)/p' "$src/scripts/install-deps" | tr -s ' \t' '\n\n')
needed=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$control" | sed '1s/^Build-Depends://;$d' |
  tr ',' '\n' | sed 's/[(<[].*//' | tr -d ' \t' | grep -v '^$' | grep -v '^debhelper-compat$')
[ -n "$needed" ] || fail "no Build-Depends in debian/control"
for package in $needed; do
  echo "$installed" | grep -qx "$package" || fail "scripts/install-deps does not install $package"
done

# Debian's tools read lines of at most 80 columns.
long=$(awk 'length($0) > 80' "$control")
[ -z "$long" ] || fail "debian/control has lines longer than 80 columns: $long"

# The maintainer is written once, in debian/control; the CMake packaging reads it.
maintainer=$(sed -n 's/^Maintainer: *//p' "$control")
grep -qF "set(CPACK_PACKAGE_CONTACT \"$maintainer\")" "$build/CPackConfig.cmake" ||
  fail "the CMake packaging does not name the maintainer of debian/control, $maintainer"
echo "debian/ agrees with the project"
