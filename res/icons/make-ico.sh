#!/usr/bin/env bash
# Builds the Windows icon files from the PNG icons, each at the sizes and
# colour depths the program's resources list:
#   pelmora.ico (IDR_MAINFRAME)  32x32 24-bit
#   folder.ico  (IDI_APP)        32x32 and 16x16, 16 colours
#   run.ico     (IDI_RUN)        32x32, 256 colours
#   stop.ico    (IDI_STOP)       32x32, 16 colours
# Each image is a device-independent bitmap with a 1-bit transparency mask,
# the form every Windows version draws. ImageMagick reduces the colours; the
# small Python part writes the .ico, since ImageMagick's own ICO writer picks
# the depth by itself. The .ico files are committed, so building needs neither.
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# png, colours (0: 24-bit), output stem: writes <stem>.rgb, <stem>.mask, <stem>.size
prepare() {
  local png=$1 colours=$2 stem=$3
  local reduce=()
  if [ "$colours" != 0 ]; then
    reduce=(+dither -colors "$colours")
  fi
  # Transparent pixels are black in the colour image and set in the mask.
  convert "$png" -background black -alpha remove -alpha off "${reduce[@]}" -depth 8 "rgb:$stem.rgb"
  convert "$png" -alpha extract -threshold 50% -negate -depth 8 "gray:$stem.mask"
  identify -format '%w' "$png" >"$stem.size"
}

# output, then per image: stem and bits per pixel
write_ico() {
  python3 - "$@" <<'EOF'
import struct, sys

def row_bytes(bits, width):
    return (bits * width + 31) // 32 * 4

def image(stem, bits):
    size = int(open(stem + ".size").read())
    rgb = open(stem + ".rgb", "rb").read()
    mask = open(stem + ".mask", "rb").read()
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    palette = []
    if bits <= 8:
        for p in pixels:
            if p not in palette:
                palette.append(p)
        if len(palette) > 1 << bits:
            sys.exit(f"{stem}: {len(palette)} colours do not fit in {bits} bits")
        palette += [b"\0\0\0"] * ((1 << bits) - len(palette))
    xor = bytearray()
    for y in reversed(range(size)):
        row = pixels[y * size:(y + 1) * size]
        line = bytearray()
        if bits == 24:
            for r, g, b in row:
                line += bytes((b, g, r))
        else:
            per_byte = 8 // bits
            for x in range(0, size, per_byte):
                value = 0
                for p in row[x:x + per_byte]:
                    value = (value << bits) | palette.index(p)
                line.append(value)
        xor += line.ljust(row_bytes(bits, size), b"\0")
    andmask = bytearray()
    for y in reversed(range(size)):
        line = bytearray()
        for x in range(0, size, 8):
            value = 0
            for m in mask[y * size + x:y * size + x + 8]:
                value = (value << 1) | (1 if m else 0)
            line.append(value)
        andmask += line.ljust(row_bytes(1, size), b"\0")
    colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(andmask), 0, 0,
                         len(palette), 0)
    return size, bits, len(palette), header + colours + bytes(xor) + bytes(andmask)

out = sys.argv[1]
images = [image(sys.argv[i], int(sys.argv[i + 1])) for i in range(2, len(sys.argv), 2)]
data = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, bits, count, body in images:
    data += struct.pack("<BBBBHHII", size, size, count if count < 256 else 0, 0, 1, bits, len(body), offset)
    offset += len(body)
data += b"".join(body for _, _, _, body in images)
open(out, "wb").write(data)
EOF
}

prepare pelmora-32.png 0 "$tmp/pelmora"
prepare folder-32.png 16 "$tmp/folder32"
prepare folder-16.png 16 "$tmp/folder16"
prepare run-32.png 256 "$tmp/run"
prepare stop-32.png 16 "$tmp/stop"

write_ico pelmora.ico "$tmp/pelmora" 24
write_ico folder.ico "$tmp/folder32" 4 "$tmp/folder16" 4
write_ico run.ico "$tmp/run" 8
write_ico stop.ico "$tmp/stop" 4
