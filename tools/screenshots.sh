#!/usr/bin/env bash
# Screenshots of the program's windows, for review.
#
#   tools/screenshots.sh BUILD_FOLDER [OUTPUT_FOLDER]
#
# Builds nothing: it runs the program folder BUILD_FOLDER/zentrova as the
# build left it, from a temporary copy with a fresh page database in manual
# mode (so the main window stays on screen), on a virtual display
# (xvfb-run). It saves main.png, and add.png, modify.png and preferences.png
# when it can open the dialogs, into OUTPUT_FOLDER (default
# BUILD_FOLDER/screenshots).
#
# Capture: ImageMagick's import, or xwd, where installed; else the virtual
# display's own frame buffer, cropped to each window. The dialogs are opened
# by clicking their buttons through the X test extension (python3 and
# libXtst); where that is missing only the main window is taken.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  inside=1
  shift
else
  inside=0
fi

build=$(cd "${1:?usage: tools/screenshots.sh BUILD_FOLDER [OUTPUT_FOLDER]}" && pwd)
out=${2:-$build/screenshots}

if [ "$inside" = 0 ]; then
  [ -x "$build/zentrova/zentrova" ] || { echo "no program in $build/zentrova: build it first" >&2; exit 1; }
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
  command -v xwininfo >/dev/null || { echo "xwininfo is missing (Debian package x11-utils)" >&2; exit 1; }
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  # A copy of the program folder, so the build's own database stays as it is.
  cp -a "$build/zentrova" "$work/app"
  rm -f "$work/app/pic/fre.dll"
  makedb=$(find "$build" -name zentrova_makedb -type f -perm -u+x | head -n 1)
  if [ -n "$makedb" ]; then
    QT_QPA_PLATFORM=offscreen "$makedb" "$work/app/pic/fre.dll" >/dev/null
  else
    echo "zentrova_makedb not found: using the build's database as it is" >&2
    cp -a "$build/zentrova/pic/fre.dll" "$work/app/pic/fre.dll"
  fi

  mkdir -p "$work/fb"
  export ZENTROVA_SHOT_WORK=$work
  xvfb-run -a -s "-screen 0 1280x1024x24 -fbdir $work/fb" bash "$0" --inside "$build" "$out"
  echo "screenshots in $out:"
  ls "$out"
  exit 0
fi

# --- on the virtual display ---------------------------------------------------
work=$ZENTROVA_SHOT_WORK
app=$work/app

# Converts an XWD image (a file from xwd, or the frame buffer of Xvfb) into a
# PNG, optionally cropped to x y width height.
xwd_to_png() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
crop = [int(v) for v in sys.argv[3:7]] if len(sys.argv) >= 7 else None
data = open(src, 'rb').read()
# The header is 25 32-bit fields in the writer's byte order; its first field
# (the header size) tells which order that is.
end = '>' if struct.unpack('>I', data[:4])[0] < 4096 else '<'
h = struct.unpack(end + '25I', data[:100])
header_size, depth, width, height = h[0], h[3], h[4], h[5]
byte_order, bpp, bytes_per_line = h[7], h[11], h[12]
red_mask, green_mask, blue_mask, ncolors = h[14], h[15], h[16], h[19]
if bpp != 32:
    sys.exit('only 32-bit pixels are handled, this picture has %d' % bpp)
pixels = data[header_size + 12 * ncolors:]
x, y, w, hgt = crop if crop else (0, 0, width, height)
x, y = max(0, x), max(0, y)
w, hgt = min(w, width - x), min(hgt, height - y)
def channel(mask):
    shift = (mask & -mask).bit_length() - 1
    index = shift // 8
    return index if byte_order == 0 else 3 - index
r, g, b = channel(red_mask), channel(green_mask), channel(blue_mask)
raw = bytearray()
for row in range(y, y + hgt):
    line = pixels[row * bytes_per_line + 4 * x: row * bytes_per_line + 4 * (x + w)]
    rgb = bytearray(3 * w)
    rgb[0::3], rgb[1::3], rgb[2::3] = line[r::4], line[g::4], line[b::4]
    raw += b'\x00' + rgb
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, hgt, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(bytes(raw), 6)) + chunk(b'IEND', b'')
open(dst, 'wb').write(png)
PY
}

