#!/usr/bin/env bash
# The layers the build must hold, checked on the sources:
#  1. a folder includes only from itself and the layers below it (the table below);
#  2. a target links only targets of its own folder and of the layers below it, by the same table;
#  3. no device or acquisition library links a UI library;
#  4. a tree configured with -DLUMETRA_BUILD_GUI=OFF compiles and links no window library;
#  5. the include graph between the program's own folders (app/acquisition, app/forms, app/sources) has
#     no cycle, so each of them can be understood, and built, on top of the ones it includes;
#  6. every C++ file follows .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include from, besides itself
declare -A ALLOWED=(
  [platform]=""
  [devices]="platform"
  [viewer]="platform"
  [recording]="platform"
  [profile_sensor]="platform devices viewer recording"
  [sensor3d]="platform devices viewer recording"
  [pointstream]="platform viewer recording"
  [settings]="platform viewer profile_sensor sensor3d pointstream"
  [replay]="platform devices viewer recording profile_sensor sensor3d pointstream"
  [tools]="platform devices profile_sensor pointstream recording"
  [cli]="platform devices viewer recording profile_sensor sensor3d pointstream replay settings"
)
LAYERS="platform devices viewer recording profile_sensor sensor3d pointstream replay settings tools cli app"

failed=0
for folder in "${!ALLOWED[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z0-9_]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    case " $LAYERS " in *" $target "*) ;; *) continue ;; esac
    case " ${ALLOWED[$folder]} " in
      *" $target "*) ;;
      *) echo "layer: $file:$line includes $target/ from a lower layer ($folder/)"; failed=1 ;;
    esac
  done < <(grep -rnE '^\s*#\s*include "[a-z0-9_]+/' --include='*.h' --include='*.cpp' "$folder" || true)
done

