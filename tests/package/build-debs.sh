#!/usr/bin/env bash
# Builds the release .deb packages the way Debian builds its own: with the
# distribution's hardening flags, then checks them with lintian.
#   tests/package/build-debs.sh [build-dir]     (default: build-pkg)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-pkg}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# The preset "package" takes the compiler and linker flags from these
# variables on the first configure; the preprocessor flags have no variable
# of their own.
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)

cmake --preset package -B "$build"
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack)
# Two tags are expected. No bug closes the first upload: these packages are
# not uploaded to Debian. And CPack runs ldconfig after installing any shared
# object under /usr/lib; for the module's private directory that does nothing.
lintian --info --pedantic --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig "$build"/*.deb
ls -1 "$build"/*.deb
