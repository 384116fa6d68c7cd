#!/usr/bin/env bash
# install-package.sh BUILD_DIR VERSION: installs the package made by build-package.sh with dpkg -i,
# runs both programs from /usr/bin (the window under Xvfb, or offscreen without it), and removes
# the package with dpkg -r, which must leave the system's files as they were before.
set -euo pipefail
build=$1 version=$2
deb=$build/package/vesk-plenmar_${version}_$(dpkg --print-architecture).deb
skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "dpkg -i needs root"
[[ -f $deb ]] || { echo "FAIL: no $deb (the package_build test makes it)"; exit 1; }
if [[ $(dpkg-query -W -f='${Status}' vesk-plenmar 2>/dev/null || true) != "" ]]; then
    skip "vesk-plenmar is installed on this machine already; the test would remove it"
fi

scratch=$(mktemp -d)
program_pid="" display_pid=""
cleanup() {
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
    # Never leave the package behind, also when a check failed.
    [[ -n $(dpkg-query -W -f='${Status}' vesk-plenmar 2>/dev/null || true) ]] && dpkg -r vesk-plenmar >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each path the package holds, and whether it was there before (folders such as /usr/share/man
# are shared with other packages and stay).
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's:/$::' | grep . >"$scratch/contents"
while read -r path; do
    if [[ -e $path || -L $path ]]; then echo "$path"; fi
done <"$scratch/contents" >"$scratch/there-before"

dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
dpkg -L vesk-plenmar >"$scratch/installed"
diff <(sort -u "$scratch/contents") <(grep -v '^/\.$' "$scratch/installed" | sort -u) >/dev/null ||
    fail "dpkg -L differs from the package's contents"

out=$(/usr/bin/vesk-cli --version) || fail "vesk-cli --version exited with $?"
[[ $out == "vesk-cli $version"* ]] || fail "vesk-cli --version printed: $out"
out=$(/usr/bin/vesk-plenmar --version) || fail "vesk-plenmar --version exited with $?"
[[ $out == "vesk-plenmar $version"* ]] || fail "vesk-plenmar --version printed: $out"
out=$(/usr/bin/vesk-cli list) || fail "vesk-cli list exited with $?"
[[ $out == Drive* ]] || fail "vesk-cli list printed: $out"
if command -v man >/dev/null; then
    [[ $(man -w vesk-cli) == /usr/share/man/man1/vesk-cli.1.gz ]] || fail "man does not find vesk-cli"
fi

# The window, as a user starts it from the menu: German from the locale, settings in ~/.config.
home=$scratch/home
mkdir -p "$home"
environment=(env -i PATH=/usr/bin:/bin HOME="$home" LANG=de_DE.UTF-8 XDG_RUNTIME_DIR="$scratch")
window=""
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v xprop >/dev/null; then
    # Xvfb picks a free display number and writes it once it accepts clients.
    Xvfb -displayfd 3 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
    display_pid=$!
    for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
    display=:$(head -n1 "$scratch/display")
    "${environment[@]}" DISPLAY="$display" /usr/bin/vesk-plenmar >"$scratch/window.log" 2>&1 &
    program_pid=$!
    for _ in $(seq 100); do
        window=$(DISPLAY=$display xwininfo -root -tree | awk '/"Vesk Plenmar": \(/ {print $1; exit}')
        [[ -n $window ]] && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.2
    done
    tree=$(DISPLAY=$display xwininfo -root -tree)
    [[ -n $window ]] || fail "no window 'Vesk Plenmar' appeared: $tree $(cat "$scratch/window.log")"
    # Without its language files the program shows the box "Language file not found" first.
    [[ $tree != *'"Vesk Trevane"'* ]] || fail "the program did not find its language files"
    if [[ -n $window ]]; then
        # The built-in icon has one size; the icon theme's has 22 x 22 among others.
        icons=$(DISPLAY=$display xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u)
        [[ $icons == *"Icon (22 x 22)"* ]] || fail "the window's icon is not the icon theme's: $icons"
    fi
else
    echo "Xvfb or x11-utils is missing: the window runs offscreen"
    "${environment[@]}" QT_QPA_PLATFORM=offscreen /usr/bin/vesk-plenmar >"$scratch/window.log" 2>&1 &
    program_pid=$!
    sleep 3
    kill -0 "$program_pid" 2>/dev/null || fail "the window ended at once: $(cat "$scratch/window.log")"
fi
settings=$home/.config/vesk-plenmar/Settings.INI
for _ in $(seq 50); do [[ -f $settings ]] && break; sleep 0.1; done
grep -qx "IDS_LANGUAGE=German" "$settings" 2>/dev/null || fail "no German in $settings: $(cat "$settings" 2>&1)"
[[ $(stat -c %a "$home/.config/vesk-plenmar") == 700 ]] || fail "the settings folder is not the user's alone"
kill "$program_pid"; wait "$program_pid" 2>/dev/null || true
program_pid=""
[[ ! -e /usr/bin/Settings.INI && ! -e /usr/share/vesk-plenmar/Settings.INI ]] || fail "settings written beside the program"

dpkg -r vesk-plenmar >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r failed: $(cat "$scratch/dpkg.log")"
while read -r path; do
    if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$scratch/there-before"; then fail "dpkg -r left $path"; fi
    if grep -qxF "$path" "$scratch/there-before" && [[ ! -e $path ]]; then fail "dpkg -r removed $path, which was there before"; fi
done <"$scratch/contents"
[[ -z $(dpkg-query -W -f='${Status}' vesk-plenmar 2>/dev/null || true) ]] || fail "dpkg still knows vesk-plenmar"
[[ $failures -eq 0 ]] || exit 1
echo "OK: installed, ran and removed $deb"
