#!/usr/bin/env bash
# The tree that `cmake --install` makes: every file in its place and each icon of its size, the desktop
# entry's command reaching the launcher, the desktop's own check of the tree, and the launcher's choice
# of the folder that the program starts in.   InstallTest.sh BUILD-FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

icons=$prefix/share/icons/hicolor
for file in bin/tovask libexec/tovask/tovask share/applications/org.tovask.Tovask.desktop \
    share/metainfo/org.tovask.Tovask.metainfo.xml share/icons/hicolor/scalable/apps/tovask.svg; do
    [[ -f $prefix/$file ]] || fail "not installed: $file"
done
for size in 16 22 24 32 48 64 128 256 512; do
    png=$icons/${size}x${size}/apps/tovask.png
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    read -r -a bytes < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null || true)
    if ((${#bytes[@]} != 8)); then
        fail "no PNG icon of ${size}x${size}"
        continue
    fi
    width=$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))
    height=$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
    [[ $width == "$size" && $height == "$size" ]] || fail "the ${size}x${size} icon is ${width}x${height}"
done

command=$(sed -n 's/^Exec=//p' "$prefix/share/applications/org.tovask.Tovask.desktop")
[[ $command == tovask && -x $prefix/bin/$command ]] || fail "the desktop entry starts '$command', not the launcher"
appstreamcli validate-tree --no-net "$prefix" >"$work/tree.txt" 2>&1 || fail "appstreamcli validate-tree: $(cat "$work/tree.txt")"

# The launcher, with the program in its place replaced by one that tells where it was started and
# with how many arguments.
printf '#!/bin/sh\npwd\necho "$#"\n' >"$prefix/libexec/tovask/tovask"
setting=$prefix/etc/tovask/data-folder
mkdir -p "$work/office share"
# setting file's line (- none) | XDG_DATA_HOME (- unset) | the folder expected (- refused)
cases=(
    "-|-|$work/home/.local/share/tovask"
    "-|$work/xdg data|$work/xdg data/tovask"
    "-|relative/xdg|$work/home/.local/share/tovask"
    "$work/office share|$work/xdg|$work/office share"
    "$work/missing share|$work/xdg|-"
    "office share|$work/xdg|-"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r line xdg expected <<<"$entry"
    rm -rf "$work/home" "$work/xdg" "$work/xdg data" "$prefix/etc"
    mkdir -p "$work/home"
    if [[ $line != - ]]; then
        mkdir -p "$(dirname "$setting")"
        printf '%s\n' "$line" >"$setting"
    fi
    environment=(HOME="$work/home")
    [[ $xdg == - ]] || environment+=(XDG_DATA_HOME="$xdg")
    status=0
    output=$(cd / && env -u XDG_DATA_HOME "${environment[@]}" "$prefix/bin/tovask" 2>"$work/stderr") || status=$?
    if [[ $expected == - ]]; then
        [[ $status != 0 && -s $work/stderr ]] || fail "[$entry] started in '$output' instead of refusing"
        [[ ! -e $line ]] || fail "[$entry] a folder was made"
    else
        [[ $status == 0 && $output == "$expected"$'\n0' ]] || fail "[$entry] status $status, output '$output'"
    fi
done

# A link to the launcher (as a package manager's alternatives make) still finds the program.
rm -rf "$prefix/etc"
mkdir -p "$work/links"
ln -s "$prefix/bin/tovask" "$work/links/tovask"
output=$(env -u XDG_DATA_HOME HOME="$work/home" "$work/links/tovask" 2>&1) || fail "through a link: $output"

((failures == 0)) || exit 1
echo "installed tree and launcher: all checks passed"
