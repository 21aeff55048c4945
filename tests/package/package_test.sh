#!/usr/bin/env bash
# The Debian packages as a user gets them: made with CPack from a built tree,
# checked with lintian, installed, and the installed command run in both
# modes, on a terminal (tmux) and in a window (a private Xvfb), by
# installed_test.py.
#
#   tests/package/package_test.sh <build-dir>
#
# By default the packages are unpacked under a scratch directory, which also
# shows that the command finds its module relative to itself under any prefix.
# With WEXEL_PACKAGE_INSTALL=1, as root, they are installed into the machine
# with apt-get, which resolves their dependencies, and purged afterwards.
set -euo pipefail

readonly kSkip=77

build=$(realpath "$1")
for tool in cpack dpkg-deb lintian man tmux Xvfb xdotool /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit $kSkip
    fi
done

work=$(mktemp -d)
work=$(realpath "$work")
installed=
cleanup() {
    if [[ -n $installed ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q wexel wexel-gtk >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== building the packages"
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
shopt -s nullglob
mains=("$work"/debs/wexel_*.deb)
gtks=("$work"/debs/wexel-gtk_*.deb)
((${#mains[@]} == 1 && ${#gtks[@]} == 1)) || fail "expected one wexel and one wexel-gtk package: $(ls "$work/debs")"
main=${mains[0]}
gtk=${gtks[0]}
for deb in "$main" "$gtk"; do
    dpkg-deb -f "$deb"
    echo
done

echo "== their relations"
version=$(dpkg-deb -f "$main" Version)
depends=$(dpkg-deb -f "$main" Depends)
# The C++ runtime is linked in and the terminal's entry read without a
# library: what is left is the C library.
[[ $depends == *libc6* && ! $depends =~ libncurses|libtinfo ]] ||
    fail "wexel must depend on the C library alone: $depends"
[[ $depends != *gtk* && $depends != *libx11* ]] || fail "wexel must not depend on a window system: $depends"
[[ $(dpkg-deb -f "$main" Recommends) == wexel-gtk ]] || fail "wexel must recommend wexel-gtk"
gtkDepends=$(dpkg-deb -f "$gtk" Depends)
[[ $gtkDepends == *libgtk-3-0* && $gtkDepends == *"wexel (= $version)"* ]] ||
    fail "wexel-gtk must depend on GTK 3 and on wexel $version: $gtkDepends"
[[ $(dpkg-deb -c "$main") != *wexel-gtk.so* ]] || fail "the window module is in the wexel package"
for language in de fr es pt_BR it ru zh_CN ja ar he; do
    [[ $(dpkg-deb -c "$main") == *"./usr/share/locale/$language/LC_MESSAGES/wexel.mo"* ]] ||
        fail "the wexel package has no catalogue for $language"
done

echo "== lintian"
# Two tags are expected. No bug closes the first upload: these packages are
# not uploaded to Debian. And CPack runs ldconfig after installing any shared
# object under /usr/lib; for the module's private directory that does nothing.
lintianStatus=0
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig "$main" "$gtk" >"$work/lintian.log" 2>&1 ||
    lintianStatus=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
((lintianStatus == 0)) || fail "lintian reports errors or warnings"

echo "== installing"
if [[ ${WEXEL_PACKAGE_INSTALL:-} == 1 ]]; then
    [[ $(id -u) == 0 ]] || fail "WEXEL_PACKAGE_INSTALL=1 needs root"
    [[ $(dpkg-query -W -f '${Status}\n' wexel wexel-gtk 2>/dev/null) != *"ok installed"* ]] ||
        fail "wexel is already installed on this machine; remove it first"
    installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=120 "$main" "$gtk" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; fail "apt-get install"; }
    prefix=/usr
    [[ $(command -v wexel) == /usr/bin/wexel ]] || fail "wexel is not on PATH after installing"
    [[ $(man -w wexel) == /usr/share/man/man1/wexel.1.gz ]] || fail "man does not find the page"
else
    for deb in "$main" "$gtk"; do
        dpkg-deb -x "$deb" "$work/root"
    done
    prefix=$work/root/usr
fi
wexel=$prefix/bin/wexel
module=$prefix/lib/wexel/wexel-gtk.so
[[ -x $wexel && -f $module ]] || fail "the command or its module is missing under $prefix"

echo "== the man page"
page=$prefix/share/man/man1/wexel.1.gz
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
[[ ! -s $work/man.err ]] || fail "man warns: $(cat "$work/man.err")"
grep -q '^EXIT STATUS' "$work/man.txt" || fail "the man page does not render"

# Both modes, through the tests' harness.
/usr/bin/python3 "$(dirname "$0")/installed_test.py" "$wexel" "$module" || fail "the installed command"

echo "PASS"
