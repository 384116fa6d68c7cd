#!/usr/bin/env bash
# Brings up the system services that let a user other than root open a loop device through
# UDisks2 (system D-Bus, polkitd, udisksd, two test users and a polkit rule), and takes down
# exactly what it brought up.
#
#   system-services.sh start STATE_DIR [--relay-loops-under FOLDER] LOOP_DEVICE...
#   system-services.sh stop STATE_DIR
#
# Exit status: 0 done; 77 the services cannot run here (reason on stderr), so a test skips;
# 2 wrong use; 1 stop could not undo everything (what is left stays in STATE_DIR/state).
#
# STATE_DIR/state holds one line per change, written as the change is made, so that stop can
# undo a start that failed or was killed half way; stop undoes the lines in reverse order.
# A start that fails undoes its own changes before it exits with 77.
#
# udevd is never started: it would change the permissions of every other device. udisksd
# instead sees a device whose udev data file exists before udisksd starts, and, with
# --relay-loops-under, loop devices over files in FOLDER that appear later (udev-relay.py): those
# that udisksd sets up itself (Manager.LoopSetup), whose file systems the test user may then mount.

set -u

readonly ALLOWED_USER=vesk-test
readonly DENIED_USER=vesk-test-denied
readonly RULE_FILE=/etc/polkit-1/rules.d/49-vesk-test.rules
readonly SYSTEM_BUS_SOCKET=/run/dbus/system_bus_socket
readonly UDEV_DATA_DIR=/run/udev/data
readonly UDISKS_BLOCK_PATH=/org/freedesktop/UDisks2/block_devices
readonly ACTIONS=(org.freedesktop.udisks2.open-device org.freedesktop.udisks2.open-device-system
    org.freedesktop.udisks2.loop-setup org.freedesktop.udisks2.filesystem-mount
    org.freedesktop.udisks2.filesystem-mount-other-seat)
readonly RELAY_SCRIPT="$(dirname "${BASH_SOURCE[0]}")/udev-relay.py"
readonly MEDIA_DIR=/media/vesk-test
readonly UDISKS_WAIT_S=20
readonly LOGS=(dbus-daemon.log polkitd.log udisksd.log udev-relay.log)

state_dir=""
state_file=""
interrupted=0

say() { echo "system-services: $*" >&2; }

usage() {
    say "usage: $0 start STATE_DIR [--relay-loops-under FOLDER] LOOP_DEVICE... | stop STATE_DIR"
    exit 2
}

# A signal only sets a flag; start acts on it between steps, when the state file is complete.
checkpoint() {
    ((interrupted == 0)) || skip "interrupted"
}

record() {
    echo "$*" >>"$state_file"
    checkpoint
}

