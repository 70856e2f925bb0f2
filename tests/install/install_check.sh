#!/usr/bin/env bash
# Installs the built suite into a staged prefix (DESTDIR + prefix) and checks
# it as a packager and a new user would: every file where the layout puts it,
# valid desktop entries and MIME types, pkg-config, the installed programs on
# a fresh account with no suite variables, and the uninstall through the
# install manifest.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER sanitize|plain
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 mode=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/scrivix-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=/opt/scrivix
stage=$work/stage
root=$stage$prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "missing program $1 (scripts/install-deps.sh installs it)"; exit 1; }; }
for p in desktop-file-validate xmllint update-mime-database xdg-mime pkg-config identify; do need "$p"; done

# 1. Install, keeping the manifest of what was written.
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cp "$build/install_manifest.txt" "$work/manifest.txt"

# 2. The layout.
expect=(
  bin/qelrun bin/shelvix bin/sondrel bin/tarvik bin/markora lib/libthumb.so
  include/qel.h lib/pkgconfig/qel.pc lib/libqel.so
  share/scrivix/vq.db share/scrivix/dict/general.us share/scrivix/sample/sample.tif
  share/mime/packages/scrivix-documents.xml
  share/applications/shelvix.desktop share/applications/sondrel.desktop share/applications/tarvik.desktop share/applications/markora.desktop
)
for size in 16 24 32 48 64 128 256; do
  for program in shelvix sondrel tarvik markora; do expect+=("share/icons/hicolor/${size}x${size}/apps/$program.png"); done
done
for f in "${expect[@]}"; do [ -e "$root/$f" ] || fail "not installed: $f"; done
soname=$(objdump -p "$root/lib/libqel.so" | awk '/SONAME/ {print $2}')
[ "$soname" = libqel.so.3 ] || fail "soname is '$soname'"
[ -f "$root/lib/$soname" ] || fail "no $soname"
for size in 16 48 256; do
  got=$(identify -format '%wx%h' "$root/share/icons/hicolor/${size}x${size}/apps/shelvix.png")
  [ "$got" = "${size}x${size}" ] || fail "icon $size is $got"
