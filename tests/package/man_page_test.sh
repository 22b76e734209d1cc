#!/usr/bin/env bash
# marrowby-admin's manual page: groff reads it without a warning, it
# describes every command the tool lists in its --help, and --version names
# the project's version.
#
#   tests/package/man_page_test.sh MARROWBY_ADMIN VERSION_FILE
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
admin=${1:?marrowby-admin}
version_file=${2:?the version file}
page=$checkout/docs/man/marrowby-admin.8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
# The commands of --help: the indented words under "Commands:".
commands=$("$admin" --help | awk '/^Commands:/ { listing = 1; next } listing && /^  [a-z]/ { print $1 } listing && /^$/ { exit }')
[ -n "$commands" ] || fail "--help lists no commands"
for command in $commands; do
  grep -qE "^\.B $command( |$)" "$page" || fail "the manual page has no entry for the command $command"
done
output=$("$admin" --version)
[ "$output" = "marrowby-admin $(cat "$version_file")" ] || fail "--version says '$output'"
[ "$failures" -eq 0 ] || exit 1
echo "ok: the manual page describes $(wc -w <<<"$commands") commands; --version says '$output'"
