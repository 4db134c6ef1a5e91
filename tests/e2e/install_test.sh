#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR puts the program in bin and the manual page in
# share/man/man1, the installed program runs and the installed page reads with man; cpack -G
# DEB makes a package of the same two files with the libraries it needs in Depends, whose
# program, unpacked, runs.
source "$CORVANE_E2E_LIB"
e2e_init
E2E_TMUX=""  # no tmux here

build=$(dirname "$(e2e_find_telnet_bbs)")
build=$(dirname "$(dirname "$build")")
[ -f "$build/CMakeCache.txt" ] || e2e_fail "no build tree above $CORVANE_BIN"

DESTDIR="$E2E_DIR/root" cmake --install "$build" --prefix /usr >"$E2E_DIR/install.log" 2>&1 ||
  e2e_fail "cmake --install failed: $(cat "$E2E_DIR/install.log")"
root="$E2E_DIR/root"
[ -x "$root/usr/bin/corvane" ] || e2e_fail "no usr/bin/corvane: $(find "$root" -type f)"
[ -f "$root/usr/share/man/man1/corvane.1" ] || e2e_fail "no usr/share/man/man1/corvane.1: $(find "$root" -type f)"
[ "$(find "$root" -type f | wc -l)" = 2 ] || e2e_fail "more than the two files installed: $(find "$root" -type f)"
[ "$("$root/usr/bin/corvane" --version)" = "$("$CORVANE_BIN" --version)" ] || e2e_fail "the installed program"
LC_ALL=C MANWIDTH=80 man -l "$root/usr/share/man/man1/corvane.1" 2>/dev/null | grep -q '^SYNOPSIS' ||
  e2e_fail "the installed page does not read"
echo "cmake --install: usr/bin/corvane (runs) and usr/share/man/man1/corvane.1 (reads), nothing else"

if ! command -v dpkg-deb >/dev/null; then
  echo "no dpkg-deb: the package is not tried"
  echo PASS
  exit 0
fi
(cd "$E2E_DIR" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$E2E_DIR/pkg") >"$E2E_DIR/cpack.log" 2>&1 ||
  e2e_fail "cpack failed: $(cat "$E2E_DIR/cpack.log")"
deb=$(find "$E2E_DIR/pkg" -maxdepth 1 -name 'corvane_*.deb' | head -1)
[ -n "$deb" ] || e2e_fail "no package made: $(cat "$E2E_DIR/cpack.log")"
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/corvane$' <<<"$contents" || e2e_fail "the package lacks usr/bin/corvane: $contents"
grep -q ' \./usr/share/man/man1/corvane\.1' <<<"$contents" || e2e_fail "the package lacks the manual page: $contents"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libncursesw6 libssh; do
  grep -q "$library" <<<"$depends" || e2e_fail "Depends lacks $library: $depends"
done
dpkg-deb -x "$deb" "$E2E_DIR/unpacked"
[ "$("$E2E_DIR/unpacked/usr/bin/corvane" --version)" = "$("$CORVANE_BIN" --version)" ] ||
  e2e_fail "the packaged program does not run"
echo "cpack -G DEB: $(basename "$deb"), Depends: $depends"
echo PASS
