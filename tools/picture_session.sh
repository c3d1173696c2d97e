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
