#!/usr/bin/env bash
# Checks the menu entry's launcher without a display: a stand-in program
# beside it reports the directory it was started in. Given the command too,
# checks that it finds the same database by the same rule, and makes it on
# first use.
#   launcher_test.sh LAUNCHER MKDB [NAMELOT-CLI]
set -euo pipefail
launcher=$1 mkdb=$2 cli=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir "$bin"
cp "$launcher" "$bin/namelot-launcher"
cp "$mkdb" "$bin/namelot-mkdb"
cat > "$bin/namelot" <<'STUB'
#!/bin/sh
pwd -P
STUB
chmod +x "$bin/namelot"

failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1: expected '$2', got '$3'"
        failed=1
    fi
}

# XDG_DATA_HOME (absolute) | the data directory the program must run in
cases=(
    "unset|$work/home1/.local/share/namelot"
    "|$work/home2/.local/share/namelot"
    "relative/data|$work/home3/.local/share/namelot"
    "$work/xdg data|$work/xdg data/namelot"
)
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    xdg=${c%%|*} expected=${c#*|}
    home="$work/home$n"
    mkdir -p "$home"
    if [ "$xdg" = unset ]; then
        ran=$(cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$bin/namelot-launcher")
    else
        ran=$(cd "$work" && HOME="$home" XDG_DATA_HOME="$xdg" "$bin/namelot-launcher")
    fi
    check "XDG_DATA_HOME=$xdg: runs in the data directory" "$expected" "$ran"
    check "XDG_DATA_HOME=$xdg: an empty database is made" 0 \
        "$(sqlite3 "file:$expected/Namelot.mdb?mode=ro" 'select count(*) from Kelvara' 2>&1)"
    if [ -n "$cli" ]; then
        # The command, first in a home of its own, then where the launcher ran.
        for h in "$home" "$work/cli$n"; do
            if [ "$xdg" = unset ]; then
                said=$(cd "$work" && env -u XDG_DATA_HOME HOME="$h" "$cli" status | head -n1)
            else
                said=$(cd "$work" && HOME="$h" XDG_DATA_HOME="$xdg" "$cli" status | head -n1)
            fi
            want=${expected/#$home/$h}
            check "XDG_DATA_HOME=$xdg, HOME=$h: the command's database" "database: $want/Namelot.mdb" "$said"
            check "XDG_DATA_HOME=$xdg, HOME=$h: the command's database is ready" 0 \
                "$(sqlite3 "file:$want/Namelot.mdb?mode=ro" 'select count(*) from Kelvara' 2>&1)"
        done
    fi
done

# A second start keeps the user's database as it is.
data="$work/home1/.local/share/namelot"
printf 'kept' > "$data/Namelot.mdb"
(cd / && env -u XDG_DATA_HOME HOME="$work/home1" "$bin/namelot-launcher" > /dev/null)
check "an existing database is kept" kept "$(cat "$data/Namelot.mdb")"

# Started through a symbolic link (as from another directory on PATH), it
# still finds the program beside its real self.
ln -s "$bin/namelot-launcher" "$work/link"
ran=$(cd / && env -u XDG_DATA_HOME HOME="$work/home1" "$work/link")
check "started through a link" "$data" "$ran"

# A folder to open is handed on, named from where the launcher was started.
cat > "$bin/namelot" <<'STUB'
#!/bin/sh
printf '%s\n' "$@"
STUB
ran=$(cd "$work" && env -u XDG_DATA_HOME HOME="$work/home1" "$bin/namelot-launcher" "my folder")
check "a relative folder is made absolute" "$work/my folder" "$ran"
ran=$(cd / && env -u XDG_DATA_HOME HOME="$work/home1" "$bin/namelot-launcher" "/srv/照片")
check "an absolute folder is kept" "/srv/照片" "$ran"

exit $failed
