#!/bin/sh
# Checks the extended records of formats.tsv against the extended-format
# library installed here: every extended record's format must be listed as
# readable, and every extended export record's format as writable. Writes
# each failing record to standard output and exits 1 when there is one.
set -u
table=${1:-$(dirname "$0")/formats.tsv}
list=$(convert -list format 2>/dev/null) || { echo "convert not found"; exit 2; }
status=0
# The library lists the Radiance format as HDR; the component calls it RAD.
grep -v '^#' "$table" | while IFS="$(printf '\t')" read -r ext reader export component name remark; do
    [ "$reader" = extended ] || continue
    lib=$component
    [ "$lib" = RAD ] && lib=HDR
    mode=$(printf '%s\n' "$list" | awk -v f="$lib" '{g=$1; sub(/\*$/,"",g)} g==f {print $3; exit}')
    case "$mode" in r??) ;; *) echo "$ext: $lib is not readable here"; exit 1;; esac
    if [ "$export" = yes ]; then
        case "$mode" in ?w?) ;; *) echo "$ext: $lib is not writable here"; exit 1;; esac
    fi
done || status=1
exit $status
