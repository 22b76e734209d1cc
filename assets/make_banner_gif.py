#!/usr/bin/env python3
"""Draws the guestbook's banner image, an open book on the banner's navy,
and writes it as a GIF (standard library only).

    python3 assets/make_banner_gif.py assets/marrowby.gif

The image stands beside the title text in the page banner, so it is about
as tall as that text. It is drawn at four times its size and averaged down,
then each pixel takes the nearest colour of a small palette that runs from
the banner's navy (#00007F) to white through the light blue of the page
cells (#A6CAF0).
"""

import math
import struct
import sys

WIDTH, HEIGHT = 96, 64
SUPERSAMPLE = 4

NAVY = (0x00, 0x00, 0x7F)
WHITE = (0xFF, 0xFF, 0xFF)
LIGHT_BLUE = (0xA6, 0xCA, 0xF0)


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def make_palette():
    colours = [blend(NAVY, WHITE, i / 7) for i in range(8)]
    colours += [blend(NAVY, LIGHT_BLUE, i / 4) for i in range(1, 5)]
    colours += [blend(LIGHT_BLUE, WHITE, i / 4) for i in range(1, 4)]
    colours.append(blend(NAVY, LIGHT_BLUE, 0.5))
    return colours  # 16 entries


SPINE_X = 48.0
PAGE_SPAN = 38.0  # from the spine to a page's outer edge


def page_top(t):
    # t runs from the spine (0) to the outer edge (1); the page rises from
    # the spine and falls a little towards its edge, like a book lying open.
    return 17.0 - 8.0 * math.sin(math.pi * t * 0.8)


def page_bottom(t):
    return 55.0 - 5.0 * math.sin(math.pi * t * 0.8)


def page_position(x):
    """Which page x lies on and how far out: (side, t), side -1 left, 1 right."""
    side = -1 if x < SPINE_X else 1
    return side, abs(x - SPINE_X) / PAGE_SPAN


def colour_at(x, y):
    side, t = page_position(x)
    # The cover: a light blue rim below and beside the pages.
    if t <= 1.06 and page_top(min(t, 1.0)) + 3.0 <= y <= page_bottom(min(t, 1.0)) + 3.0:
        inside_cover = True
    else:
        inside_cover = False
    if t <= 1.0 and page_top(t) <= y <= page_bottom(t):
        if abs(x - SPINE_X) < 0.7:
            return NAVY  # the fold between the two pages
        # Lines of writing across the page, following its curve.
        depth = y - page_top(t)
        if 0.12 <= t <= 0.86:
            for line in range(6):
                offset = 7.0 + line * 5.5
                if abs(depth - offset) < 0.75:
                    # The last line is a short one, starting at the page's
                    # left margin: the outer edge on the left page, the
                    # fold on the right one.
                    if line == 5 and (t < 0.45 if side < 0 else t > 0.55):
                        break
                    return LIGHT_BLUE
        return WHITE
    if inside_cover:
        return LIGHT_BLUE
    return NAVY


def render():
    pixels = []
    samples = SUPERSAMPLE * SUPERSAMPLE
    for row in range(HEIGHT):
        for column in range(WIDTH):
            total = [0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    c = colour_at(column + (sx + 0.5) / SUPERSAMPLE,
                                  row + (sy + 0.5) / SUPERSAMPLE)
                    for i in range(3):
                        total[i] += c[i]
            pixels.append(tuple(v / samples for v in total))
    return pixels


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def lzw_encode(indexes, minimum_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear = 1 << minimum_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    width = minimum_code_size + 1
    emit(clear, width)
    current = ()
    for index in indexes:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table = fresh_table()
            next_code = end + 1
            width = minimum_code_size + 1
        current = (index,)
    if current:
        emit(table[current], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def gif_bytes(palette, indexes):
    minimum_code_size = 4
    data = lzw_encode(indexes, minimum_code_size)
    blocks = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    colour_table = b"".join(bytes(c) for c in palette)
    return (b"GIF89a"
            + struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF3, 0, 0)  # 16-colour table
            + colour_table
            + struct.pack("<BHHHHB", 0x2C, 0, 0, WIDTH, HEIGHT, 0)
            + bytes([minimum_code_size]) + bytes(blocks)
            + b";")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_banner_gif.py OUTPUT.gif")
    palette = make_palette()
    indexes = [nearest(palette, c) for c in render()]
    with open(sys.argv[1], "wb") as output:
        output.write(gif_bytes(palette, indexes))


if __name__ == "__main__":
    main()
