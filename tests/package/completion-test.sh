#!/usr/bin/env bash
# completion-test.sh COMPLETION_FILE: what bash offers for vesk-cli's commands, options, option
# values, disks and image files, one case a line.
set -uo pipefail
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch backup.img old.IMG notes.txt
mkdir folder

source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }
registered=$(complete -p vesk-cli 2>&1)
failures=0
[[ $registered == "complete -F _vesk_cli vesk-cli" ]] || { echo "FAIL: complete -p says: $registered"; failures=1; }

# offered LINE: the words offered for the last word of LINE (an empty last word when it ends in a space).
offered() {
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vesk_cli
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

disks=$(lsblk -dnpo NAME 2>/dev/null | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
first_disk=${disks%% *}
cases=(
    "vesk-cli |check clone convert hash image list mount restore unmount"
    "vesk-cli cl|clone"
    "vesk-cli re|restore"
    "vesk-cli --ret|--retries"
    "vesk-cli clone --ve|--verify --version"
    "vesk-cli clone /dev/a /dev/b --co|--compress"
    "vesk-cli clone /dev/a --retries |0 1 10 2 3 4 5 6 7 8 9"
    "vesk-cli image /dev/a --sector-size |4096 512"
    "vesk-cli restore |backup.img folder old.IMG"
    "vesk-cli restore --retries 3 b|backup.img"
    "vesk-cli image /dev/a |backup.img folder old.IMG"
    "vesk-cli image /dev/a --skip 1 o|old.IMG"
    "vesk-cli clone /dev/a /dev/b |"
    "vesk-cli list |"
    "vesk-cli image --log n|notes.txt"
    "vesk-cli hash n|notes.txt"
    "vesk-cli ch|check"
    "vesk-cli check |backup.img folder old.IMG"
    "vesk-cli mount backup.img |folder"
    "vesk-cli clone /dev/a /dev/b --dam|--damaged-files"
)
if [[ -n $first_disk ]]; then
    cases+=("vesk-cli clone $first_disk|$first_disk" "vesk-cli restore backup.img $first_disk|$first_disk")
fi
for case in "${cases[@]}"; do
    line=${case%%|*} expected=${case#*|}
    got=$(offered "$line")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' offers '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]] && echo "OK: ${#cases[@]} cases" || exit 1
