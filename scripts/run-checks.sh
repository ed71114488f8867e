#!/usr/bin/env bash
# The reliability checks that follow the plain test run:
#  0. the layers and the format of changed lines (scripts/check-layers.sh),
#  1. the tests built with AddressSanitizer + UndefinedBehaviorSanitizer, then the random operator
#     (MONKEY_SECONDS, 120 by default; LUMETRA_MONKEY_SEED replays a run),
#  2. the threaded tests built with ThreadSanitizer,
#  3. every fuzzer for a bounded time (FUZZ_SECONDS each), built in the AddressSanitizer tree: clang
#     compiles it, so the libraries under test are compiled once for the tests and the fuzzers.
# Any sanitizer report or fuzzer crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-12}
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Each stage names the time spent so far, so a slow stage shows in the log.
stage() { echo "== $1 (after ${SECONDS}s)"; }

# Every parser of outside input, the device links and their drivers, the stream client, the 3D opening
# and the command-line tool.
ASAN_TESTS="settings_tests platform_unit_tests acquisition_unit_tests discovery_unit_tests profile2d_file_test
  profile_sensor_linearization_tests profilink_tests test_sensor3d_command_channel sensor3d_scan_tests
  sensor3d_settings_tests stream_reassembly_test stream_processing_test test_viewer_store test_viewer_files
  test_viewer_colors test_viewer_picking cli_unit_tests stream_client_test profile_sensor_driver_tests
  test_sensor3d_binding test_sensor3d_opening cli_tests profile2d_save_test recording_tests replay_tests"
# The windows: forms opened and closed, the render thread, the whole-program journeys.
ASAN_GUI_TESTS="acquisition_window_tests acquisition_window_sim_tests acquisition_sensor3d_controls_tests
  app_forms_tests discovery_gui_tests platform_gui_tests profile2d_drawing_test profile2d_chart_test
  profile_sensor_settings_dialog_tests profile_sensor_settings_acquisition_tests test_sensor3d_forms
  test_sensor3d_live_forms stream_dialog_test viewer_render_gui_tests viewer_render_gl_tests journey_profilesensor
  journey_tcpserver journey_sensor3d journey_sourceswitch journey_sensor3dswitch journey_termination
  journey_recording"
MONKEY_SECONDS=${MONKEY_SECONDS:-120}
SIMULATORS="profile-sensor-sim sl3d-sensor-sim pointstream-server discovery-responder Profilink3D VideoEncoder_v120"

stage "Layers and format"
scripts/check-layers.sh

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan TARGETS="$(echo $ASAN_TESTS $ASAN_GUI_TESTS) monkey_run $SIMULATORS fuzzers" CC=clang CXX=clang++ \
  scripts/build.sh -DLUMETRA_SANITIZE="address;undefined" -DLUMETRA_FUZZ=ON -DLUMETRA_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" ctest --test-dir build-asan --output-on-failure --no-tests=error \
  -j "$JOBS" -R "^($(echo $ASAN_TESTS | tr ' ' '|'))\$"
# The windows load the software GL driver, whose generated code leaks by design and cannot be named in a
# leak suppression (its frames have no module): they run with the address checks, not the leak check.
echo "-- windows"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" ctest --test-dir build-asan --output-on-failure --no-tests=error \
  -j "$JOBS" -R "^($(echo $ASAN_GUI_TESTS | tr ' ' '|'))\$"
echo "-- random operator, ${MONKEY_SECONDS}s (seeded; the log names the seed)"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" LUMETRA_MONKEY_SECONDS="$MONKEY_SECONDS" \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -R '^monkey_run$'

stage "ThreadSanitizer (threaded paths)"
# Store appends against readers, the acquisition library against its callers, the acquisition thread
# against the window's state and store, the stream receive thread against sink removal, the 3D-sensor
# command channel against its three callers, the scan thread against the UI thread's calls, the published
# profile and the 2D save against the acquisition thread, the parallel file loader, the command-line
# recorder, the 3D opening, the stream and 3D soak runs, the replay player against its controls, the
# render loop's inbox against its posters.
TSAN_TESTS="platform_unit_tests test_viewer_store stream_client_test profilink_tests
  profile_sensor_driver_tests test_sensor3d_command_channel sensor3d_scan_tests acquisition_sim_tests
  test_sensor3d_scan_run acquisition_unit_tests profile2d_save_test test_viewer_files cli_tests
  test_sensor3d_opening soak_stream_tests soak_sensor3d_tests replay_tests viewer_render_queue_tests"
BUILD_DIR=build-tsan TARGETS="$(echo $TSAN_TESTS) $SIMULATORS" \
  scripts/build.sh -DLUMETRA_SANITIZE=thread -DLUMETRA_BUILD_BENCH=OFF
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$JOBS" -R "^($(echo $TSAN_TESTS | tr ' ' '|'))\$"

stage "Fuzzing (${FUZZ_SECONDS}s per target)"
# Every fuzz_* target of fuzz/CMakeLists.txt runs.
mkdir -p test-output
for fuzzer in build-asan/bin/fuzz_*; do
  name=${fuzzer##*/fuzz_}
  corpus=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$corpus/" 2>/dev/null || true
  echo "-- $name"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  log="test-output/fuzz-$name.log"
  if ! "$fuzzer" "${dict[@]}" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="test-output/fuzz-$name-" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    exit 1
  fi
  grep -h 'stat::number_of_executed_units' "$log"
  rm -rf "$corpus"
done
echo "Reliability checks passed in ${SECONDS}s."
