#!/usr/bin/env bash
# build-package.sh BUILD_DIR VERSION: packs the built tree with cpack (nothing is compiled again) and
# checks the package's name, its dependencies and that it holds what the system layout promises.
set -euo pipefail
build=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; fail "cpack failed"; }
deb=$build/package/vesk-plenmar_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb"

# dpkg-shlibdeps ran: the libraries the programs link are dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libqt6dbus6 libzip4 libdeflate0 libssl3 libudev1; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
    ./usr/bin/vesk-cli ./usr/bin/vesk-plenmar
    ./usr/share/applications/org.veskplenmar.VeskPlenmar.desktop
    ./usr/share/metainfo/org.veskplenmar.VeskPlenmar.metainfo.xml
    ./usr/share/man/man1/vesk-cli.1.gz ./usr/share/man/man1/vesk-plenmar.1.gz
    ./usr/share/bash-completion/completions/vesk-cli
    ./usr/share/doc/vesk-plenmar/copyright ./usr/share/doc/vesk-plenmar/changelog.gz
)
for language in English German French Spanish Italian Portuguese; do
    expected+=("./usr/share/vesk-plenmar/Lang/$language.ini")
done
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("./usr/share/icons/hicolor/${size}x$size/apps/vesk-plenmar.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing of the portable layout: the programs must not find a Lang folder beside them.
! grep -q '^\./usr/lib/vesk-plenmar\|^\./usr/bin/Lang' <<<"$contents" || fail "the portable layout is in the package"

# Each icon is drawn at the size its folder names.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
for size in 16 22 24 32 48 64 128 256 512; do
    picture=$scratch/usr/share/icons/hicolor/${size}x$size/apps/vesk-plenmar.png
    file "$picture" | grep -q "PNG image data, $size x $size," || fail "$picture: $(file -b "$picture")"
done
echo "OK: $deb"
