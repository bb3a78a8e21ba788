#!/bin/sh
# xvfb.sh start FILE: starts Xvfb on a free display and writes ":N" to FILE (its pid to FILE.pid).
# xvfb.sh stop FILE: stops that Xvfb.
set -eu
file=$2
case $1 in
start)
    rm -f "$file" "$file.pid" "$file.fifo"
    mkfifo "$file.fifo"
    # -displayfd picks the first free display and writes its number once the server is ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$file.fifo" >"$file.log" 2>&1 &
    echo $! >"$file.pid"
    read -r display <"$file.fifo" || true
    rm -f "$file.fifo"
    if [ -z "${display:-}" ]; then
        echo "Xvfb did not start:" >&2
        cat "$file.log" >&2
        exit 1
    fi
    echo ":$display" >"$file"
    ;;
stop)
    if [ -f "$file.pid" ]; then
        kill "$(cat "$file.pid")" 2>/dev/null || true
    fi
    rm -f "$file" "$file.pid"
    ;;
esac
