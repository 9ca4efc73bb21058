#!/usr/bin/env bash
# Checks what an install delivers: builds the Debian package from a built
# tree (default build/release), unpacks it into a temporary root, runs the
# unpacked skupix-cli (--version, and --demo from another folder with a fresh
# HOME), does the same after cmake --install into a temporary prefix, and
# validates the desktop entry, the AppStream metadata, the icons, the
# manual pages and the package itself with lintian, which must have nothing
# to say. The package stays in <build>/package/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
[ -f "$build/CPackConfig.cmake" ] || { echo "test-install: $build is not a configured build folder" >&2; exit 1; }
build=$(cd "$build" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "test-install: $*" >&2; exit 1; }

echo "== package"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
rm -rf "$build/package/_CPack_Packages"
debs=("$build"/package/skupix_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one skupix_<version>_<arch>.deb in $build/package"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "skupix_${version}_${arch}.deb" ] || fail "unexpected package name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
for lib in libc6 libcurl4 libpcre2-16-0; do
  [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] || fail "Depends lacks $lib (dpkg-shlibdeps not run?)"
done

root="$tmp/root"
dpkg -x "$deb" "$root"
expected=(
  usr/bin/skupix usr/bin/skupix-cli
  usr/share/applications/skupix.desktop
  usr/share/metainfo/io.github.skupix.skupix.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/skupix.svg
  usr/share/icons/hicolor/48x48/apps/skupix.png
  usr/share/icons/hicolor/128x128/apps/skupix.png
  usr/share/icons/hicolor/256x256/apps/skupix.png
  usr/share/skupix/help.html
  usr/share/man/man1/skupix-cli.1.gz
  usr/share/man/man1/skupix.1.gz
  usr/share/doc/skupix/copyright
  usr/share/doc/skupix/changelog.gz
)
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "package lacks /$f"; done
(cd "$root" && find . -type f | sort | sed 's|^\.||')

echo "== installed skupix-cli"
cli="$root/usr/bin/skupix-cli"
[ "$("$cli" --version)" = "skupix-cli $version" ] || fail "--version says '$("$cli" --version)', the package $version"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/io.github.skupix.skupix.metainfo.xml" ||
  fail "the metadata names another release than $version"

# A fresh home, run from an unrelated folder: the installed program keeps its
# page dump in the user's config folder, never beside itself.
home="$tmp/home" out="$tmp/out"
mkdir -p "$home" "$tmp/elsewhere"
(cd "$tmp/elsewhere" &&
  env -u SKUPIX_HOME -u XDG_CONFIG_HOME HOME="$home" "$cli" --demo "$out" >"$tmp/demo.log" 2>&1) ||
  { cat "$tmp/demo.log"; fail "installed demo failed"; }
summary=$(grep '^skupix demo:' "$tmp/demo.log") || { cat "$tmp/demo.log"; fail "no demo summary"; }
echo "$summary"
[[ "$summary" =~ ^skupix\ demo:\ 4\ products,\ ([0-9]+)\ images ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
  fail "the demo saved no images"
[ -f "$home/.config/skupix/lswb.txt" ] || fail "no page dump in \$HOME/.config/skupix"
[ "$(ls "$root/usr/bin")" = "$(printf 'skupix\nskupix-cli')" ] || fail "the installed program wrote beside itself: $(ls "$root/usr/bin")"

# The same for an install into another prefix, as with --prefix ~/.local.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
home2="$tmp/home2"
mkdir -p "$home2"
(cd "$tmp/elsewhere" &&
  env -u SKUPIX_HOME XDG_CONFIG_HOME="$home2/cfg" HOME="$home2" "$tmp/prefix/bin/skupix-cli" --demo "$tmp/out2" \
    >"$tmp/demo2.log" 2>&1) || { cat "$tmp/demo2.log"; fail "demo of cmake --install failed"; }
[ -f "$home2/cfg/skupix/lswb.txt" ] || fail "cmake --install: no page dump in \$XDG_CONFIG_HOME/skupix"
[ ! -e "$tmp/prefix/bin/lswb.txt" ] || fail "cmake --install: the program wrote beside itself"

echo "== desktop entry, metadata, icons, manual pages, change log"
desktop-file-validate "$root/usr/share/applications/skupix.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/io.github.skupix.skupix.metainfo.xml"
for size in 48 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/skupix.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}px icon is not a ${size}x$size PNG"
done
for page in skupix-cli skupix; do
  MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >"$tmp/$page.txt" 2>"$tmp/man.err"
  [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "the manual page $page(1) has warnings"; }
done
for section in OPTIONS "SETTINGS FILE" "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" "$tmp/skupix-cli.txt" || fail "the manual page skupix-cli(1) lacks $section"
done
for section in DESCRIPTION ENVIRONMENT FILES "SEE ALSO"; do
  grep -q "^$section" "$tmp/skupix.txt" || fail "the manual page skupix(1) lacks $section"
done
# Compressed without a name or time stamp (gzip -9n), so the same sources
# make the same bytes: no name flag, a zero time in the header.
for gz in usr/share/man/man1/skupix-cli.1.gz usr/share/man/man1/skupix.1.gz usr/share/doc/skupix/changelog.gz; do
  [ "$(od -An -tx1 -N9 "$root/$gz" | tr -d ' \n')" = 1f8b08000000000002 ] ||
    fail "/$gz is not compressed with gzip -9n"
done
head -1 <(gzip -dc "$root/usr/share/doc/skupix/changelog.gz") | grep -qF "skupix ($version)" ||
  fail "the change log's latest entry is not $version"

echo "== lintian"
# As root, lintian runs as nobody (it warns when run as root), in a folder
# everyone may read that holds a copy of the package.
mkdir -p "$tmp/lintian"
cp "$deb" "$tmp/lintian/"
chmod 755 "$tmp" "$tmp/lintian"
chmod 644 "$tmp/lintian/$(basename "$deb")"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(runuser -u nobody --)
(cd "$tmp/lintian" && "${as_user[@]}" lintian "$(basename "$deb")") >"$tmp/lintian.log" 2>&1 || true
[ ! -s "$tmp/lintian.log" ] || { cat "$tmp/lintian.log"; fail "lintian has something to say about $(basename "$deb")"; }
echo "lintian: nothing to say about $(basename "$deb")"
echo "install checks passed: $(basename "$deb")"
