#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated devices on loopback and the program.
# The simulators stop when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what this command runs: the program and the simulators (the tests build with run-tests.sh).
TARGETS="${TARGETS:-lumetra-duzu-3d profile-sensor-sim sl3d-sensor-sim pointstream-server}" scripts/build.sh
BIN=build/bin
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
start_sim() {
  if [ -x "$BIN/$1" ]; then
    shift_name=$1; shift
    "$BIN/$shift_name" "$@" >"build/$shift_name.log" 2>&1 &
    pids+=($!)
    echo "started $shift_name $* (log: build/$shift_name.log)"
  fi
}
# The demo's own values in the settings file beside the program (the rest of the file is kept), so
# that a first Connect shows a growing cloud coloured by its heights: room for 10 million points
# before the cloud starts again, and colours scaled to the heights the cloud holds.
SETTINGS=$BIN/ProgramSettings.ini
set_setting() {
  [ -f "$SETTINGS" ] || echo "[PROGRAM_SETTINGS]" >"$SETTINGS"
  if grep -q "^$1=" "$SETTINGS"; then sed -i "s/^$1=.*/$1=$2/" "$SETTINGS"; else echo "$1=$2" >>"$SETTINGS"; fi
}
if [ ! -f "$SETTINGS" ]; then
  # A new file: the simulated profile sensor's address, 0.02 mm of travel per encoder count (the
  # simulated conveyor then passes at 100 mm/s, not 5 m/s), and a view from above and aside, so the
  # cloud growing along the travel shows its length and its heights.
  for part in A:127 B:0 C:0 D:1; do set_setting "IPAdresses0${part%%:*}" "${part##*:}"; done
  set_setting EncoderFactor 0.02
  set_setting RotateX 35
  set_setting RotateY -30
fi
set_setting MaxAmountOfProfiles 10000000
set_setting AutoscaleColor 1
set_setting UseIntensityAsColor 0
start_sim profile-sensor-sim
start_sim sl3d-sensor-sim
start_sim pointstream-server
"$BIN/lumetra-duzu-3d"
