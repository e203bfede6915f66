#!/usr/bin/env bash
# The include-direction check on small trees: one file with one include per
# case, and whether the check must let it pass.
#   check_include_directions_test.sh <path of scripts/check-include-directions>
set -uo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
# from-file | include line | pass or fail
cases=(
  'app/ui/a.cpp|#include "app/services/intake/b.h"|pass'
  'app/services/email/ui/a.cpp|#include "app/widgets/b.h"|pass'
  'app/services/http_api/a.cpp|#include "app/services/intake/b.h"|pass'
  'app/devices/datecs/a.cpp|#include "app/devices/b.h"|pass'
  'app/devices/a.cpp|#include "app/foundation/b.h"|pass'
  'app/foundation/a.cpp|#include "platform/b.h"|pass'
  'driver/receipts/a.cpp|#include "driver/link/b.h"|pass'
  'driver/tcp/a.cpp|#include "platform/b.h"|pass'
  'app/ui/a.cpp|#include "b.h"|pass'
  'app/ui/a.cpp|#include <QWidget>|pass'
  'app/bankpos/ui/a.h|#include "app/services/b.h"|fail'
  'app/bankpos/a.h|  #  include "app/ui/b.h"|fail'
  'app/widgets/a.h|#include "app/devices/b.h"|fail'
  'app/devices/detection/ui/a.h|#include "app/ui/b.h"|fail'
  'app/foundation/a.cpp|#include "app/widgets/b.h"|fail'
  'platform/a.cpp|#include "app/foundation/b.h"|fail'
  'platform/a.cpp|#include "driver/link/b.h"|fail'
  'driver/link/a.cpp|#include "app/foundation/b.h"|fail'
  'app/devices/celdra/a.cpp|#include "driver/include/b.h"|fail'
  'app/services/a.cpp|#include "tests/support/b.h"|fail'
  'app/newfolder/a.cpp|#include "app/foundation/b.h"|fail'
  'app/ui/a.cpp|#include "app/newfolder/b.h"|fail'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file line expect <<<"$row"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/platform" "$tree/driver" "$tree/app/foundation" "$(dirname "$tree/$file")"
  printf '#pragma once\n%s\n' "$line" >"$tree/$file"
  out="$("$check" "$tree" 2>&1)"
  rc=$?
  if [ "$expect" = pass ] && [ $rc -ne 0 ]; then
    echo "FAILED: $file with '$line' was refused: $out"
    failed=1
  elif [ "$expect" = fail ] && [ $rc -ne 1 ]; then
    echo "FAILED: $file with '$line' passed (exit $rc)"
    failed=1
  elif [ "$expect" = fail ] && [[ "$out" != "$file:2: "* ]]; then
    echo "FAILED: $file with '$line': the report does not name the file and line: $out"
    failed=1
  fi
done
exit $failed
