#!/usr/bin/env bash
# Lints the files installed for the desktop that no other test reads.
#   lint_test.sh mime FILE       the shared-mime-info XML against the DTD of the system's own
#                                MIME database
#   lint_test.sh man FILE...     the manual pages: formatted without a single warning
set -uo pipefail
what=$1
shift
case $what in
mime)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The DTD is the internal subset of freedesktop.org.xml, between "<!DOCTYPE mime-info [" and "]>".
    sed -n '/^<!DOCTYPE mime-info \[/,/^\]>/p' /usr/share/mime/packages/freedesktop.org.xml |
        sed '1d;$d' >"$work/mime-info.dtd"
    [[ -s $work/mime-info.dtd ]] || { echo "FAIL: no DTD in freedesktop.org.xml"; exit 1; }
    xmllint --noout --dtdvalid "$work/mime-info.dtd" "$1"
    ;;
man)
    failures=0
    for page in "$@"; do
        warnings=$({
            LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null
            groff -ww -man -z "$page" 2>&1
        })
        if [[ -n $warnings ]]; then
            echo "FAIL: $page:"
            echo "$warnings"
            failures=$((failures + 1))
        fi
    done
    exit $((failures > 0))
    ;;
*)
    echo "usage: lint_test.sh mime FILE | man FILE..." >&2
    exit 2
    ;;
esac
