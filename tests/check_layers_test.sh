#!/usr/bin/env bash
# The layer check passes a clean tree and reports every breach of a broken
# one, each exactly once, with its file, line and reason.
# Usage: tests/check_layers_test.sh CHECKER FIXTURE_FOLDER
set -uo pipefail
checker=$1
fixtures=$2
layers=(foundation tags analysis app gui)
failed=0

if ! out=$("$checker" "$fixtures/clean" "${layers[@]}"); then
  echo "clean tree rejected:"
  echo "$out"
  failed=1
fi

out=$("$checker" "$fixtures/broken" "${layers[@]}")
status=$?
if [ "$status" -ne 1 ]; then
  echo "broken tree: exit status $status, expected 1"
  failed=1
fi
if ! diff -u "$fixtures/broken.expected" <(echo "$out"); then
  echo "broken tree: the report differs from the expected one"
  failed=1
fi

"$checker" "$fixtures/clean" >/dev/null 2>&1
if [ $? -ne 2 ]; then
  echo "a call without layers is not refused as wrong usage"
  failed=1
fi
exit $failed