first_executable() {
    local candidate
    for candidate in "$@"; do
        if [[ -x "$candidate" ]]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# State and start time (field 22) from /proc/PID/stat. With the pid the start time names one
# process, so a pid the kernel has given to another process since is never signalled.
process_fields() {
    local stat fields
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -ra fields <<<"${stat##*) }"
    echo "${fields[0]} ${fields[19]}"
}

# Alive and still the process that was recorded; a zombie counts as gone.
is_ours_and_alive() {
    local now
    now=$(process_fields "$1") || return 1
    [[ "${now% *}" != Z && "${now#* }" == "$2" ]]
}

end_process() {
    local name=$1 pid=$2 started=$3 i
    is_ours_and_alive "$pid" "$started" || return 0
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        is_ours_and_alive "$pid" "$started" || return 0
        sleep 0.1
    done
    say "$name ($pid) did not end on SIGTERM; sending SIGKILL"
    kill -KILL "$pid" 2>/dev/null
    for ((i = 0; i < 20; i++)); do
        is_ours_and_alive "$pid" "$started" || return 0
        sleep 0.1
    done
    say "$name ($pid) is still running"
    return 1
}

# Never with auto-start: a call to a name nobody owns would have the bus launch a daemon that
# this script does not know about.
bus() {
    timeout 10 busctl --system --timeout=5 --auto-start=no "$@" 2>/dev/null
}

system_bus_answers() {
    [[ -S "$SYSTEM_BUS_SOCKET" ]] &&
        bus call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetId >/dev/null
}

name_has_owner() {
    [[ "$(bus call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        NameHasOwner s "$1")" == "b true" ]]
}

block_object_exists() {
    bus get-property org.freedesktop.UDisks2 "$UDISKS_BLOCK_PATH/$1" \
        org.freedesktop.UDisks2.Block Device >/dev/null
}

# pkcheck run as the user on its own process: what polkitd answers that user now.
# 0 is "authorized", 1 "not authorized", 2 "needs authentication"; the rest is no answer.
pkcheck_as() {
    # shellcheck disable=SC2016
    runuser -u "$1" -- sh -c 'exec pkcheck --action-id "$1" --process $$' sh "$2" >/dev/null 2>&1
}

user_is_granted() {
    local action
    for action in "${ACTIONS[@]}"; do
        pkcheck_as "$1" "$action" || return 1
    done
}

user_is_refused() {
    local action status
    for action in "${ACTIONS[@]}"; do
        pkcheck_as "$1" "$action"
        status=$?
        ((status == 1 || status == 2)) || return 1
    done
}

show_log() {
    [[ -s "$state_dir/$1" ]] || return 0
    say "last lines of $state_dir/$1:"
    tail -n 20 "$state_dir/$1" >&2
}

# ---------------------------------------------------------------------------------------------
# stop

undo_line() {
    local kind=$1
    shift
    case "$kind" in
    process)
        end_process "$1" "$2" "$3"
        ;;
    bus-socket)
        # The bus we started leaves its socket behind; remove it unless a bus answers there again.
        if [[ -S "$1" ]] && ! system_bus_answers; then
            rm -f "$1"
        fi
        ;;
    file)
        rm -f "$1"
        ;;
    dir)
        # Only when empty: anything in it now was put there by someone else.
        [[ ! -d "$1" ]] || rmdir "$1" 2>/dev/null || { say "left $1: not empty"; return 1; }
        ;;
    daemon-dir)
        # Made for a udisksd started here, which keeps its state files in it once it has set up
        # a loop device or mounted a file system; that daemon has ended by now.
        [[ ! -d "$1" ]] || find "$1" -maxdepth 1 -type f -delete
        [[ ! -d "$1" ]] || rmdir "$1" 2>/dev/null || { say "left $1: not empty"; return 1; }
        ;;
    user)
        getent passwd "$1" >/dev/null || return 0
        userdel "$1" || return 1
        ;;
    *)
        say "unknown line in $state_file: $kind $*"
        return 1
        ;;
    esac
}

do_stop() {
    [[ -f "$state_file" ]] || return 0
    local lines=() left=() i status=0 remove_state_dir=0 log
    mapfile -t lines <"$state_file"
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        [[ -n "${lines[i]}" ]] || continue
        if [[ "${lines[i]}" == state-dir ]]; then
            remove_state_dir=1
            continue
        fi
        # shellcheck disable=SC2086
        if ! undo_line ${lines[i]}; then
            left=("${lines[i]}" "${left[@]}")
            status=1
        fi
    done
    if ((status != 0)); then
        { ((remove_state_dir)) && echo state-dir; printf '%s\n' "${left[@]}"; } >"$state_file"
        say "could not undo: ${left[*]}"
        return 1
    fi
    for log in "${LOGS[@]}"; do
        rm -f "${state_dir:?}/$log"
    done
    rm -f "$state_file"
    ((remove_state_dir == 0)) || rmdir "$state_dir" 2>/dev/null
    return 0
}

# ---------------------------------------------------------------------------------------------
# start

skip() {
    trap '' INT TERM
    say "cannot bring up the services: $*"
    do_stop || true
    exit 77
}

need_tools() {
    local tool
    for tool in busctl dbus-daemon pkcheck runuser useradd userdel getent timeout; do
        command -v "$tool" >/dev/null || skip "'$tool' is not installed"
    done
    polkitd_bin=$(first_executable /usr/lib/polkit-1/polkitd /usr/libexec/polkitd \
        /usr/lib/policykit-1/polkitd) || skip "polkitd is not installed"
    udisksd_bin=$(first_executable /usr/libexec/udisks2/udisksd /usr/lib/udisks2/udisksd) ||
        skip "udisksd is not installed"
    [[ -d /etc/polkit-1/rules.d ]] || skip "/etc/polkit-1/rules.d does not exist"
}

ensure_dir() {
    local dir=$1 mode=$2
    [[ -d "$dir" ]] && return 0
    ensure_dir "$(dirname "$dir")" 0755
    record dir "$dir"
    mkdir -m "$mode" "$dir" || skip "cannot create $dir"
}

