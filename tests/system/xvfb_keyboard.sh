#!/usr/bin/env bash
# The keyboard on a bare X server, with no window manager to hand it from window to window:
# Alt+Space opens the window's menu whatever control has the focus (on Cancel it ended the
# program, on Reset it lost the results); the Save dialog takes the keys typed into it, and
# after it closes the main window takes them again; keys typed after a mnemonic's click are
# taken after it. Skipped without Xvfb or xdotool.
set -euo pipefail
build="$1"
source "$(dirname "$0")/xvfb_lib.sh"
start_app
# A menu is a window of its own, mapped over the main window without a title.
menu_shown() {
    for _ in $(seq 50); do
        xwininfo -root -children | grep -q '("kinetra" "kinetra")' &&
            [ "$(xwininfo -root -children | grep -c '("kinetra" "kinetra")')" -gt "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
windows=$(xwininfo -root -children | grep -c '("kinetra" "kinetra")')
# The focus where the program puts it (Reset), then two stops back: Cancel.
for back in 0 2; do
    for _ in $(seq "$back"); do xdotool key shift+Tab; done
    sleep 0.2
    xdotool key alt+space
    menu_shown "$windows" || { echo "Alt+Space $back stops back opened no menu"; exit 1; }
    /usr/bin/import -window root "$work/menu$back.png"
    [ -z "${KEEP_SHOT:-}" ] || cp "$work/menu$back.png" "$KEEP_SHOT$back.png"
    kill -0 "$app" 2> /dev/null || { echo "Alt+Space $back stops back ended the program"; exit 1; }
    xdotool key Escape
    sleep 0.3
    kill -0 "$app" 2> /dev/null || { echo "Escape closed the window, not the menu"; exit 1; }
done
echo "keyboard: Alt+Space opens the menu from Reset and from Cancel"
# Save, typed into the dialog with nothing but the keyboard.
xdotool key alt+s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save As$' | head -1)
sleep 0.5
xdotool type first
xdotool key Return
for _ in $(seq 50); do [ -s "$work/first.KNR" ] && break; sleep 0.1; done
[ -s "$work/first.KNR" ] || { echo "the Save dialog did not take the keys typed"; exit 1; }
sleep 0.5
xdotool key alt+s
timeout 5 xdotool search --sync --onlyvisible --name '^Save As$' > /dev/null ||
    { echo "after the dialog closed the main window took no keys"; exit 1; }
sleep 0.5
xdotool type second
xdotool key Return
for _ in $(seq 50); do [ -s "$work/second.KNR" ] && break; sleep 0.1; done
[ -s "$work/second.KNR" ] || { echo "the second Save dialog did not take the keys typed"; exit 1; }
echo "keyboard: the Save dialog takes the keys, and gives them back to the main window"

# Keys typed right after a mnemonic's click are taken after it: Alt+R then Escape runs the
# pass (its progress window is made, which the X server's record of new windows shows), and
# only then does Escape end the program.
command -v xev > /dev/null || { echo "skipped the rest: no xev"; exit 0; }
kill "$app"
wait "$app" 2> /dev/null || true
start_app
xdotool key alt+c
sleep 0.3
xev -root -event substructure > "$work/xev" 2>&1 &
listener=$!
sleep 0.3 # listening
xdotool key alt+r Escape
for _ in $(seq 100); do kill -0 "$app" 2> /dev/null || break; sleep 0.1; done
kill "$listener"
if kill -0 "$app" 2> /dev/null; then echo "Escape after Alt+R did not end the program"; exit 1; fi
[ "$(grep -c CreateNotify "$work/xev")" -ge 2 ] ||
    { echo "Escape after Alt+R was taken before the pass it started"; cat "$work/xev"; exit 1; }
echo "keyboard: keys typed after a mnemonic wait for its click"
