#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a distribution checks it: built from the build tree by CPack into a folder of
# the test's own, then lintian with every tag shown. An error or a warning fails, and so do the tags of
# a program built without the hardening flags or not stripped as Debian strips. The package holds its
# copyright file, changelog and manual page, and names the plugins and fonts the program loads without
# linking them.   PackageTest.sh BUILD-FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

(cd "$build" && cpack --config CPackConfig.cmake -B "$work" >"$work/cpack.txt" 2>&1) || {
    cat "$work/cpack.txt" >&2
    exit 1
}
deb=$(ls "$work"/tovask_*.deb)

status=0
lintian -I --pedantic --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
((status == 0)) || fail "lintian found errors or warnings"
if grep -E 'hardening-no-|binary-has-unneeded-section|unstripped-binary' "$work/lintian.txt"; then
    fail "the program is not hardened or not stripped"
fi

dpkg-deb -c "$deb" >"$work/contents.txt"
for file in usr/share/doc/tovask/copyright usr/share/doc/tovask/changelog.Debian.gz usr/share/man/man1/tovask.1.gz \
    usr/bin/tovask usr/libexec/tovask/tovask; do
    grep -q " \./$file\$" "$work/contents.txt" || fail "not in the package: $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for needed in qt6-qpa-plugins libqt6svg6 fonts-dejavu-core fonts-wqy-microhei; do
    [[ ", $depends," == *", $needed"[\ ,\|]* ]] || fail "the package does not depend on $needed: $depends"
done
[[ $(dpkg-deb -f "$deb" Maintainer) != *.example* ]] || fail "the maintainer's address is a placeholder"

((failures == 0)) || exit 1
echo "the package: lintian clean, hardened, stripped, documented"
