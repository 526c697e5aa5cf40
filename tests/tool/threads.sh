#!/bin/sh
# The tool's threads on a file large enough that every stage runs on several
# (reading and parsing chunks, splitting groups, formatting and writing
# blocks): run under ThreadSanitizer, any race ends it with a report and a
# failing status. The results are checked elsewhere; here, that it ends well.
#   sh threads.sh TOOL
set -eu
tool=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
awk 'BEGIN { print "group,t,value"; for (g = 0; g < 4000; g++) for (t = 0; t < 200; t++)
             printf "g%d,%d,%.6f\n", g, t, 100 + sin(g + t / 7) * 10 + t / 50 }' > "$folder/long.csv"
"$tool" --by group -c value -o "$folder/split.csv" "$folder/long.csv"
test "$(wc -l < "$folder/split.csv")" -eq 800001
