#!/usr/bin/env bash
# Smoke test of the game: runs the built game under Xvfb on a copy of the demo
# data for some frames: from the menu, straight into the first level, and on
# into the second level. Fails when the game does not end by itself with
# status 0, prints a GL error, or cannot import one of the demo models.
# Usage: scripts/smoke-game.sh [path to duzgame] (default: build/game/game/duzgame)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$(realpath "${1:-$root/build/game/game/duzgame}")"
[ -x "$game" ] || { echo "no game at $game (build it with scripts/run-game.sh or -DDUZ_BUILD_GAME=ON)"; exit 1; }
work="$(mktemp -d)"
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb"; rm -rf "$work"' EXIT
python3 "$root/scripts/make-demo-data.py" "$work" >/dev/null
cd "$work"

# One X server for every run (xvfb-run would start one a run). The game's
# window fills the screen, so what a run leaves of the pointer is inside the
# next one's window as on a new server.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [ "$(wc -l <"$work/display")" -ge 1 ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[ "$(wc -l <"$work/display")" -ge 1 ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset XAUTHORITY
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
for autostart in 0 1 2; do
  log="$work/run-$autostart.log"
  # One run without a sound device it can open: the game plays into a null
  # device and says so once.
  driver=dummy
  [ "$autostart" -eq 1 ] && driver=no-such-driver
  # The menu is still; both levels play with their first second's messages
  # and all the snow from the first frame (the walks below play on past it).
  if ! SDL_AUDIODRIVER=$driver DUZ_GAME_LOG=1 DUZ_GAME_AUTOQUIT_FRAMES=60 DUZ_GAME_AUTOSTART=$autostart timeout 120 \
       "$game" >"$log" 2>&1; then
    cat "$log"; echo "smoke test failed (autostart=$autostart)"; exit 1
  fi
  if grep -q "GL Error" "$log"; then
    cat "$log"; echo "smoke test saw GL errors (autostart=$autostart)"; exit 1
  fi
  grep -q "Loading, please wait ..." "$log" || { cat "$log"; echo "no banner"; exit 1; }
  if grep -q "model not imported" "$log"; then
    grep "model not imported" "$log"; echo "smoke test could not import models (autostart=$autostart)"; exit 1
  fi
  if [ "$driver" != dummy ] && [ "$(grep -c "^No sound device (.*): the music plays into a null device$" "$log")" -ne 1 ]; then
    cat "$log"; echo "no single word of the null sound device (autostart=$autostart)"; exit 1
  fi
  echo "autostart=$autostart: $(grep -c "^model " "$log") models imported"
done

# The scripted walk on the fixed-step clock (what bench/GameFrameTimeBench
# times): two runs end on the same picture, a run standing still on another,
# and the frame times have a line a frame.
for run in walk1 walk2 stand; do
  walk=1
  [ "$run" = stand ] && walk=0
  if ! DUZ_GAME_WALK=$walk DUZ_GAME_FIXED_STEP=0.0166666667 DUZ_GAME_AUTOQUIT_FRAMES=120 DUZ_GAME_AUTOSTART=1 \
       DUZ_GAME_SCREENSHOT="$work/$run.ppm" DUZ_GAME_FRAME_TIMES="$work/$run.txt" timeout 120 \
       "$game" >"$work/$run.log" 2>&1; then
    cat "$work/$run.log"; echo "the scripted run failed ($run)"; exit 1
  fi
  if grep -q "GL Error" "$work/$run.log"; then
    cat "$work/$run.log"; echo "smoke test saw GL errors ($run)"; exit 1
  fi
  [ "$(grep -cE '^[0-9]+[.][0-9]+$' "$work/$run.txt")" -eq 120 ] ||
    { cat "$work/$run.txt"; echo "not a frame time for each of 120 frames ($run)"; exit 1; }
done
cmp -s "$work/walk1.ppm" "$work/walk2.ppm" || { echo "two walks on the fixed clock ended on different pictures"; exit 1; }
cmp -s "$work/walk1.ppm" "$work/stand.ppm" && { echo "the scripted walk ended where standing still does"; exit 1; }
echo "scripted walk: repeatable"

# A physics engine that cannot start is reported on the console, log or no log,
# and ends the game.
log="$work/run-nophysics.log"
if DUZ_PHYSICS_CREATE_ERROR=2 timeout 120 "$game" >"$log" 2>/dev/null; then
  cat "$log"; echo "the game went on without its physics engine"; exit 1
fi
grep -q "^SDK create error (2 - NXCE_WRONG_VERSION)." "$log" &&
  grep -q "^Unable to initialize the PhysX SDK, exiting the sample." "$log" ||
  { cat "$log"; echo "the physics start-up error did not reach the console"; exit 1; }
echo "physics start-up error: reported"

# kill and timeout end the game while it plays (its music started).
log="$work/run-sigterm.log"
DUZ_GAME_LOG=1 DUZ_GAME_AUTOSTART=1 "$game" >"$log" 2>&1 &
runner=$!
for _ in $(seq 1200); do
  grep -qE "^(playing sound|Fmod not initialized!|soundfile not loaded!|file could not played)$" "$log" && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
grep -qE "^(playing sound|Fmod not initialized!|soundfile not loaded!|file could not played)$" "$log" ||
  { cat "$log"; echo "the game did not come up"; exit 1; }
kill -TERM "$runner"
for _ in $(seq 200); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
  kill -KILL "$runner" 2>/dev/null || true
  wait "$runner" || true
  echo "the game did not end on SIGTERM"; exit 1
fi
wait "$runner" || true
echo "SIGTERM: the game ended"
echo "game smoke test passed"
