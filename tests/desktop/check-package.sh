#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder, checks
# its file list and dependencies, unpacks it into a scratch root and runs its
# programs from there.
set -euo pipefail
build=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
debs=("$work"/out/zarnel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one zarnel_*.deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

failed=0
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/zarnel ./usr/bin/Brellin \
         ./usr/share/applications/Brellin.desktop \
         ./usr/share/mime/packages/zarnel-lha.xml \
         ./usr/share/icons/hicolor/scalable/apps/Brellin.svg \
         ./usr/share/metainfo/org.zarnel.Brellin.metainfo.xml \
         ./usr/share/man/man1/Brellin.1.gz ./usr/share/man/man1/zarnel.1.gz \
         ./usr/share/doc/zarnel/copyright ./usr/share/doc/zarnel/changelog.gz \
         ./usr/share/bash-completion/completions/zarnel; do
  grep -qxF "$f" <<<"$listing" || { echo "missing from the package: $f"; failed=1; }
done
# The developers' files stay out.
if grep -E '\.a$|/include/|/cmake/' <<<"$listing"; then echo "developer files in the package"; failed=1; fi

[ "$(dpkg-deb -f "$deb" Package)" = zarnel ] || failed=1
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6; do
  grep -q "$lib" <<<"$depends" || { echo "no dependency on $lib"; failed=1; }
done

dpkg -x "$deb" "$work/root"
version=$("$work/root/usr/bin/zarnel" --version)
echo "zarnel --version: $version"
deb_version=$(dpkg-deb -f "$deb" Version)
case "$version" in "zarnel $deb_version"|"zarnel $deb_version "*) ;; *) failed=1 ;; esac
"$work/root/usr/bin/zarnel" l "$fixtures/regression/multiple.lzh" | grep -q file2-2.txt || failed=1
brellin=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/Brellin" --version)
echo "Brellin --version: $brellin"
[ "$brellin" = "Brellin $deb_version" ] || failed=1
desktop-file-validate "$work/root/usr/share/applications/Brellin.desktop" || failed=1
# Debian's own checks: no error and no warning (lintian warns that it runs as root).
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) || { echo "lintian complains"; failed=1; }
exit "$failed"
