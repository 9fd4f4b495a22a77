#!/usr/bin/env bash
# Starts the real program on an X server (Xvfb) in a directory holding a fresh
# Namelot.mdb, checks that its window appears with its title and client size,
# closes it as a window manager would, and checks the exit code.
#   program_smoke.sh [--folder] PROGRAM MKDB XCLOSE
#   program_smoke.sh [--folder] --launcher LAUNCHER XCLOSE
# The second form starts an installed program as the desktop menu does, for a
# new user whose home is empty, and also checks that it runs in the user's
# data directory with a database made there. With --folder the program is
# started with a folder, as a file manager's "Open With" does, and the
# directory box must show it.
set -euo pipefail
folder=""
if [ "$1" = --folder ]; then
    folder=yes
    shift
fi
launcher=""
if [ "$1" = --launcher ]; then
    launcher=$2 xclose=$3
else
    program=$1 mkdb=$2 xclose=$3
fi

work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

arguments=()
if [ -n "$folder" ]; then
    folder="$work/照片 2008"
    mkdir "$folder"
    arguments=("$folder")
    # Its name is shown through the locale's character set.
    export LC_ALL=C.UTF-8
fi
if [ -n "$launcher" ]; then
    export HOME="$work/home"
    unset XDG_DATA_HOME
    mkdir "$HOME"
    data="$HOME/.local/share/namelot"
    "$launcher" "${arguments[@]}" > "$work/out.log" 2>&1 &
else
    "$mkdb" Namelot.mdb
    "$program" "${arguments[@]}" > "$work/out.log" 2>&1 &
fi
pid=$!

# Up to 30 s: a busy machine (builds beside the tests) can take ten.
window=""
for _ in $(seq 300); do
    window=$(xdotool search --name '^澜岳文件名称批量修改器$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && xwininfo -id "$window" | grep -q "Map State: IsViewable" && break
    window=""
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/out.log"; exit 1; }

info=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
echo "window $window: ${width}x${height}"
[ "$width" = 705 ] && [ "$height" = 433 ] || { echo "wrong client size"; exit 1; }
kill -0 "$pid"
if [ -n "$launcher" ]; then
    [ -f "$data/Namelot.mdb" ] || { echo "no database in $data"; exit 1; }
    [ "$(readlink -f "/proc/$pid/cwd")" = "$(readlink -f "$data")" ] \
        || { echo "the program does not run in $data"; exit 1; }
    echo "running in $data"
fi

if [ -n "$folder" ]; then
    # The directory box's text, copied out as a user would: a click into the
    # box (Edit1, at 240,35), select all, copy. script/deps installs xclip;
    # without it the clipboard cannot be read, which is said, not taken for
    # an empty box.
    command -v xclip >/dev/null || { echo "xclip is missing: run script/deps"; exit 1; }
    xdotool windowfocus --sync "$window"
    xdotool mousemove --sync --window "$window" 240 35 click 1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    shown=""
    for _ in $(seq 50); do
        shown=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ -n "$shown" ] && break
        sleep 0.1
    done
    [ "$shown" = "$folder" ] || { echo "the directory box shows '$shown', not '$folder'"; exit 1; }
    echo "the directory box shows $folder"
fi

"$xclose" "$window"
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end after its window was closed"
    exit 1
fi
wait "$pid" && code=0 || code=$?
echo "exit code $code"
[ "$code" = 0 ]
