#!/usr/bin/env python3
"""Writes the sample disc's data files into a folder: the colour table, the
background cells and maps, the sprite's texels and the sound effect's wave, and
the music of the audio track (music.pcm: 16-bit stereo little-endian, 44100 Hz). Everything is drawn here from
numbers, so the picture the program shows is known exactly."""
import os
import math
import struct
import sys


def rgb15(r, g, b):
    return 0x8000 | b << 10 | g << 5 | r


# Colour RAM, 16-colour banks. Bank 1 belongs to the front layer, bank 2 to the back.
FRONT = (0, 31, 31)                      # bars of the front layer
BANDS = [(31, 0, 0), (0, 0, 31), (31, 31, 0), (0, 31, 0)]  # back layer bands
TICK = (31, 31, 31)                      # marks along the top of each back band
SPRITE = [(31, 0, 31), (31, 31, 31)]     # the sprite's ring and centre
FLOOR = [(6, 10, 4), (22, 26, 12)]       # the floor's two squares (bank 4)
FLOOR_Y = 160                            # the back layer is clear from this line down

# Layout: back bands are 32 lines high, each with 8-line marks every 64 dots along
# its top; front bars are 16 dots wide every 64 dots.
BAND_H, MARK_H, MARK_EVERY = 32, 8, 64
BAR_W, BAR_EVERY = 16, 64
SPRITE_SIZE = 16


# The gallery: a 128 x 64 picture of rings, 16 x 8 cells of its own, repeated over
# a 64 x 64 map of two-word names (palette bank 3; cells from character 512 on).
GALLERY = [(2, 4, 12), (4, 8, 20), (8, 14, 28), (20, 24, 31), (31, 28, 12), (28, 16, 6)]
GALLERY_W, GALLERY_H, GALLERY_FIRST_CHAR = 128, 64, 512


def gallery_code(x, y):
    d = math.hypot(x - GALLERY_W / 2 + 0.5, (y - GALLERY_H / 2 + 0.5) * 1.5)
    return int(d / 7) % len(GALLERY)


def gallery_cells():
    out = bytearray()
    for cy in range(GALLERY_H // 8):
        for cx in range(GALLERY_W // 8):
            for r in range(8):
                for p in range(0, 8, 2):
                    x, y = cx * 8 + p, cy * 8 + r
                    out.append(gallery_code(x, y) << 4 | gallery_code(x + 1, y))
    return bytes(out)


def gallery_map():
    out = bytearray()
    across = GALLERY_W // 8
    for row in range(64):
        for col in range(64):
            cell = (row % (GALLERY_H // 8)) * across + col % across
            out += struct.pack(">HH", 3, GALLERY_FIRST_CHAR + cell)
    return bytes(out)


def palette():
    cram = [0] * 80
    cram[16 + 1] = rgb15(*FRONT)
    for i, c in enumerate(BANDS):
        cram[32 + 1 + i] = rgb15(*c)
    cram[32 + 5] = rgb15(*TICK)
    for i, c in enumerate(GALLERY):
        cram[48 + i] = rgb15(*c)
    for i, c in enumerate(FLOOR):
        cram[64 + 1 + i] = rgb15(*c)
    return b"".join(struct.pack(">H", w) for w in cram)


def cells():
    # 4-bit cells of 32 bytes: 0 clear, 1..6 solid in colour code 1..6.
    out = bytearray()
    for code in range(7):
        out += bytes([code << 4 | code]) * 32
    return bytes(out)


def maps():
    # Two 64x64 pages of one-word names: palette in bits 15-12, cell number below.
    front, back = [], []
    for row in range(64):
        for col in range(64):
            bar = (col * 8) % BAR_EVERY < BAR_W
            front.append(1 << 12 | (1 if bar else 0))
            band = (row * 8 // BAND_H) % len(BANDS)
            mark = (row * 8) % BAND_H < MARK_H and (col * 8) % MARK_EVERY < 8
            floor = row * 8 >= FLOOR_Y
            back.append(2 << 12 | (0 if floor else 5 if mark else 1 + band))
    return b"".join(struct.pack(">H", w) for w in front + back)


def sprite():
    out = bytearray()
    for y in range(SPRITE_SIZE):
        for x in range(SPRITE_SIZE):
            edge = x in (0, SPRITE_SIZE - 1) or y in (0, SPRITE_SIZE - 1)
            out += struct.pack(">H", rgb15(*SPRITE[0 if edge else 1]))
    return bytes(out)


# The effect: one period of a sine, looped by the sound driver.
EFFECT_PERIOD, EFFECT_AMPLITUDE = 100, 12000
# The music: a tune of sine notes, each NOTE_FRAMES long with a short fade in and
# out, the same on both sides.
NOTES_HZ = [294, 330, 392, 490, 588, 490, 392, 330]
NOTE_FRAMES, MUSIC_SECONDS, MUSIC_AMPLITUDE = 11025, 10, 6000


def effect_wave():
    return b"".join(struct.pack(">h", round(EFFECT_AMPLITUDE * math.sin(2 * math.pi * i / EFFECT_PERIOD)))
                    for i in range(EFFECT_PERIOD))


def music():
    out = bytearray()
    fade = 441
    for n in range(MUSIC_SECONDS * 44100):
        k, i = divmod(n, NOTE_FRAMES)
        hz = NOTES_HZ[k % len(NOTES_HZ)]
        env = min(1.0, i / fade, (NOTE_FRAMES - 1 - i) / fade)
        v = round(MUSIC_AMPLITUDE * env * math.sin(2 * math.pi * hz * i / 44100))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def main():
    out = sys.argv[1]  # then the music file's path
    os.makedirs(out, exist_ok=True)
    files = {"A_PAL.BIN": palette(), "B_CELLS.BIN": cells(), "C_MAPS.BIN": maps(),
             "D_SPRITE.BIN": sprite(), "F_WAVE.BIN": effect_wave(),
             "G_GCELLS.BIN": gallery_cells(), "H_GMAP.BIN": gallery_map()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(sys.argv[2], "wb") as f:
        f.write(music())


if __name__ == "__main__":
    main()
