#!/usr/bin/env bash
# The one list of the table's files the scripts share
# (scripts/lib/table-files.sh) names every file the programs keep beside
# the table (store/table_files.h), and the package's postinst hands over
# each of them.
#
#   tests/package/table_files_test.sh CHECKOUT
set -euo pipefail
checkout=${1:?the checkout}
. "$checkout/scripts/lib/table-files.sh"
kept=$(sed -n 's/^inline constexpr FileBeside [A-Za-z]*{"\([^"]*\)"};.*/\1/p' "$checkout/store/table_files.h" | sort)
listed=$(printf '%s\n' "${TableFileSuffixes[@]}" | sort)
if [ -z "$kept" ] || [ "$kept" != "$listed" ]; then
  echo "FAIL: store/table_files.h keeps: $(tr '\n' ' ' <<<"$kept"); scripts/lib/table-files.sh lists: $(tr '\n' ' ' <<<"$listed")"
  exit 1
fi
grep -q 'for name in @TABLE_FILES@; do' "$checkout/packaging/postinst" \
  || { echo "FAIL: packaging/postinst does not take the names from the shared list"; exit 1; }
echo "ok: the shared list names the ${#TableFileSuffixes[@]} files kept beside the table"
