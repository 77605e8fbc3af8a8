#!/usr/bin/env bash
# Every option that "quandrel-cli COMMAND --help" names is documented in the manual's section
# for that command, for every command that "quandrel-cli --help" lists, and every option of the
# program's own usage text somewhere in the manual.
# usage: help_in_man_test.sh QUANDREL_CLI MANUAL
set -uo pipefail
cli=$1
manual=$2

# The manual's source as plain text: "\-" as "-", font changes and quotes dropped.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f\[[A-Z]*\]//g' -e 's/"//g' "$manual")

options_of()
{
    grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

# The lines of the subsection ".SS COMMAND" up to the next heading.
section_of()
{
    awk -v command="$1" '/^\.S[HS] / { inside = ($1 == ".SS" && $2 == command); next } inside' <<<"$text"
}

documents()
{
    grep -qE -- "(^|[^a-z0-9-])$1([^a-z0-9-]|\$)"
}

failures=0
usage=$("$cli" --help) || { echo "FAIL: quandrel-cli --help failed"; exit 1; }
for option in $(options_of <<<"$usage"); do
    documents "$option" <<<"$text" || { echo "FAIL: the manual does not name $option"; failures=$((failures + 1)); }
done
commands=$(awk '/^Commands:/ { inside = 1; next } inside && /^$/ { exit } inside && /^  [a-z]/ { print $1 }' <<<"$usage")
[[ -n $commands ]] || { echo "FAIL: no commands found in quandrel-cli --help"; exit 1; }
for command in $commands; do
    section=$(section_of "$command")
    if [[ -z $section ]]; then
        echo "FAIL: the manual has no section for the command $command"
        failures=$((failures + 1))
        continue
    fi
    help=$("$cli" "$command" --help) || { echo "FAIL: quandrel-cli $command --help failed"; failures=$((failures + 1)); }
    for option in $(options_of <<<"$help" | grep -vx -- --help); do
        documents "$option" <<<"$section" ||
            { echo "FAIL: the manual's section $command does not name $option"; failures=$((failures + 1)); }
    done
done
exit $((failures > 0))
