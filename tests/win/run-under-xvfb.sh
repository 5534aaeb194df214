#!/bin/sh
# Runs a cross-built Windows program under Wine on a private Xvfb display,
# in a Wine prefix that has a Chinese font (the window's texts are Chinese).
#   run-under-xvfb.sh PROGRAM.exe [MORVANE.exe]
#     runs PROGRAM (the window's tests) with MORVANE_EXE naming morvane.exe
#   run-under-xvfb.sh --screenshot OUT.png MORVANE.exe
#     starts morvane.exe in a Wine desktop and saves a picture of its window
# WINEPREFIX names the prefix (made when missing; default build-win/wineprefix-window).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=${WINEPREFIX:-$PWD/build-win/wineprefix-window}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

shot=""
if [ "${1:-}" = "--screenshot" ]; then
  shot=$2
  shift 2
fi
program=$1
morvane=${2:-}

# A display number nobody holds.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
# A run that fails says at which step, even where the step itself prints
# nothing (Wine's tools are quiet here).
step="starting Xvfb"
cleanup() {
  status=$?
  "$wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "run-under-xvfb: exit status $status while $step" >&2
  fi
}
trap cleanup EXIT
export DISPLAY=":$n"
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "/tmp/.X11-unix/X$n" ] || echo "run-under-xvfb: Xvfb :$n has not started after 5 seconds" >&2

# A registry value, tried twice: a value that cannot be set is reported and
# the run goes on, as the tests then say what it changes.
set_value() {
  "$wine" reg add "$@" /f >/dev/null 2>&1 || { sleep 1 && "$wine" reg add "$@" /f >/dev/null 2>&1; } ||
    echo "run-under-xvfb: could not set $1 $3 in the Wine registry" >&2
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step="making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w || true
  [ -f "$WINEPREFIX/system.reg" ] || echo "run-under-xvfb: wineboot made no registry in $WINEPREFIX" >&2
fi
step="setting up the prefix's fonts"
# A Chinese face for the hints, and for Tahoma's characters beyond Latin
# (Windows links Tahoma to its Chinese fonts the same way).
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
linked=""
# Wine's own faces (Tahoma, Marlett for the caption buttons; package
# fonts-wine) where the prefix does not find them by itself.
for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf /usr/share/wine/fonts/marlett.ttf \
            /usr/share/fonts/truetype/arphic/uming.ttc /usr/share/fonts/truetype/arphic/ukai.ttc \
            /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc; do
  if [ -f "$font" ]; then
    cp -f "$font" "$fonts/"
  fi
done
if [ -f "$fonts/uming.ttc" ]; then
  linked="uming.ttc,AR PL UMing CN"
elif [ -f "$fonts/wqy-zenhei.ttc" ]; then
  linked="wqy-zenhei.ttc,WenQuanYi Zen Hei"
fi
if [ -z "$(ls "$fonts")" ]; then
  echo "run-under-xvfb: no Chinese font found (install fonts-arphic-uming)" >&2
  exit 1
fi
if [ -n "$linked" ]; then
  set_value 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d "$linked"
fi

# Xvfb has no window manager: Wine places its windows itself rather than
# wait for a manager to answer each hide and destroy.
set_value 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N

windows_path() {
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr '/' '\\'
}

if [ -n "$shot" ]; then
  step="taking the screenshot"
  # A Wine desktop draws the window's frame and caption (Xvfb has no window manager).
  "$wine" explorer /desktop=morvane,640x400 "$program" >/dev/null 2>&1 &
  app=$!
  sleep 8
  xwd -root -silent >"$shot.xwd"
  python3 "$here/../../scripts/xwd-to-png.py" "$shot.xwd" "$shot" \
    0 0 640 400 "${MORVANE_SHOT_MARGIN:-8}"
  rm -f "$shot.xwd"
  kill "$app" 2>/dev/null || true
  exit 0
fi

if [ -n "$morvane" ]; then
  MORVANE_EXE=$(windows_path "$morvane")
  export MORVANE_EXE
fi
step="running $program"
"$wine" "$program"
