#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tree that `cmake --install` makes: every file in its place and each icon of its size, the desktop
# entry's command reaching the launcher, the desktop's own check of the tree, the manual page as man
# shows it, the launcher's choice of the folder that the program starts in, and who may read what the
# program writes there.   InstallTest.sh BUILD-FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
program= # a program the test started, ended with it
trap '[[ -z $program ]] || kill -TERM "$program" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

icons=$prefix/share/icons/hicolor
for file in bin/tovask libexec/tovask/tovask share/applications/org.tovask.Tovask.desktop \
    share/metainfo/org.tovask.Tovask.metainfo.xml share/icons/hicolor/scalable/apps/tovask.svg \
    share/man/man1/tovask.1.gz share/doc/tovask/copyright; do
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

# The manual page as man lays it out, without a complaint of the formatter's.
manual=$(MANPATH="$prefix/share/man" MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings tovask 2>"$work/man.txt" | col -b) ||
    fail "man tovask: $(cat "$work/man.txt")"
[[ ! -s $work/man.txt ]] || fail "man tovask warns: $(cat "$work/man.txt")"
for heading in NAME SYNOPSIS "THE DATA FOLDER" FILES "EXIT STATUS" COPYRIGHT; do
    grep -q "^$heading\$" <<<"$manual" || fail "the manual page has no $heading"
done
for word in /etc/tovask/data-folder tovask.conninfo tovask.INI tovask-recovery.json LOG.sqlite; do
    grep -qF "$word" <<<"$manual" || fail "the manual page does not name $word"
done

# Who may read what the program writes: in a folder of the user's own, the user alone, whatever the mask
# it was started with; in a folder its group may write in, that group too (the set-group-ID bit gives
# the files the folder's group). The program itself, without its launcher, on its files and journals
# while it runs.
if ((EUID == 0)); then
    group=users # a group root is not in
else
    group=$(id -gn)
fi
recordFiles=(LOG.sqlite LOG.sqlite-wal LOG.sqlite-shm BUYER.sqlite BUYER.sqlite-wal BUYER.sqlite-shm)
expectModes() { # what folder mode group
    local what=$1 folder=$2 mode=$3 group=$4 file shown
    for file in "${recordFiles[@]}"; do
        shown=$(stat -c '%a %G' "$folder/$file" 2>&1) || true
        [[ $shown == "$mode $group" ]] || fail "$what: $file is $shown, not $mode and $group"
    done
}
allThere() {
    local file
    for file in "${recordFiles[@]}"; do
        [[ -e $1/$file ]] || return 1
    done
}
for kind in own shared; do
    folder=$work/program-$kind
    mkdir -p "$folder"
    if [[ $kind == shared ]]; then
        chgrp "$group" "$folder" && chmod 2770 "$folder"
    fi
    (cd "$folder" && umask 000 && QT_QPA_PLATFORM=offscreen exec "$prefix/libexec/tovask/tovask" >/dev/null 2>&1) &
    program=$!
    # Both files are open once their journals are there, and stay (a file made is opened and closed once
    # before, its journals made and taken away).
    for _ in $(seq 60); do
        allThere "$folder" && sleep 0.5 && allThere "$folder" && break
        sleep 0.5
    done
    if [[ $kind == own ]]; then
        expectModes "the program's files in a folder of the user's own" "$folder" 600 "$(id -gn)"
    else
        expectModes "the program's files in a shared folder" "$folder" 660 "$group"
    fi
    kill -TERM "$program"
    wait "$program" || true
    program=
done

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

# The launcher: a folder of the user's own is closed to the others, also one an earlier version made
# open, and what the program makes in it is the user's alone; in the office's folder the group's too.
printf '#!/bin/sh\n: >made\nmkdir -p made-folder\n' >"$prefix/libexec/tovask/tovask"
setting=$prefix/etc/tovask/data-folder
for made in new earlier; do
    rm -rf "$work/home" "$prefix/etc"
    mkdir -p "$work/home"
    own=$work/home/.local/share/tovask
    [[ $made == new ]] || mkdir -p -m 0755 "$own"
    (umask 022 && env -u XDG_DATA_HOME HOME="$work/home" "$prefix/bin/tovask") || fail "[$made own folder] refused"
    [[ $(stat -c %a "$own") == 700 ]] || fail "[$made own folder] the folder is $(stat -c %a "$own")"
    [[ $(stat -c %a "$own/made") == 600 ]] || fail "[$made own folder] a file made there is $(stat -c %a "$own/made")"
    [[ $(stat -c %a "$own/made-folder") == 700 ]] || fail "[$made own folder] a folder made there is open"
    [[ $(stat -c %a "$work/home/.local") == 755 ]] || fail "[$made own folder] the folders above it changed"
done
office=$work/office
rm -rf "$office"
mkdir -p "$office" "$(dirname "$setting")"
chgrp "$group" "$office" && chmod 2770 "$office"
printf '%s\n' "$office" >"$setting"
(umask 077 && env -u XDG_DATA_HOME HOME="$work/home" "$prefix/bin/tovask") || fail "[office folder] refused"
[[ $(stat -c '%a %G' "$office/made") == "660 $group" ]] || fail "[office folder] a file made there is $(stat -c '%a %G' "$office/made")"
[[ $(stat -c '%a %G' "$office/made-folder") == "2770 $group" ]] ||
    fail "[office folder] a folder made there is $(stat -c '%a %G' "$office/made-folder")"
[[ $(stat -c %a "$office") == 2770 ]] || fail "[office folder] the launcher changed the folder"

# A link to the launcher (as a package manager's alternatives make) still finds the program.
rm -rf "$prefix/etc"
mkdir -p "$work/links"
ln -s "$prefix/bin/tovask" "$work/links/tovask"
output=$(env -u XDG_DATA_HOME HOME="$work/home" "$work/links/tovask" 2>&1) || fail "through a link: $output"

((failures == 0)) || exit 1
echo "installed tree and launcher: all checks passed"
