#!/bin/sh
# Takes the README's pictures from real runs of the program under Xvfb, on the
# sample disc the build makes: the launcher listing it (built, with its wallpaper),
# the sample playing, and the pause menu over it. Writes small PNGs into docs/.
#
#   scripts/readme_shots.sh [build folder]      default: build
#
# Needs xvfb-run and Pillow for /usr/bin/python3 (scripts/setup.sh installs both).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
vell="$build/vell"
cue="$build/sample-disc/vell-sample.cue"
out="$root/docs"
for f in "$vell" "$cue"; do
    [ -e "$f" ] || { echo "missing $f: build the program and the sample disc first" >&2; exit 1; }
done
# A fixed place, since the launcher shows the games folder's path.
work="${TMPDIR:-/tmp}/vell-readme"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
data="$work/data"
games="$work/Saturn games"
mkdir -p "$games"
cp "$cue" "$(dirname "$cue")"/*.bin "$games/"
cue="$games/$(basename "$cue")"
export SDL_AUDIODRIVER=dummy
# The sample's edition line is in the build's editions.txt beside the program.
unset VELL_EDITIONS MORVANE_DATA MORVANE_MODE

# Xvfb with a screen larger than the windows, so nothing is cut.
run_x() {
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}

"$vell" --data "$data" --cli set-games-folder "$games" > /dev/null
echo "building the sample..."
"$vell" --data "$data" --cli prepare --game="$cue" > "$work/prepare.log" 2>&1 ||
    { cat "$work/prepare.log" >&2; exit 1; }

echo "launcher..."
run_x env VELL_LAUNCHER_SHOT="$work/launcher.bmp" VELL_LAUNCHER_SHOT_MS=1500 \
    "$vell" --data "$data" > "$work/launcher.log" 2>&1 ||
    { cat "$work/launcher.log" >&2; exit 1; }

# The play window at frame 240, then the pause menu's video page at the same frame.
for page in none video; do
    echo "play window ($page)..."
    rm -f "$data/logs/play_shot.png"
    run_x env VELL_PLAY_SHOT=240 VELL_PLAY_SHOT_PAGE=$page \
        "$vell" --data "$data" --play "$cue" > "$work/play_$page.log" 2>&1 ||
        { cat "$work/play_$page.log" >&2; exit 1; }
    cp "$data/logs/play_shot.png" "$work/play_$page.png"
done

mkdir -p "$out"
# Small files: the launcher and the menu at their own size (text stays readable), the
# game at half size, each reduced to a palette of few colours (the pictures have few).
/usr/bin/python3 - "$work" "$out" <<'EOF'
import sys
from PIL import Image
work, out = sys.argv[1], sys.argv[2]
def save(src, dst, half, colours):
    im = Image.open(src).convert("RGB")
    if half:
        im = im.resize((im.width // 2, im.height // 2), Image.LANCZOS)
    im = im.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    im.save(dst, optimize=True)
    print(f"{dst}: {im.width}x{im.height}")
save(f"{work}/launcher.bmp", f"{out}/launcher.png", False, 32)
save(f"{work}/play_none.png", f"{out}/play.png", True, 64)
save(f"{work}/play_video.png", f"{out}/pause_menu.png", False, 32)
EOF
ls -l "$out"/*.png
