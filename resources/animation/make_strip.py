#!/usr/bin/env python3
"""Draws the download animation strip as strip.xpm: 256 x 192 pixels, 3 rows of 4 cells of
64 x 64, numbered row by row. Each cell: a small exchange at the upper left, a cable to a
desktop computer at the lower right, magenta squares travelling along the cable and the
computer's screen filling with lines of text. Run it after a change: python3 make_strip.py"""

import os

# The 16 standard VGA colours, one XPM character each.
PALETTE = [
    ("0", "#000000"), ("1", "#000080"), ("2", "#008000"), ("3", "#008080"),
    ("4", "#800000"), ("5", "#800080"), ("6", "#808000"), ("7", "#C0C0C0"),
    ("8", "#808080"), ("9", "#0000FF"), ("a", "#00FF00"), ("b", "#00FFFF"),
    ("c", "#FF0000"), ("d", "#FF00FF"), ("e", "#FFFF00"), ("f", "#FFFFFF"),
]
BLACK, NAVY, GREEN, TEAL, MAROON, PURPLE, OLIVE, SILVER = "01234567"
GREY, BLUE, LIME, AQUA, RED, MAGENTA, YELLOW, WHITE = "89abcdef"

CELL, COLUMNS, ROWS = 64, 4, 3

# Square j enters the cable in cell 2j + 1 and takes five cells to reach the computer; each
# arrival adds a line on the screen. So cells 0..11 show 0 1 1 2 2 3 2 2 1 1 0 0 squares and
# 0 (cells 0-5), 1 (6-7), 2 (8-9) or 3 (10-11) lines; cells 10 and 11 are alike.
SQUARES = 3
STEPS = 5

# The cable: from the exchange's right side across, then down to the top of the monitor.
CABLE = [(22, 12), (47, 12), (47, 31)]


def rect(pix, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pix[y][x] = colour


def raised(pix, x0, y0, x1, y1, face):
    rect(pix, x0, y0, x1, y1, face)
    rect(pix, x0, y0, x1, y0, WHITE)
    rect(pix, x0, y0, x0, y1, WHITE)
    rect(pix, x0, y1, x1, y1, BLACK)
    rect(pix, x1, y0, x1, y1, BLACK)


def cable_point(fraction):
    lengths = [abs(b[0] - a[0]) + abs(b[1] - a[1]) for a, b in zip(CABLE, CABLE[1:])]
    distance = fraction * sum(lengths)
    for (a, b), length in zip(zip(CABLE, CABLE[1:]), lengths):
        if distance <= length:
            t = distance / length
            return round(a[0] + (b[0] - a[0]) * t), round(a[1] + (b[1] - a[1]) * t)
        distance -= length
    return CABLE[-1]


def draw_cell(number):
    pix = [[SILVER] * CELL for _ in range(CELL)]
    rect(pix, 0, 0, CELL - 1, CELL - 1, SILVER)

    # The exchange: a cabinet with a row of lamps and a row of sockets.
    raised(pix, 3, 4, 21, 21, GREY)
    rect(pix, 5, 6, 19, 9, NAVY)
    for i, lamp in enumerate((LIME, LIME, YELLOW, RED)):
        rect(pix, 6 + 3 * i, 7, 7 + 3 * i, 8, lamp)
    for i in range(4):
        rect(pix, 5 + 4 * i, 13, 7 + 4 * i, 15, BLACK)
    rect(pix, 5, 18, 19, 19, SILVER)

    # The cable.
    for (ax, ay), (bx, by) in zip(CABLE, CABLE[1:]):
        rect(pix, min(ax, bx), min(ay, by), max(ax, bx), max(ay, by), BLACK)

    # The computer: monitor with a black screen, base, keyboard.
    raised(pix, 34, 32, 60, 52, SILVER)
    rect(pix, 37, 35, 57, 48, BLACK)
    rect(pix, 36, 34, 58, 34, GREY)
    rect(pix, 36, 34, 36, 49, GREY)
    rect(pix, 56, 50, 58, 50, LIME)
    raised(pix, 42, 53, 52, 55, SILVER)
    raised(pix, 32, 56, 62, 61, SILVER)
    for i in range(6):
        rect(pix, 34 + 5 * i, 58, 36 + 5 * i, 59, GREY)

    arrived = 0
    for j in range(SQUARES):
        step = number - (2 * j + 1)
        if 0 <= step < STEPS:
            x, y = cable_point((step + 0.5) / STEPS)
            rect(pix, x - 2, y - 2, x + 1, y + 1, MAGENTA)
        elif step >= STEPS:
            arrived += 1

    # One line of text per square that has arrived.
    widths = (15, 11, 13)
    for k in range(arrived):
        rect(pix, 39, 37 + 4 * k, 39 + widths[k] - 1, 38 + 4 * k, LIME)
    return pix


def main():
    width, height = CELL * COLUMNS, CELL * ROWS
    rows = [[SILVER] * width for _ in range(height)]
    for number in range(COLUMNS * ROWS):
        cell = draw_cell(number)
        ox, oy = (number % COLUMNS) * CELL, (number // COLUMNS) * CELL
        for y in range(CELL):
            rows[oy + y][ox:ox + CELL] = cell[y]

    lines = ["/* XPM */", "static const char *strip[] = {",
             f'"{width} {height} {len(PALETTE)} 1",']
    lines += [f'"{key} c {rgb}",' for key, rgb in PALETTE]
    lines += [f'"{"".join(row)}",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "strip.xpm")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
