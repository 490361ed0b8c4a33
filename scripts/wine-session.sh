# Sourced by main.sh and test.sh: a headless wine session for the Windows programs.
# Its own prefix in a scratch folder, and one wineserver started detached before the programs run
# and stopped after them, so no program waits for a server to start or to shut down (a server
# started from the calling shell would keep that shell's pipes open and hang the caller).
WINE_DIR=/usr/lib/wine
WINE="$WINE_DIR/wine64"
WINESERVER="$WINE_DIR/wineserver"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

wine_start() {
  export WINEPREFIX="$1"
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  (setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &)
  # The first run creates the prefix (a few seconds); later runs find it.
  setsid "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then "$WINESERVER" -k >/dev/null 2>&1 || true; fi
}

# Sets or (without a value) removes a string value in the prefix's registry, for tests that read
# it the way the lens-design host's surfaces do: wine_reg_set 'HKCU\SOFTWARE\Name' Value [text].
wine_reg_set() {
  if [ "$#" -ge 3 ]; then
    "$WINE" reg add "$1" /v "$2" /t REG_SZ /d "$3" /f </dev/null >/dev/null 2>&1
  else
    "$WINE" reg delete "$1" /v "$2" /f </dev/null >/dev/null 2>&1 || true
  fi
}
