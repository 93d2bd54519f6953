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

# After each modal window closes the keyboard is the main window's again, with no window
# manager to hand it back: the About box, a message box (Disk on a drive that is not ready)
# and the video window.
focus_back() { # WHAT
    local focus=
    for _ in $(seq 30); do
        focus=$(xdotool getwindowfocus)
        [ "$focus" = "$win" ] && return 0
        sleep 0.1
    done
    echo "after $1 the keyboard is at window $focus, not the main window $win"
    exit 1
}
gone() { # NAME
    for _ in $(seq 300); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2> /dev/null)" ] && return 0
        sleep 0.1
    done
    echo "$1 did not close; shown:"; for w in $(xdotool search --onlyvisible --name . 2> /dev/null); do xdotool getwindowname "$w"; done; /usr/bin/import -window root "${KEEP_SHOT:-$work/}gone.png"
    exit 1
}
xdotool key alt+b
timeout 10 xdotool search --sync --onlyvisible --name '^About Kinetra$' > /dev/null
sleep 0.5
xdotool key Return
gone '^About Kinetra$'
focus_back "the About box"
xdotool key alt+d
sleep 0.2
xdotool key alt+r
timeout 10 xdotool search --sync --onlyvisible --name '^kinetra$' > /dev/null
sleep 0.5
xdotool key Return
gone '^kinetra$'
focus_back "a message box"
xdotool key alt+p alt+v # Disk runs once a click: it is unchecked again
sleep 0.2
xdotool key alt+r
timeout 20 xdotool search --sync --onlyvisible --name '^Please wait\.\.\.$' > /dev/null
gone '^Please wait\.\.\.$'
focus_back "the video window"
xdotool key alt+p
echo "keyboard: the main window has it again after each modal window"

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