# The child writes its own line and then execs the daemon, which keeps its pid and start time:
# the line exists before the daemon does, whenever this script is stopped.
spawn() {
    local name=$1 i
    shift
    (
        me=$BASHPID
        own=$(process_fields "$me") || exit 1
        echo "process $name $me ${own#* }" >>"$state_file"
        exec "$@"
    ) </dev/null >>"$state_dir/$name.log" 2>&1 &
    spawned=$!
    for ((i = 0; i < 100; i++)); do
        grep -q "^process $name $spawned " "$state_file" && break
        sleep 0.01
    done
    spawned_started=$(process_fields "$spawned") || spawned_started="gone"
    spawned_started=${spawned_started#* }
    checkpoint
}

start_system_bus() {
    if system_bus_answers; then
        # A bus started before udisks2 was installed lacks its policy; reloading is harmless.
        bus call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ReloadConfig \
            >/dev/null
        return 0
    fi
    ensure_dir /run/dbus 0755
    # Before the daemon's line, so that stop ends the daemon first and then finds the socket idle.
    record bus-socket "$SYSTEM_BUS_SOCKET"
    # No pid file: one left by a bus that died would make the next start refuse.
    spawn dbus-daemon dbus-daemon --system --nofork --nopidfile
    local i
    for ((i = 0; i < 100; i++)); do
        system_bus_answers && return 0
        is_ours_and_alive "$spawned" "$spawned_started" || break
        sleep 0.1
        checkpoint
    done
    show_log dbus-daemon.log
    skip "the system bus started here does not answer"
}

ensure_user() {
    local user=$1 group
    getent passwd "$user" >/dev/null && return 0
    # The group of nobody rather than a group of its own: userdel then removes the user alone,
    # and never a group of the same name that someone else made.
    group=$(id -g nobody 2>/dev/null) || skip "there is no user nobody to take a group from"
    # Recorded first: stop deletes it only if it exists, and a kill during useradd leaks nothing.
    record user "$user"
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --no-user-group --gid "$group" "$user" || skip "cannot create user $user"
}

# A function rather than a here-document inside $(...): bash parses the text of $(...) only
# when it runs it.
rule_text() {
    local actions
    actions=$(printf '"%s", ' "${ACTIONS[@]}")
    cat <<EOF
// Lets the test user open loop devices, set up loop devices over its own files and mount their
// file systems through UDisks2 without an authentication agent.
// Written and removed by tests/services/system-services.sh.
polkit.addRule(function(action, subject) {
    if ([${actions%, }].indexOf(action.id) >= 0 && subject.user == "$ALLOWED_USER") {
        return polkit.Result.YES;
    }
});
EOF
}

write_rule() {
    local rule
    rule=$(rule_text)
    if [[ -e "$RULE_FILE" ]]; then
        # Left by a start whose state was lost: the same rule, so use it; anything else is not ours.
        [[ "$(cat "$RULE_FILE")" == "$rule" ]] && return 0
        skip "$RULE_FILE exists with other content"
    fi
    record file "$RULE_FILE"
    # polkitd reads only names ending in .rules, so it never sees the half-written file.
    if ! { printf '%s\n' "$rule" >"$RULE_FILE.tmp" && chmod 0644 "$RULE_FILE.tmp" &&
        mv "$RULE_FILE.tmp" "$RULE_FILE"; }; then
        rm -f "$RULE_FILE.tmp"
        skip "cannot write $RULE_FILE"
    fi
}

start_polkitd() {
    name_has_owner org.freedesktop.PolicyKit1 && return 0
    spawn polkitd "$polkitd_bin" --no-debug
    local i
    for ((i = 0; i < 100; i++)); do
        name_has_owner org.freedesktop.PolicyKit1 && return 0
        is_ours_and_alive "$spawned" "$spawned_started" || break
        sleep 0.1
        checkpoint
    done
    show_log polkitd.log
    skip "polkitd did not take its name on the system bus"
}

write_udev_data() {
    local device=$1 major minor file
    major=$((0x$(stat -L -c %t "$device")))
    minor=$((0x$(stat -L -c %T "$device")))
    file="$UDEV_DATA_DIR/b$major:$minor"
    [[ -e "$file" ]] && return 0
    ensure_dir "$UDEV_DATA_DIR" 0755
    record file "$file"
    echo "I:1" >"$file" || skip "cannot write $file"
}

start_udisksd() {
    local names=("$@") ours=0 i name missing
    if ! name_has_owner org.freedesktop.UDisks2; then
        [[ -d /run/udisks2 ]] || record daemon-dir /run/udisks2
        [[ -d /var/lib/udisks2 ]] || record daemon-dir /var/lib/udisks2
        spawn udisksd "$udisksd_bin"
        ours=1
    fi
    for ((i = 0; i < UDISKS_WAIT_S * 10; i++)); do
        missing=""
        if name_has_owner org.freedesktop.UDisks2; then
            for name in "${names[@]}"; do
                block_object_exists "$name" || missing+=" $name"
            done
            [[ -z "$missing" ]] && return 0
        else
            missing=" org.freedesktop.UDisks2"
        fi
        if ((ours)) && ! is_ours_and_alive "$spawned" "$spawned_started"; then
            break
        fi
        sleep 0.1
        checkpoint
    done
    if ((ours == 0)); then
        skip "a udisksd this script did not start runs and does not show:$missing"
    fi
    show_log udisksd.log
    skip "udisksd does not show within ${UDISKS_WAIT_S}s:$missing"
}

start_udev_relay() {
    local folder=$1 i
    command -v blkid >/dev/null || skip "'blkid' is not installed"
    [[ -x /usr/bin/python3 ]] || skip "/usr/bin/python3 is not installed"
    ensure_dir "$UDEV_DATA_DIR" 0755
    # udisksd makes the folder of the user's mounts; stop removes it once it is empty again.
    [[ -d "$(dirname "$MEDIA_DIR")" ]] || record dir "$(dirname "$MEDIA_DIR")"
    [[ -d "$MEDIA_DIR" ]] || record dir "$MEDIA_DIR"
    spawn udev-relay /usr/bin/python3 "$RELAY_SCRIPT" "$folder" "$state_file"
    for ((i = 0; i < 100; i++)); do
        grep -q '^listening' "$state_dir/udev-relay.log" 2>/dev/null && return 0
        is_ours_and_alive "$spawned" "$spawned_started" || break
        sleep 0.1
        checkpoint
    done
    show_log udev-relay.log
    skip "the udev relay did not start"
}

check_policy() {
    local i
    # polkitd watches its rules directories, so a rule written while it runs applies within
    # moments; this also covers a polkitd this script did not start.
    for ((i = 0; i < 100; i++)); do
        user_is_granted "$ALLOWED_USER" && break
        sleep 0.1
        checkpoint
    done
    user_is_granted "$ALLOWED_USER" || skip "polkitd does not grant $ALLOWED_USER the rule's actions"
    user_is_refused "$DENIED_USER" ||
        skip "this machine's polkit rules let $DENIED_USER open devices, so a refusal cannot be seen"
}

do_start() {
    local relay_folder="" devices=() device names=() major
    if [[ "${1:-}" == --relay-loops-under ]]; then
        [[ -d "${2:-}" ]] || { say "--relay-loops-under needs a folder"; exit 2; }
        relay_folder=$2
        shift 2
    fi
    devices=("$@")
    ((${#devices[@]} > 0)) || [[ -n "$relay_folder" ]] || usage
    for device in "${devices[@]}"; do
        [[ -b "$device" ]] || { say "$device is not a block device"; exit 2; }
        major=$((0x$(stat -L -c %t "$device")))
        ((major == 7)) || { say "$device is not a loop device"; exit 2; }
        names+=("$(basename "$(readlink -f "$device")")")
    done
    [[ $(id -u) -eq 0 ]] || { say "cannot bring up the services: not root"; exit 77; }
    if [[ -f "$state_file" ]]; then
        say "$state_file exists: stop the earlier start first"
        exit 2
    fi
    trap 'interrupted=1' INT TERM
    if [[ ! -d "$state_dir" ]]; then
        mkdir -p "$state_dir" || exit 2
        record state-dir
    fi
    need_tools

    start_system_bus
    ensure_user "$ALLOWED_USER"
    ensure_user "$DENIED_USER"
    # Written before polkitd starts, so a polkitd we start has it from its first load.
    write_rule
    start_polkitd
    for device in "${devices[@]}"; do
        write_udev_data "$device"
    done
    [[ -z "$relay_folder" ]] || start_udev_relay "$relay_folder"
    start_udisksd "${names[@]}"
    check_policy
    checkpoint
}

# ---------------------------------------------------------------------------------------------

(($# >= 2)) || usage
command=$1
state_dir=$2
shift 2
[[ -n "$state_dir" ]] || usage
state_file="$state_dir/state"

case "$command" in
start)
    do_start "$@"
    ;;
stop)
    (($# == 0)) || usage
    do_stop
    ;;
*)
    usage
    ;;
esac
