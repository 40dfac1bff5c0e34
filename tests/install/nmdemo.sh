# examples/nmdemo's inputs and the checks of what it shows, for the tests
# that build it outside the tree (outside.sh, cleanroot.sh); needs fail()
# and ImageMagick's convert.

# nmdemo_inputs DIR: DIR/pic.png, an 8x6 orange image with two blue pixels,
# and DIR/sound.wav, half a second of 8-bit sound
nmdemo_inputs() {
  local n=4000 i le
  convert -size 8x6 xc:'#ff8000' -fill '#00c0ff' -draw 'point 1,0' -draw 'point 0,5' "PNG24:$1/pic.png" ||
    fail "convert cannot make the image"
  le() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf; }
  { printf 'RIFF'; le $((36 + n))
    printf 'WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data'; le $n
    for ((i = 0; i < n / 8; i++)); do printf '\x40\x40\x40\x40\xc0\xc0\xc0\xc0'; done; } >"$1/sound.wav"
}

# nmdemo_check HOW PREFIX PNGPIX: PREFIX.stdout says the sound plays, and
# PREFIX.bmp shows the image 4 times as large at (8, 8) with its blue
# pixels; beside it at (48, 8) in blocks of 8, where they are gone; the bar
# of "ー" in yellow at (9..20, 72..73) with its shadow, and the rest of the
# line after it; dark blue around
nmdemo_check() {
  local how=$1 o=$2 pngpix=$3 y
  local want=(8 8 ff8000  12 8 00c0ff  15 11 00c0ff  16 8 ff8000  8 28 00c0ff  11 31 00c0ff  39 31 ff8000
    48 8 ff8000  52 8 ff8000  55 11 ff8000  48 28 ff8000  51 31 ff8000  79 31 ff8000  80 8 000040
    9 72 ffff00  20 73 ffff00  10 74 000019  21 72 000040  200 20 000040)
  [ "$(cat "$o.stdout")" = $'BGMSTART MODE_1\nplaying: yes' ] || fail "$how: nmdemo said: $(cat "$o.stdout")"
  convert "$o.bmp" "PNG24:$o.png" || fail "$how: convert cannot read the picture"
  "$pngpix" "$o.png" =320x120 "${want[@]}" || fail "$how: the picture ($o.png)"
  y=$(convert "$o.png" -crop 290x24+23+62 +repage -fill white -opaque '#ffff00' -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:)
  [ "${y:-0}" -gt 200 ] || fail "$how: $y yellow pixels after the bar"
}
