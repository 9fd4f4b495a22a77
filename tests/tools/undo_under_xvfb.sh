#!/usr/bin/env bash
# The undo of a run of an earlier start, through the real program on an X
# server (Xvfb): a first start renames three files (search, modify, box
# ticked) and is closed; a second start gets Ctrl+Z in the grid, which asks
# "撤销上次修改？" with the folder and the count before anything changes;
# 确定 takes the run back, and Ctrl+Y makes it again. With PICTURE, the question's box is grabbed into it.
#   undo_under_xvfb.sh PROGRAM MKDB XCLOSE [PICTURE]
set -euo pipefail
program=$1 mkdb=$2 xclose=$3 picture=${4:-}
scale=${QT_SCALE_FACTOR:-1}

# A fixed place, so that a picture shows the same folder on every run.
work=/tmp/namelot-undo-$$
[ -n "$picture" ] && work=/tmp/namelot-undo
rm -rf "$work"
mkdir -p "$work"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
samples="$work/样例文件"
mkdir "$samples"
for name in 报告2008.doc 会议纪要2008.txt 预算2008年度.xls; do
    printf 'sample\n' > "$samples/$name"
done
cd "$work"
"$mkdb" Namelot.mdb

fail() { { echo "$1"; cat "$work/out.log" 2>/dev/null || true; } >&2; exit 1; }

# The first viewable window whose title is $1, within 30 s.
wait_window() {
    local w
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        [ -n "$w" ] && xwininfo -id "$w" | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}

# start [FOLDER]: the program, started on FOLDER as a file manager starts it.
start() {
    LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" "$@" >> "$work/out.log" 2>&1 &
    pid=$!
    window=$(wait_window '澜岳文件名称批量修改器') || fail "the window did not appear"
    # There is no window manager to give the window the keyboard.
    xdotool windowfocus --sync "$window"
    sleep 0.3
}

stop() {
    "$xclose" "$window"
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
    wait "$pid" || fail "the program ended with an error"
    pid=""
}

# Clicks at a point of the window given in its own 96-dpi pixels.
click() {
    xdotool mousemove --sync --window "$window" $(($1 * scale)) $(($2 * scale)) click 1
    sleep 0.2
}
type_into() {
    click "$1" "$2"
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 20 "$3"
}

# A message box titled with the application's title: its text is not
# readable from outside, so the files say what it answered.
box() {
    local b
    b=$(wait_window Namelot) || fail "no box appeared ($1)"
    echo "$b"
}
answer() {
    xdotool windowfocus --sync "$1"
    sleep 0.2
    xdotool key Return
    for _ in $(seq 100); do
        xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable" || return 0
        sleep 0.1
    done
    fail "the box did not close"
}

listing() { (cd "$samples" && ls | sort | tr '\n' ' '); }
before=$(listing)

# Started on the folder as a file manager starts it: typing its Chinese name
# through xdotool, which maps each such character to a spare key on the fly,
# can lose one on a busy machine.
start "$samples"
type_into 128 67 2008         # Edit2, the target
type_into 256 67 2009         # Edit3, the replacement
click 372 66                  # CheckBox1, "修改后删除原文件"
click 504 49                  # SpeedButton1, "搜索文件"
# On a busy machine the search may take a while: the run is started only
# once its rows are in the table.
listed=0
for _ in $(seq 200); do
    listed=$(sqlite3 "file:$work/Namelot.mdb?mode=ro" "select count(*) from Kelvara where FileEnable" 2>/dev/null || echo 0)
    [ "$listed" -ge 3 ] && break
    sleep 0.1
done
# The windows then shown say why (a message box, a progress window left).
shown_windows() {
    xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
        xdotool getwindowname "$w" 2>/dev/null || true
    done | tr '\n' ',' || true
}
[ "$listed" -ge 3 ] || fail "the search listed $listed files; windows shown: $(shown_windows)"
sleep 0.5
click 624 49                  # SpeedButton2, "修改文件"
done_box=$(box "文件名称修改成功")
answer "$done_box"
renamed=$(listing)
[ "$renamed" = "会议纪要2009.txt 报告2009.doc 预算2009年度.xls " ] || fail "not renamed: $renamed"
stop

# Started on the folder, so that the directory box names it: a redo on a
# list whose folder the box does not name would ask first.
start "$samples"
click 300 250                 # the grid
xdotool key --clearmodifiers ctrl+z
question=$(box "撤销上次修改？")
[ "$(listing)" = "$renamed" ] || fail "files changed before the question was answered"
if [ -n "$picture" ]; then
    import -window "$question" "$picture"
    echo "$picture: $(identify -format '%wx%h' "$picture")"
fi
answer "$question"
undone_box=$(box "上次修改已撤销")
answer "$undone_box"
[ "$(listing)" = "$before" ] || fail "not undone: $(listing)"
# And made again: Ctrl+Y, the run's own message, the new names back.
click 300 250                 # the grid
xdotool key --clearmodifiers ctrl+y
redone_box=$(box "文件名称修改成功")
answer "$redone_box"
[ "$(listing)" = "$renamed" ] || fail "not redone: $(listing)"
stop
echo "undone after a restart, once asked, and redone: $(listing)"
