#!/bin/sh
# Makes wine's prefix WINEPREFIX on first use and starts its server, before the tests that run
# programs under wine. The server outlives the programs and would hold their pipes open, so it
# is started here with its streams detached; it ends 30 seconds after the last program.
set -u
: "${WINEPREFIX:?names no prefix; the tests keep one in the build tree}"
export WINEDEBUG=-all
wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot cannot make the prefix $WINEPREFIX"; exit 1; }
wineserver -p30 </dev/null >/dev/null 2>&1 || true  # fails if one runs already
