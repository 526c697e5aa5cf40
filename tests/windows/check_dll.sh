#!/bin/sh
# Checks a built trendsplit.dll from its headers: one export, the plain name
# trendsplit at ordinal 1, and imports from KERNEL32.dll and msvcrt.dll only.
#   check_dll.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
headers=$("$objdump" -p "$dll")

base=$(printf '%s\n' "$headers" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)/\1/p')
[ "$base" = "1" ] || fail "ordinal base is '$base'"

count=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-f]\{8\}\)$/\1/p' | head -n 1)
[ "$count" = "00000001" ] || fail "export address table has '$count' entries"

names=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p')
[ "$names" = "0 trendsplit" ] || fail "exported names are: $names"

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports are: $imports"

echo "exports: trendsplit at ordinal 1 only; imports: $imports"
