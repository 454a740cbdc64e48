#!/bin/bash
# The include directions of ARCHITECTURE.md, checked over the #include
# lines of the program's sources (tests, fuzz targets and benchmarks may
# include what they test).  Prints every include that the matrix does not
# allow and exits non-zero when there is one.
#
# usage: scripts/check_layers.sh [ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Folder -> the folders it may include besides itself.
declare -A allowed=(
  [app]="core platform database sorting reports trading tools"
  [sorting]="core platform database"
  [reports]="core platform database"
  [trading]="core platform database"
  [tools]="core platform database"
  [database]="core platform"
  [platform]="core"
  [core]=""
)
# Leaves every folder may include: they include no header of the program.
leaves=(platform/simd.h)
# The sideways arrows that remain, each file by file (see ARCHITECTURE.md).
sideways=(
  "trading/give.cc -> sorting/check.h"
  "reports/gallery.cc -> sorting/check.h"
  "tools/model.cc -> trading/trading.h"
)

status=0
while IFS= read -r file; do
  from=${file%%/*}
  [ -n "${allowed[$from]+set}" ] || continue
  while IFS= read -r target; do
    to=${target%%/*}
    [ "$to" = "$from" ] && continue
    [ -n "${allowed[$to]+set}" ] || continue  # tests/ and the like
    case " ${allowed[$from]} " in *" $to "*) continue ;; esac
    for l in "${leaves[@]}"; do [ "$l" = "$target" ] && continue 2; done
    arrow="$file -> $target"
    for s in "${sideways[@]}"; do [ "$s" = "$arrow" ] && continue 2; done
    echo "forbidden include: $arrow ($from may not include $to)"
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.cc' '*.h' |
         grep -Ev '(_test|_fuzz|_bench)\.cc$|/test_[a-z_]*\.h$|^tests/')
exit $status
