#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole display leaves in one write call: counted by strace, on the
# program as a user runs it, into a pipe and into a file.
#
#   write_count_test.sh STRACE PROGRAM
set -euo pipefail
strace=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count_writes() {
  grep -c -E '^(write|writev|pwrite64|pwritev2?)\(' "$work/trace" || true
}

status=0
for into in pipe file; do
  if [ "$into" = pipe ]; then
    "$strace" -qq -e trace=write,writev,pwrite64,pwritev,pwritev2 -o "$work/trace" "$program" | cat >"$work/out"
  else
    "$strace" -qq -e trace=write,writev,pwrite64,pwritev,pwritev2 -o "$work/trace" "$program" >"$work/out"
  fi
  writes=$(count_writes)
  bytes=$(wc -c <"$work/out")
  if [ "$writes" -ne 1 ] || [ "$bytes" -ne 96 ]; then
    echo "into a $into: $writes write calls for $bytes bytes, expected 1 for 96:"
    cat "$work/trace"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "one write of 96 bytes, into a pipe and into a file"
exit "$status"
