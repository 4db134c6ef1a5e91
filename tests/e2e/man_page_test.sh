#!/usr/bin/env bash
# The manual page doc/corvane.1: no warning from man --warnings nor from groff -ww; every
# option of --help in its OPTIONS and every option there in --help; its version the
# binary's; every CORVANE variable the sources read in its ENVIRONMENT; its sections.
source "$CORVANE_E2E_LIB"
e2e_init
E2E_TMUX=""  # no tmux here
root=$(cd "$(dirname "$CORVANE_E2E_LIB")/../.." && pwd)
page="$root/doc/corvane.1"
[ -f "$page" ] || e2e_fail "no manual page at $page"

# Warnings: man-db's (which runs groff with -ww) and groff's own.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$E2E_DIR/page.txt" 2>"$E2E_DIR/warnings"
[ $? = 0 ] || e2e_fail "man -l failed: $(cat "$E2E_DIR/warnings")"
[ -s "$E2E_DIR/warnings" ] && e2e_fail "man --warnings: $(cat "$E2E_DIR/warnings")"
groff -z -ww -man "$page" 2>"$E2E_DIR/warnings" || e2e_fail "groff failed"
[ -s "$E2E_DIR/warnings" ] && e2e_fail "groff -ww: $(cat "$E2E_DIR/warnings")"
# The text as plain ASCII, for the comparisons.
LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx >"$E2E_DIR/page.txt"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS TARGETS ENVIRONMENT KEYS FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^$section\$" "$E2E_DIR/page.txt" || e2e_fail "no $section section"
done

# The options: each line of --help's option list and each tag of the page's OPTIONS section.
options_of() { grep -oE -- '(^| )--?[a-zA-Z][a-z-]*' | tr -d ' ' | sort -u; }
"$CORVANE_BIN" --help | grep -E '^  +-' | options_of >"$E2E_DIR/help.options"
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$E2E_DIR/page.txt" | grep -E '^       -' | options_of >"$E2E_DIR/man.options"
[ "$(wc -l <"$E2E_DIR/help.options")" -ge 13 ] || e2e_fail "few options in --help: $(cat "$E2E_DIR/help.options")"
diff "$E2E_DIR/help.options" "$E2E_DIR/man.options" >"$E2E_DIR/diff" ||
  e2e_fail "--help (<) and the manual page (>) differ: $(cat "$E2E_DIR/diff")"

# The version of .TH is the binary's.
page_version=$(sed -n 's/^\.TH .*"corvane \([0-9.]*\)".*/\1/p' "$page")
[ "corvane $page_version" = "$("$CORVANE_BIN" --version)" ] ||
  e2e_fail "page version $page_version, binary $("$CORVANE_BIN" --version)"

# The environment variables the program reads: CORVANE, CORVANE_COM1 ... 8 and the rest.
sed -n '/^ENVIRONMENT$/,/^KEYS$/p' "$E2E_DIR/page.txt" >"$E2E_DIR/environment"
grep -rhoE '"CORVANE(_[A-Z0-9_]+)?"' "$root/src" | tr -d '"' | sort -u | while read -r variable; do
  [ "$variable" = CORVANE_COM ] && variable=CORVANE_COM1
  grep -qw -- "$variable" "$E2E_DIR/environment" || e2e_fail "ENVIRONMENT does not name $variable"
done || exit 1
grep -q 'CORVANE_COM8' "$E2E_DIR/environment" || e2e_fail "ENVIRONMENT does not name CORVANE_COM8"

echo "no warnings (man --warnings, groff -ww); $(wc -l <"$E2E_DIR/help.options") options alike in --help and OPTIONS;"
echo "version $page_version; every CORVANE variable of the sources in ENVIRONMENT"
echo PASS