# Id, left, top, width and height of the window with this title, or nothing.
window() {
  xwininfo -name "$1" 2>/dev/null | awk '
    /Window id:/ { id = $4 }
    /Absolute upper-left X:/ { x = $4 }
    /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 }
    /Height:/ { h = $2 }
    /Map State:/ { state = $3 }
    END { if (id != "" && state == "IsViewable") print id, x, y, w, h }'
}

wait_window() {
  for _ in $(seq 1 60); do
    if [ -n "$(window "$1")" ]; then return 0; fi
    sleep 0.5
  done
  return 1
}

shoot() {  # title, file
  local id x y w h
  read -r id x y w h <<<"$(window "$1")"
  if command -v import >/dev/null; then
    import -window "$id" "$2"
  elif command -v xwd >/dev/null; then
    xwd -silent -id "$id" -out "$work/window.xwd"
    xwd_to_png "$work/window.xwd" "$2"
  else
    # The frame buffer shows the pointer too: out of the way with it.
    if can_click; then point 1279 1023; fi
    sleep 0.5  # the frame buffer file follows the screen closely, not at once
    xwd_to_png "$work/fb/Xvfb_screen0" "$2" "$x" "$y" "$w" "$h"
  fi
  echo "  $1 -> $(basename "$2")"
}

# The pointer moved to a point of the screen through the X test extension,
# and a click there when asked.
xtest() {  # x, y, click (0 or 1)
  python3 - "$1" "$2" "$3" <<'PY'
import ctypes, sys, time
x11 = ctypes.CDLL('libX11.so.6')
xtst = ctypes.CDLL('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
x, y, press = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == '1'
xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
x11.XFlush(display)
if press:
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
x11.XCloseDisplay(display)
PY
}
point() { xtest "$1" "$2" 0; }
click() { xtest "$1" "$2" 1; }

can_click() {
  python3 -c "import ctypes; ctypes.CDLL('libX11.so.6'); ctypes.CDLL('libXtst.so.6')" 2>/dev/null
}

# A point of a window, given in twips from its client area's top-left corner.
at() {  # title, left, top (twips) -> x y on the screen
  local id x y w h
  read -r id x y w h <<<"$(window "$1")"
  echo $((x + ($2 + 7) / 15)) $((y + ($3 + 7) / 15))
}

# Clicks a movie button of a window: first its window's focus box, so that the
# window is active and the button's focus comes from the click.
press() {  # title, focus box centre (twips), button centre (twips)
  local x y
  read -r x y <<<"$(at "$1" "$2" "$3")"
  click "$x" "$y"
  sleep 0.5
  read -r x y <<<"$(at "$1" "$4" "$5")"
  click "$x" "$y"
}

# The browser engine refuses its sandbox as root and has no GPU here.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-first-run}"
export QT_QPA_PLATFORM=xcb

"$app/zentrova" >"$work/program.log" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null || true' EXIT

if ! wait_window Zentrova; then
  echo "the main window did not show; the program said:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
sleep 6  # movies, pictures and the start page
shoot Zentrova "$out/main.png"

if ! can_click; then
  echo "no python3 with libX11 and libXtst: the dialogs are not taken" >&2
  exit 0
fi

# Dialog title, file, its button on the main window, and the dialog's focus
# box and cancel button: centres, in twips. The main window's focus box
# (Text1) is at 11370, 8295.
while read -r title file bx by fx fy cx cy; do
  press Zentrova 11370 8295 "$bx" "$by"
  if ! wait_window "$title"; then
    echo "  $title did not open" >&2
    continue
  fi
  sleep 1
  shoot "$title" "$out/$file"
  press "$title" "$fx" "$fy" "$cx" "$cy"
  for _ in $(seq 1 20); do
    [ -z "$(window "$title")" ] && break
    sleep 0.3
  done
done <<'DIALOGS'
Add add.png 10009 1395 6340 307 8077 10245
Modify modify.png 10866 1395 6217 907 7117 2205
Preferences preferences.png 12580 1395 3067 2727 3517 4005
DIALOGS
