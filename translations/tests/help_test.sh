#!/bin/sh
# help_test.sh VELOTROPE
# velotrope --help, which loads no Qt, follows LANGUAGE, LC_ALL,
# LC_MESSAGES and LANG like the windows do, and keeps every line within 79
# columns in each language (help2man keeps an option's text together then).
set -u
velotrope=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# case NAME EXPECTED ENV...: the help in that environment holds EXPECTED.
check() {
    name=$1
    expected=$2
    shift 2
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "$@" "$velotrope" --help >"$tmp/$name" 2>&1 \
        || { echo "FAIL: velotrope --help ($name) failed"; fail=1; return; }
    grep -q -F -- "$expected" "$tmp/$name" || { echo "FAIL: $name help lacks '$expected':"; cat "$tmp/$name"; fail=1; }
    long=$(python3 -c 'import sys; print("\n".join(l for l in open(sys.argv[1], encoding="utf-8").read().splitlines() if len(l) > 79))' "$tmp/$name")
    [ -z "$long" ] || { echo "FAIL: $name help has lines over 79 columns:"; echo "$long"; fail=1; }
}

check english "Opens the graphics converter" LANG=C.UTF-8
check german "Öffnet den Grafikkonverter" LANG=de_DE.UTF-8
check german-messages "Öffnet den Grafikkonverter" LANG=C.UTF-8 LC_MESSAGES=de_AT.UTF-8
check french "Ouvre le convertisseur graphique" LANGUAGE=fr:de LANG=de_DE.UTF-8
check english-first "Opens the graphics converter" LANGUAGE=en:de LANG=de_DE.UTF-8
check unknown "Opens the graphics converter" LANG=xx_YY.UTF-8
# The options stay as they are, beside the German description.
grep -q -E '^  --to FMT\[,FMT\.\.\.\] +Zielformate nach Dateiendung' "$tmp/german" \
    || { echo "FAIL: the German --to line:"; grep -- '--to' "$tmp/german"; fail=1; }
# --batch --help answers in the user's language too.
env -u LANGUAGE LANG=de_DE.UTF-8 "$velotrope" --batch --help | grep -q "ohne Fenster um" \
    || { echo "FAIL: velotrope --batch --help is not German"; fail=1; }

[ $fail -eq 0 ] && echo "velotrope --help checked in English, German and French"
exit $fail
