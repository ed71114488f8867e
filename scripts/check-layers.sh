#!/usr/bin/env bash
# The layers the build must hold, checked on the sources:
#  1. a folder includes only from itself and the layers below it (the table below);
#  2. no device or acquisition library links a UI library;
#  3. the include graph between the program's own folders (app/acquisition, app/forms, app/sources) has
#     no cycle, so each of them can be understood, and built, on top of the ones it includes;
#  4. the lines changed since FORMAT_BASE (default: the previous commit) follow .clang-format.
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

# Device and acquisition libraries ask their questions through platform/UserDialogs.h and link no UI
# library; each link statement is read whole, however many lines it spans.
ui_libs='Qt6::(Widgets|Gui|OpenGL|Charts)|lumetra_forms|lumetra_platform_ui'
device_libs='(profilink[a-z0-9_]*|lumetra_(profile_sensor|sensor3d|stream|acquisition|discovery|recording|replay)[a-z0-9_]*|lumetra_platform)'
links=$(find devices profile_sensor sensor3d pointstream recording replay platform -name CMakeLists.txt -print0 |
  xargs -0 awk '/target_link_libraries\(/ { statement = ""; open = 1 }
                open { statement = statement " " $0 }
                open && /\)/ { print FILENAME ":" statement; open = 0 }')
if grep -E "target_link_libraries\($device_libs[[:space:]][^)]*($ui_libs)" <<<"$links"; then
  echo "layer: a device library links a UI library"
  failed=1
fi
# The libraries below the settings record and the program link neither (lumetra_forms gathers every
# subsystem's forms and is the program's own).
if grep -rnE "target_link_libraries\((lumetra_(platform|viewer|recording|stream|profile_sensor|acquisition|discovery|sensor3d)[a-z_]*) [^)]*(lumetra_settings|lumetra_cli|lumetra_acquisition_window)" \
  --include=CMakeLists.txt platform viewer recording pointstream profile_sensor sensor3d; then
  echo "layer: a library below the settings record links a library of a higher layer"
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

base=${FORMAT_BASE:-HEAD~1}
if git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  changes=$(git clang-format --binary clang-format --diff "$base" -- '*.cpp' '*.h' 2>/dev/null || true)
  if [ -n "$changes" ] && ! grep -qE '^(no modified files to format|clang-format did not modify any files)' <<<"$changes"; then
    echo "format: lines changed since $base differ from .clang-format (run: git clang-format $base):"
    head -n 40 <<<"$changes"
    failed=1
  fi
fi

[ "$failed" -eq 0 ] && echo "Layers and format hold."
exit "$failed"
