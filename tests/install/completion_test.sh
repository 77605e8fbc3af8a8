#!/usr/bin/env bash
# The bash completion of quandrel-cli against the real program: commands, options, option values
# and the files or folders each argument takes.
# usage: completion_test.sh QUANDREL_CLI COMPLETION_SCRIPT
set -uo pipefail
cli=$(realpath "$1")
script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tree/sub"
ln -s "$cli" "$work/bin/quandrel-cli"
touch "$work/tree/a.xml" "$work/tree/b.txt" "$work/tree/my disks.xml"
export PATH="$work/bin:$PATH"
cd "$work/tree" || exit 1
# shellcheck source=/dev/null
source "$script"

# Completes LINE as if TAB were pressed at its end; prints the candidates sorted, joined by ",".
# LINE is split at blanks only: write "--name=VALUE" as bash splits it, "--name = VALUE".
complete_line()
{
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quandrel_cli 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ,
}

failures=0
# line | exact: the candidates / has: words that must be among them
while IFS='|' read -r line how want; do
    [[ -z $line ]] && continue
    got=$(complete_line "$line")
    ok=1
    if [[ $how == exact ]]; then
        [[ $got == "$want" ]] || ok=0
    else
        IFS=, read -ra words <<<"$want"
        for w in "${words[@]}"; do
            [[ ",$got," == *",$w,"* ]] || ok=0
        done
    fi
    if ((!ok)); then
        echo "FAIL: \"$line\": got \"$got\", $how \"$want\""
        failures=$((failures + 1))
    fi
done <<'CASES'
quandrel-cli |has|scan,merge,export,list,search,help,--help
quandrel-cli sc|exact|scan
quandrel-cli help s|exact|scan,search,space
quandrel-cli search --c|exact|--case-sensitive,--count
quandrel-cli scan --|has|--catalog-name,--disk-name,--digits,--start,--help
quandrel-cli search --mode |exact|regex,text,wildcard
quandrel-cli search --mode w|exact|wildcard
quandrel-cli search --mode =|exact|regex,text,wildcard
quandrel-cli search --mode = w|exact|wildcard
quandrel-cli search --kind |exact|any,file,folder
quandrel-cli export --format |has|csv,html
quandrel-cli list |exact|a.xml,my disks.xml,sub
quandrel-cli merge --output |exact|a.xml,b.txt,my disks.xml,sub
quandrel-cli merge --output out.xml |exact|a.xml,my disks.xml,sub
quandrel-cli merge --output = out.xml a.xml |exact|a.xml,my disks.xml,sub
quandrel-cli scan |exact|a.xml,my disks.xml,sub
quandrel-cli scan a.xml |exact|sub
quandrel-cli scan --catalog-name |exact|
quandrel-cli scan --digits |exact|
quandrel-cli scan --catalog-name Photos a.xml |exact|sub
quandrel-cli scan a.xml sub |exact|
quandrel-cli search |exact|
quandrel-cli search --case-sensitive report |exact|a.xml,my disks.xml,sub
quandrel-cli search --count report |exact|a.xml,my disks.xml,sub
quandrel-cli search --min-size 1M report a.xml |exact|a.xml,my disks.xml,sub
quandrel-cli search -- --report |exact|a.xml,my disks.xml,sub
quandrel-cli nosuchcommand |exact|
CASES
exit $((failures > 0))
