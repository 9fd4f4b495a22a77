#!/bin/sh
# Runs a test program as on a system without a machine id (a container
# image, a chroot): in a mount namespace of its own, where the id's files
# read empty. Skipped where no mount namespace can be made (not root, no
# user namespaces).
#   without_machine_id.sh PROGRAM [ARGUMENTS...]
if ! unshare -m true 2>/dev/null; then
    echo "skipped: no mount namespace can be made here (it needs root or user namespaces)"
    exit 77
fi
exec unshare -m sh -c '
    for id in /etc/machine-id /var/lib/dbus/machine-id; do
        if [ -e "$id" ]; then
            mount --bind /dev/null "$id" || exit 1
        fi
    done
    if [ -s /etc/machine-id ] || [ -s /var/lib/dbus/machine-id ]; then
        echo "the machine id is still readable" >&2
        exit 1
    fi
    exec "$@"' sh "$@"
