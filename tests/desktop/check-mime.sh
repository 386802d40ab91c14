#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses its share/ folder as the
# only XDG data folder: xdg-mime must find LHA, LArc and PMarc archives (by
# name and, without a known extension, by content) to be application/x-lha,
# and Brellin as the program that opens them.
set -euo pipefail
build=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" >/dev/null
export XDG_DATA_HOME="$work/usr/share"
export XDG_DATA_DIRS="$work/none"  # the system's own types do not count
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/none"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
update-mime-database "$XDG_DATA_HOME/mime"
update-desktop-database "$XDG_DATA_HOME/applications"

cp "$fixtures/regression/multiple.lzh" "$work/multiple.lzh"
cp "$fixtures/regression/multiple.lzh" "$work/MULTIPLE.LHA"
cp "$fixtures/larc333/lz5.lzs" "$work/lz5.lzs"
cp "$fixtures/regression/multiple.lzh" "$work/no-extension"
cp "$fixtures/larc333/lz5.lzs" "$work/larc-no-extension"
cp "$fixtures/pmarc2/pm2.pma" "$work/pm2.pma"
cp "$fixtures/pmarc124/pm1.pma" "$work/pmarc-no-extension"
failed=0
for f in multiple.lzh MULTIPLE.LHA lz5.lzs pm2.pma no-extension larc-no-extension pmarc-no-extension; do
  type=$(xdg-mime query filetype "$work/$f")
  echo "$f: $type"
  [ "$type" = application/x-lha ] || failed=1
done
# A file that is no archive keeps another type.
printf 'plain text, no archive\n' >"$work/notes.txt"
type=$(xdg-mime query filetype "$work/notes.txt")
echo "notes.txt: $type"
[ "$type" != application/x-lha ] || failed=1

for type in application/x-lha application/x-lzh-compressed; do
  handler=$(xdg-mime query default "$type")
  echo "$type opens with: $handler"
  [ "$handler" = Brellin.desktop ] || failed=1
done
exit "$failed"