done
# The manifest names the installed paths (without DESTDIR): all in the prefix.
while read -r f; do
  case "$f" in "$prefix"/*) ;; *) fail "installed outside the prefix: $f" ;; esac
  [ -e "$stage$f" ] || fail "in the manifest but not installed: $f"
done <"$work/manifest.txt"

# 3. Desktop entries and MIME types.
for d in "$root"/share/applications/*.desktop; do
  desktop-file-validate "$d" >"$work/validate.txt" 2>&1 || { cat "$work/validate.txt"; fail "$d"; }
done
xmllint --noout "$root/share/mime/packages/scrivix-documents.xml" || fail "MIME package"
mime=$work/mime
mkdir -p "$mime/mime/packages"
cp "$root/share/mime/packages/scrivix-documents.xml" "$mime/mime/packages/"
XDG_DATA_DIRS=$mime:/usr/share update-mime-database "$mime/mime" >/dev/null
docs=$work/docs
mkdir -p "$docs"
"$root/bin/qelrun" -t "$work" -o "$docs/page.vqf" "$root/share/scrivix/sample/sample.tif" 2>"$work/qelrun.txt" ||
  { cat "$work/qelrun.txt"; fail "installed qelrun"; }
"$root/bin/qelrun" -t "$work" -d "$docs/page.vqf" -f vqx -o "$docs/page.vqx" 2>>"$work/qelrun.txt" ||
  fail "installed qelrun (vqx)"
cp "$docs/page.vqf" "$docs/no-extension-1"
cp "$docs/page.vqx" "$docs/no-extension-2"
mimetype_of() { XDG_DATA_HOME=$mime XDG_DATA_DIRS=$mime:/usr/share xdg-mime query filetype "$1"; }
for pair in page.vqf:application/x-vqf no-extension-1:application/x-vqf \
            page.vqx:application/x-vqx no-extension-2:application/x-vqx; do
  got=$(mimetype_of "$docs/${pair%%:*}")
  [ "$got" = "${pair#*:}" ] || fail "${pair%%:*} is '$got'"
done
got=$(mimetype_of "$root/share/scrivix/sample/sample.tif")
[ "$got" = image/tiff ] || fail "a plain TIFF is '$got'"

# 4. pkg-config and a C program that starts and stops the engine on the
#    installed data.
export PKG_CONFIG_PATH=$root/lib/pkgconfig
datadir=$(pkg-config --variable=datadir qel)
[ "$(realpath "$datadir")" = "$(realpath "$root/share/scrivix")" ] || fail "datadir $datadir"
cat >"$work/start_stop.c" <<'C'
#include <qel.h>
#include <stdio.h>
int main(int argc, char** argv) {
    QelClient client = 0;
    QelStatus st = QelInit(argv[1], argv[2]);
    if (st != 0) { printf("QelInit %x\n", st); return 1; }
    st = QelClientCreate(&client);
    if (st != 0) { printf("QelClientCreate %x\n", st); return 1; }
    if (QelClientDestroy(client) != 0 || QelTerm() != 0) { printf("stop failed\n"); return 1; }
    (void)argc;
    printf("started and stopped\n");
    return 0;
}
C
# A sanitized engine needs the sanitizer runtimes (the C++ ones too) in the
# program that loads it.
flags=() linker=$cc
if [ "$mode" = sanitize ]; then flags=(-fsanitize=address,undefined); linker=$cxx; fi
# shellcheck disable=SC2046
"$cc" "${flags[@]}" -std=c11 -Wall -Werror $(pkg-config --cflags qel) -c "$work/start_stop.c" \
  -o "$work/start_stop.o" &&
  "$linker" "${flags[@]}" "$work/start_stop.o" -o "$work/start_stop" \
    $(pkg-config --libs qel) -Wl,-rpath,"$root/lib" || fail "compiling against qel.pc"
[ -x "$work/start_stop" ] && { "$work/start_stop" "$datadir" "$work" >"$work/c.txt" || { cat "$work/c.txt"; fail "C program"; }; }

# 5. The installed programs on a new account: no suite variable, nothing in
#    the home; each starts offscreen, stays up and shows no message, and the
#    first start makes the per-user stores.
home=$work/home
mkdir -p "$home"
fresh=(env -i HOME="$home" PATH=/usr/bin:/bin TMPDIR="$work" QT_QPA_PLATFORM=offscreen
  QT_LOGGING_RULES="scrivix.prompter.info=true")
run_fresh() { "${fresh[@]}" "$@"; }
for program in shelvix sondrel tarvik markora; do
  # Started straight from this shell (env execs the program), so $! is the
  # program itself and the kill below reaches it, not a subshell around it.
  "${fresh[@]}" "$root/bin/$program" /nologo >"$work/$program.out" 2>&1 &
  pid=$!
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
      fail "$program did not stop when asked to"
    fi
    wait "$pid" 2>/dev/null || true
  else
    wait "$pid" 2>/dev/null || true
    cat "$work/$program.out"; fail "$program did not stay up"
  fi
  if grep -q "message:" "$work/$program.out"; then
    cat "$work/$program.out"; fail "$program showed a message"
  fi
done
suite=$home/.local/share/scrivix
for f in docbase/inbox.lnk docbase/examples.lnk docbase/sample.lnk desktop/markora.lnk desktop/tarvik.lnk; do
  [ -e "$suite/$f" ] || fail "first start made no $f"
done
[ "$(stat -c %a "$suite/docbase")" = 700 ] || fail "docbase is not private"
run_fresh "$root/bin/qelrun" -r "$root/share/scrivix/sample/sample.tif" >"$work/regions.txt" 2>&1 ||
  { cat "$work/regions.txt"; fail "installed qelrun without a program folder"; }

# 6. Uninstall: the manifest removes exactly what was installed.
sed "s|^|$stage|" "$work/manifest.txt" | xargs -d '\n' rm -f
left=$(find "$stage" -not -type d | head -5)
[ -z "$left" ] || fail "left after uninstall: $left"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install checks passed"
