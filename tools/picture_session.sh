# Sourced by the picture scripts (tools/*_pictures.sh, tools/screenshots.sh) from the repository's
# top folder: installs what they need, builds the program (release) when build/kalvex is missing,
# starts a private Xvfb server and exports its DISPLAY, and copies the run-time files into a
# scratch folder `$work` with settings for an 800 x 600 window. The server, the program started
# as `$program` and the scratch folder go when the script ends.
tools/setup.sh xvfb xauth xdotool imagemagick libsdl2-dev libepoxy-dev libjpeg62-turbo-dev libstb-dev
if [ ! -x build/kalvex ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target kalvex
fi

work=$(mktemp -d)
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private server on a display number it picks itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# The run-time files in a scratch folder, with settings for an 800 x 600 window.
cp -r data Shaders "$work/"
sed -i -e 's/^fullscreen *=.*/fullscreen = no/' -e 's/^width *=.*/width = 800/' -e 's/^height *=.*/height = 600/' \
  "$work/data/init.txt"

# run <keys> <settle> [NAME=VALUE ...]: starts the program in `$work` with the arguments in the
# array `args` and the environment's assignments given, waits until its first frame is on screen,
# then sends `keys` to its window one at a time (each has a frame of its own) and waits `settle`
# seconds more. `$window` is its window.
args=()
run() {
  local keys="$1" settle="$2"
  shift 2
  (cd "$work" && exec env "$@" KALVEX_NO_DIALOGS=1 KALVEX_STARTUP_REPORT=1 "$OLDPWD/build/kalvex" "${args[@]}" \
    2>"$work/stderr") &
  program=$!
  for _ in $(seq 1200); do
    grep -q '^startup:' "$work/stderr" && break
    sleep 0.05
  done
  grep -q '^startup:' "$work/stderr" || { echo "no frame was drawn" >&2; cat "$work/stderr" >&2; exit 1; }
  window=$(xdotool search --onlyvisible --name '^020_Kalvex$' | head -1)
  xdotool windowfocus --sync "$window"
  # Keys sent while the window is still taking its focus may be lost.
  [ -z "$keys" ] || sleep 0.5
  for key in $keys; do
    xdotool key --window "$window" "$key"
    sleep 0.3
  done
  sleep "$settle"
}

# The window's client area, read from the screen (the window may not be at the screen's corner).
shot() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

stop() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=""
}
