#!/usr/bin/env bash
# `make install PREFIX=/usr DESTDIR=...` lays out exactly the expected tree, and what it
# installs works together: the programs run from there, the desktop entry, the metainfo and the
# MIME type name each other, and a desktop's MIME database knows catalog files by their content.
# usage: install_tree_test.sh SOURCE_DIR BUILD_DIR VERSION MIME_PROBE
set -uo pipefail
src=$1
build=$2
version=$3
probe=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/root
failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A make started by ctest under `make test` must not join the outer make's job server.
unset MAKEFLAGS MFLAGS MAKELEVEL
if ! make -s --no-print-directory -C "$src" install BUILD="$build" PREFIX=/usr DESTDIR="$dest" >"$work/log" 2>&1; then
    cat "$work/log"
    fail "make install failed"
    exit 1
fi

expected="usr/bin/quandrel
usr/bin/quandrel-cli
usr/share/applications/quandrel.desktop
usr/share/bash-completion/completions/quandrel-cli
usr/share/doc/quandrel/copyright
usr/share/icons/hicolor/16x16/apps/quandrel.png
usr/share/icons/hicolor/24x24/apps/quandrel.png
usr/share/icons/hicolor/256x256/apps/quandrel.png
usr/share/icons/hicolor/32x32/apps/quandrel.png
usr/share/icons/hicolor/48x48/apps/quandrel.png
usr/share/icons/hicolor/scalable/apps/quandrel.svg
usr/share/man/man1/quandrel-cli.1
usr/share/man/man1/quandrel.1
usr/share/metainfo/org.quandrel.Quandrel.metainfo.xml
usr/share/mime/packages/quandrel-catalog.xml"
actual=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [[ $actual != "$expected" ]]; then
    fail "installed tree differs (< expected, > installed):"
    diff <(echo "$expected") <(echo "$actual")
fi
usr=$dest/usr

# The programs run from the installed tree; --version needs no display.
for program in quandrel quandrel-cli; do
    [[ -x $usr/bin/$program ]] || fail "$program is not executable"
done
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/quandrel" --version 2>&1)
[[ $got == "quandrel $version" ]] || fail "quandrel --version printed \"$got\""
"$usr/bin/quandrel-cli" --help >/dev/null || fail "quandrel-cli --help failed"

# The desktop entry, the metainfo and the MIME type agree with each other and with the files.
desktop=$usr/share/applications/quandrel.desktop
metainfo=$usr/share/metainfo/org.quandrel.Quandrel.metainfo.xml
mimexml=$usr/share/mime/packages/quandrel-catalog.xml
desktop-file-validate "$desktop" || fail "the installed desktop entry does not validate"
key() { sed -n "s/^$1=//p" "$desktop"; }
exec_program=$(key Exec | cut -d ' ' -f 1)
[[ -x $usr/bin/$exec_program ]] || fail "Exec names \"$exec_program\", which is not installed"
[[ -f $usr/share/icons/hicolor/scalable/apps/$(key Icon).svg ]] || fail "Icon names \"$(key Icon)\", which is not installed"
mime_type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mimexml")
[[ $(key MimeType) == "$mime_type;" ]] || fail "MimeType is \"$(key MimeType)\", the MIME XML defines \"$mime_type\""
[[ $(xmllint --xpath 'string(//launchable)' "$metainfo") == quandrel.desktop ]] || fail "the metainfo launches another desktop entry"
[[ $(xmllint --xpath 'string(//id)' "$metainfo").metainfo.xml == "$(basename "$metainfo")" ]] || fail "the metainfo is not named after its id"
[[ $(xmllint --xpath 'string(//provides/mediatype)' "$metainfo") == "$mime_type" ]] || fail "the metainfo provides another MIME type"
release=$(xmllint --xpath 'string(//releases/release[1]/@version)' "$metainfo")
[[ $release == "$version" ]] || fail "the metainfo's latest release is $release, the program's version $version"

# A desktop's MIME database with the installed type: catalog files are known by their content,
# other XML stays XML.
mkdir -p "$work/data/mime/packages" "$work/home"
cp /usr/share/mime/packages/freedesktop.org.xml "$mimexml" "$work/data/mime/packages/"
XDG_DATA_DIRS=$work/data update-mime-database "$work/data/mime" || fail "update-mime-database failed"
printf '<?xml version="1.0"?>\n<Other version="0.1.0.0"/>\n' >"$work/other.xml"
cp "$src/tests/data/example_catalog.xml" "$work/catalog.xml"
cp "$src/tests/data/example_catalog.xml" "$work/catalog-without-suffix"
while read -r file want; do
    got=$(XDG_DATA_DIRS=$work/data XDG_DATA_HOME=$work/home "$probe" "$file")
    [[ $got == "$want" ]] || fail "$(basename "$file") is $got, not $want"
done <<CASES
$work/catalog.xml $mime_type
$src/tests/data/empty_catalog.xml $mime_type
$work/catalog-without-suffix $mime_type
$work/other.xml application/xml
CASES
exit $((failures > 0))
