#!/usr/bin/env bash
# The install tree holds the programs, the desktop entry (which validates), the icons, the
# results files' MIME type, the manual pages and the reference file of a measured machine.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/kinetra bin/kinetra-cli share/applications/kinetra.desktop \
         share/mime/packages/kinetra.xml share/man/man1/kinetra.1.gz share/man/man1/kinetra-cli.1.gz \
         share/bash-completion/completions/kinetra-cli etc/default/kinetra-cli \
         share/doc/kinetra/examples/kinetra-reference-2026.KNR share/doc/kinetra/examples/README \
         share/icons/hicolor/16x16/apps/kinetra.png share/icons/hicolor/32x32/apps/kinetra.png \
         share/icons/hicolor/48x48/apps/kinetra.png share/icons/hicolor/128x128/apps/kinetra.png; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/kinetra.desktop"
grep -q 'Exec=kinetra %f' "$prefix/share/applications/kinetra.desktop"
grep -q 'pattern="\*.KNR"' "$prefix/share/mime/packages/kinetra.xml"
grep -q 'pattern="\*.knr"' "$prefix/share/mime/packages/kinetra.xml"
"$prefix/bin/kinetra" --version | grep -q '^kinetra 1.3$'
# The command-line program needs no window system; it finds the video test's module where it
# was installed, and runs it where there is a display (here the offscreen one).
if ldd "$prefix/bin/kinetra-cli" | grep -Ei 'qt6|libxcb|libx11'; then
    echo "kinetra-cli links a window system"; exit 1
fi
QT_QPA_PLATFORM=offscreen "$prefix/bin/kinetra-cli" --tests svga --runs 1 --format csv | grep -q '^svga,FPS,true,1,' \
    || { echo "the installed kinetra-cli did not run the video test"; exit 1; }
echo "install tree complete"
