#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64, quietly and without install dialogs. The Wine
# prefix is KW_WINEPREFIX (scripts/test-windows.sh makes a fresh one in a temporary folder); a
# prefix is created on first use.
set -euo pipefail
if [ -z "${KW_WINEPREFIX:-}" ]; then
    echo "wine-run.sh: set KW_WINEPREFIX to a folder for the Wine prefix" >&2
    exit 2
fi
export WINEPREFIX="$KW_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs .NET or an HTML engine, and asking for them opens dialogs.
export WINEDLLOVERRIDES="mscoree=;mshtml=;${WINEDLLOVERRIDES:-}"
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    wine="$(command -v wine64 || command -v wine)"
fi
exec "$wine" "$@"