# Every add_library, add_executable and target_link_libraries statement of the tree, each read whole
# however many lines it spans, comments left out: "file:line:command first-argument more-arguments...".
cmake_statements() {
  find . -path ./.git -prune -o -path './build*' -prune -o -name CMakeLists.txt -print0 | sort -z |
    xargs -0 awk '
      FNR == 1 { open = 0 }
      {
        text = ""; quoted = 0
        for (i = 1; i <= length($0); i++) {
          c = substr($0, i, 1)
          if (c == "\"") quoted = !quoted
          if (c == "#" && !quoted) break
          text = text c
        }
        if (!open && match(text, /(^|[^A-Za-z0-9_])(target_link_libraries|add_library|add_executable)[ \t]*\(/)) {
          text = substr(text, RSTART); sub(/^[^A-Za-z_]/, "", text)
          open = 1; depth = 0; statement = ""; first = FNR
        }
        if (!open) next
        for (i = 1; i <= length(text); i++) {
          c = substr(text, i, 1)
          if (c == "(") depth++
          if (c == ")" && --depth == 0) { text = substr(text, 1, i - 1); break }
        }
        statement = statement " " text
        if (depth == 0) {
          sub(/\(/, " ", statement); gsub(/[ \t]+/, " ", statement); sub(/^ /, "", statement)
          file = FILENAME; sub(/^\.\//, "", file)
          print file ":" first ":" statement; open = 0
        }
      }'
}
statements=$(cmake_statements)

# The folder of each target is the top folder of the CMakeLists.txt that defines it; what the top
# CMakeLists.txt itself defines (the one forms library) is the program's own.
declare -A LAYER_OF=()
while IFS=: read -r file _ statement; do
  read -r _ name _ <<<"$statement"
  folder=${file%%/*}
  [ "$folder" = CMakeLists.txt ] && folder=app
  LAYER_OF[$name]=$folder
done < <(grep -E ':(add_library|add_executable) ' <<<"$statements")

# 2. A target links only targets of its own folder and of the layers below it (the include table). The
# test, benchmark and fuzzer folders are above every layer.
while IFS=: read -r file line statement; do
  read -r _ target libraries <<<"$statement"
  folder=${LAYER_OF[$target]:-}
  [ -n "$folder" ] && [ -n "${ALLOWED[$folder]+set}" ] || continue
  for library in $libraries; do
    linked=${LAYER_OF[$library]:-}
    [ -z "$linked" ] || [ "$linked" = "$folder" ] && continue
    case " ${ALLOWED[$folder]} " in
      *" $linked "*) ;;
      *) echo "layer: $file:$line: $target ($folder/) links $library of a higher layer ($linked/)"; failed=1 ;;
    esac
  done
done < <(grep -E ':target_link_libraries ' <<<"$statements")

# 3. Device and acquisition libraries ask their questions through platform/UserDialogs.h and link no UI
# library.
ui_libs='Qt6::(Widgets|Gui|OpenGL|Charts)|lumetra_forms|lumetra_platform_ui'
device_libs='(profilink[a-z0-9_]*|lumetra_(profile_sensor|sensor3d|stream|acquisition|discovery|recording|replay)[a-z0-9_]*|lumetra_platform)'
if grep -E ":target_link_libraries $device_libs( [^ ]+)* ($ui_libs)( |\$)" <<<"$statements"; then
  echo "layer: a device library links a UI library"
  failed=1
fi

# 4. -DLUMETRA_BUILD_GUI=OFF builds no widget: in a tree configured so (a few seconds, nothing is
# compiled) no target compiles with or links Qt Widgets, Qt OpenGL, Qt Charts, GLU or GLEW, and only the
# 3D-sensor simulator takes Qt Gui (and the GL libraries Qt Gui links): it writes its camera pictures
# through QImage, without a window system.
nogui=$(mktemp -d)
trap 'rm -rf "$nogui"' EXIT
if cmake -S . -B "$nogui" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_BUILD_GUI=OFF >"$nogui/configure.log" 2>&1; then
  gui_users=$(awk -v widgets='Qt6?(Widgets|OpenGL|OpenGLWidgets|Charts)|QT_(WIDGETS|OPENGL|OPENGLWIDGETS|CHARTS)_LIB|lib(GLU|GLEW)[.]so' \
    -v gui='Qt6?Gui|QT_GUI_LIB|lib(GL|GLX|OpenGL)[.]so' -v gui_allowed='sl3d-sensor-sim' '
    /^build / {
      target = ""
      if (match($0, /: (C|CXX)_(COMPILER|EXECUTABLE_LINKER|STATIC_LIBRARY_LINKER|SHARED_LIBRARY_LINKER|MODULE_LIBRARY_LINKER)__[^ ]+/)) {
        target = substr($0, RSTART, RLENGTH); sub(/^[^_]*_[A-Z_]*__/, "", target); sub(/_RelWithDebInfo$/, "", target)
      }
      next
    }
    target != "" && /^  (DEFINES|INCLUDES|FLAGS|LINK_FLAGS|LINK_LIBRARIES) = / {
      if (!(target in named) && (match($0, widgets) || (target != gui_allowed && match($0, gui)))) {
        print target " (" substr($0, RSTART, RLENGTH) ")"; named[target] = 1
      }
    }' "$nogui/build.ninja" | sort)
  if [ -n "$gui_users" ]; then
    echo "gui: with -DLUMETRA_BUILD_GUI=OFF these targets still compile or link a window library:"
    sed 's/^/  /' <<<"$gui_users"
    failed=1
  fi
else
  echo "gui: a tree with -DLUMETRA_BUILD_GUI=OFF does not configure:"
  tail -n 20 "$nogui/configure.log"
  failed=1
fi

# The program's folders include each other along one direction only; a cycle is printed with one
# include line for each of its steps.
APP_FOLDERS="acquisition forms sources"
declare -A APP_EDGES=() VISIT=()
for folder in $APP_FOLDERS; do
  APP_EDGES[$folder]=$(grep -rhoE '^\s*#\s*include "app/[a-z0-9_]+/' --include='*.h' --include='*.cpp' "app/$folder" |
    sed -E 's/.*"app\/([a-z0-9_]+)\/.*/\1/' | sort -u | tr '\n' ' ' || true)
done
cycle=""
# Depth-first walk; VISIT is 1 while a folder is on the current path, 2 once it is done.
visit() {
  local node=$1 path=$2 next step on
  VISIT[$node]=1
  for next in ${APP_EDGES[$node]}; do
    [ "$next" = "$node" ] && continue
    case " $APP_FOLDERS " in *" $next "*) ;; *) continue ;; esac
    if [ "${VISIT[$next]:-0}" = 1 ]; then
      on=0
      for step in $path $node; do
        [ "$step" = "$next" ] && on=1
        [ "$on" = 1 ] && cycle="$cycle$step "
      done
      cycle="$cycle$next"
      return 1
    fi
    if [ "${VISIT[$next]:-0}" = 0 ] && ! visit "$next" "$path $node"; then
      return 1
    fi
  done
  VISIT[$node]=2
}
for folder in $APP_FOLDERS; do
  if [ "${VISIT[$folder]:-0}" = 0 ] && ! visit "$folder" ""; then
    break
  fi
done
if [ -n "$cycle" ]; then
  echo "layer: the includes between app/ folders form a cycle: ${cycle// / -> }"
  read -ra steps <<<"$cycle"
  for ((i = 0; i + 1 < ${#steps[@]}; i++)); do
    grep -rnE "^\s*#\s*include \"app/${steps[i + 1]}/" --include='*.h' --include='*.cpp' "app/${steps[i]}" |
      head -n 1 | sed 's/^/  /'
  done
  failed=1
fi

# Every C++ file of the tree, not only the lines of the last change, so no file drifts unseen.
drifted=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 50 clang-format --dry-run 2>&1 |
  grep -oE '^[^:]+\.(cpp|h)' | sort -u || true)
if [ -n "$drifted" ]; then
  echo "format: these files differ from .clang-format (run: clang-format -i on them):"
  head -n 40 <<<"$drifted"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "Layers and format hold."
exit "$failed"
