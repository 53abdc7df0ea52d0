#!/bin/bash
# completion_test.sh COMPLETION VELOTROPE
# Drives the bash completion of velotrope as bash does on TAB, with and
# without the bash-completion library: options, the target formats of the
# format table after --to (also after a comma and after "--to="), the values
# of --overwrite, --colour, --metadata and --shard, and every option that
# `velotrope --help` lists for --batch.
set -u
completion=$1
velotrope=$2
fail=0

# complete_line "LINE": COMPREPLY for the cursor at the end of LINE.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    if [[ $line == *" " ]]; then COMP_WORDS+=(""); fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velotrope velotrope "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() { # expect LINE WORD... : every WORD is offered
    local line=$1 got word
    shift
    got=" $(complete_line "$line")"
    for word in "$@"; do
        if [[ $got != *" $word "* ]]; then
            echo "FAIL ($mode): '$line<TAB>' does not offer '$word'; got:$got" >&2
            fail=1
        fi
    done
}
expect_exactly() { # expect_exactly LINE "WORDS"
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2 " ]]; then
        echo "FAIL ($mode): '$1<TAB>' gave '$got', wanted '$2'" >&2
        fail=1
    fi
}

run_cases() {
    expect "velotrope --" --batch --help --version --open
    expect "velotrope --batch --" --to --out --overwrite --colour --metadata --shard --files-from --report --jobs
    expect_exactly "velotrope --batch --ov" "--overwrite"
    expect "velotrope --batch --to " bmp gif jpg png tif webp avif jxl heic pcx xpm
    expect_exactly "velotrope --batch --to we" "webp"
    expect_exactly "velotrope --batch --to png,we" "png,webp"
    expect_exactly "velotrope --batch --overwrite " "replace skip"
    expect_exactly "velotrope --batch --colour " "keep srgb"
    expect_exactly "velotrope --batch --metadata s" "strip"
    expect "velotrope --batch --shard " auto
    expect "velotrope --batch --resample " lanczos none
    # Every option of --batch that --help names is offered.
    local options
    options=$(env -u DISPLAY -u WAYLAND_DISPLAY LANGUAGE=C "$velotrope" --help | sed -n '/^velotrope --batch/,$p' \
        | grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u)
    [ -n "$options" ] || { echo "FAIL: no options found in velotrope --help" >&2; fail=1; }
    expect "velotrope --batch --" $options
}

# With bash-completion's helpers, as an interactive shell has them.
(
    mode=bash-completion
    . /usr/share/bash-completion/bash_completion
    . "$completion"
    complete -p velotrope >/dev/null || { echo "FAIL: no completion registered" >&2; exit 1; }
    run_cases
    # "--to=" is split into option and value by the library.
    COMP_LINE="velotrope --batch --to=gi"; COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(velotrope --batch --to = gi); COMP_CWORD=4; COMPREPLY=()
    _velotrope velotrope gi =
    [[ " ${COMPREPLY[*]} " == *" gif "* ]] || { echo "FAIL: --to=gi<TAB> gave '${COMPREPLY[*]}'" >&2; fail=1; }
    exit $fail
) || fail=1

# Without it (a shell that only sources the file).
(
    mode=plain
    . "$completion"
    run_cases
    exit $fail
) || fail=1

[ $fail -eq 0 ] && echo "bash completion of velotrope checked"
exit $fail
