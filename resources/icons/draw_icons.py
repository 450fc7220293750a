#!/usr/bin/env python3
"""Draws the program's pictures as 16-colour XPM files next to this script, and the program's
icon for the desktop: PNGs in the usual hicolor sizes and an SVG, in ../desktop/icons.

Run it again after changing a drawing: python3 draw_icons.py
Every picture is made of simple shapes in unit coordinates (0..1), so one drawing gives any
size. The background is light grey (192, 192, 192), the mask colour: the program makes every
pixel of that colour transparent.
"""
import math
import os
import struct
import zlib

# The 16 standard colours: (XPM character, RGB hex).
PALETTE = {
    "black": (".", "#000000"), "maroon": ("m", "#800000"), "green": ("g", "#008000"),
    "olive": ("o", "#808000"), "navy": ("n", "#000080"), "purple": ("p", "#800080"),
    "teal": ("t", "#008080"), "silver": (" ", "#C0C0C0"), "grey": ("x", "#808080"),
    "red": ("r", "#FF0000"), "lime": ("l", "#00FF00"), "yellow": ("y", "#FFFF00"),
    "blue": ("b", "#0000FF"), "fuchsia": ("f", "#FF00FF"), "aqua": ("a", "#00FFFF"),
    "white": ("w", "#FFFFFF"),
}


class Canvas:
    def __init__(self, size):
        self.n = size
        self.px = [["silver"] * size for _ in range(size)]

    def _each(self, inside, colour):
        for y in range(self.n):
            for x in range(self.n):
                if inside((x + 0.5) / self.n, (y + 0.5) / self.n):
                    self.px[y][x] = colour

    def disc(self, cx, cy, r, colour):
        self._each(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def ring(self, cx, cy, r, width, colour):
        self._each(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def rect(self, x0, y0, x1, y1, colour):
        self._each(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        self._each(inside, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
        self._each(inside, colour)

    def outline(self, points, width, colour):
        for a, b in zip(points, points[1:] + points[:1]):
            self.line(a[0], a[1], b[0], b[1], width, colour)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row}, key=lambda c: PALETTE[c][0])
        lines = [f"/* XPM */", f"static const char *{name}[] = {{",
                 f'"{self.n} {self.n} {len(used)} 1",']
        lines += [f'"{PALETTE[c][0]} c {PALETTE[c][1]}",' for c in used]
        rows = ['"' + "".join(PALETTE[c][0] for c in row) + '"' for row in self.px]
        lines += [r + "," for r in rows[:-1]] + [rows[-1], "};", ""]
        return "\n".join(lines)


    def png(self, scale):
        """RGBA PNG bytes, every scale x scale block of pixels averaged into one; the mask
        colour is transparent."""
        size = self.n // scale
        rows = []
        for y in range(size):
            row = bytearray([0])
            for x in range(size):
                r = g = b = a = 0
                for dy in range(scale):
                    for dx in range(scale):
                        colour = self.px[y * scale + dy][x * scale + dx]
                        if colour == "silver":
                            continue
                        rgb = PALETTE[colour][1]
                        r += int(rgb[1:3], 16)
                        g += int(rgb[3:5], 16)
                        b += int(rgb[5:7], 16)
                        a += 1
                if a:
                    row += bytes([r // a, g // a, b // a, a * 255 // (scale * scale)])
                else:
                    row += bytes(4)
            rows.append(bytes(row))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


class SvgCanvas:
    """The same shapes as Canvas, as vector elements in a 1 x 1 view box."""
    def __init__(self):
        self.parts = []

    @staticmethod
    def _c(colour):
        return PALETTE[colour][1]

    def disc(self, cx, cy, r, colour):
        self.parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{self._c(colour)}"/>')

    def ring(self, cx, cy, r, width, colour):
        self.parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r - width / 2}" fill="none" '
                          f'stroke="{self._c(colour)}" stroke-width="{width}"/>')

    def rect(self, x0, y0, x1, y1, colour):
        self.parts.append(f'<rect x="{x0}" y="{y0}" width="{x1 - x0:.4f}" height="{y1 - y0:.4f}" '
                          f'fill="{self._c(colour)}"/>')

    def polygon(self, points, colour):
        pts = " ".join(f"{x},{y}" for x, y in points)
        self.parts.append(f'<polygon points="{pts}" fill="{self._c(colour)}"/>')

    def line(self, x0, y0, x1, y1, width, colour):
        self.parts.append(f'<line x1="{x0}" y1="{y0}" x2="{x1}" y2="{y1}" '
                          f'stroke="{self._c(colour)}" stroke-width="{width}" '
                          f'stroke-linecap="round"/>')

    def outline(self, points, width, colour):
        pts = " ".join(f"{x},{y}" for x, y in points)
        self.parts.append(f'<polygon points="{pts}" fill="none" stroke="{self._c(colour)}" '
                          f'stroke-width="{width}" stroke-linejoin="round"/>')

    def svg(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
                'viewBox="0 0 1 1">\n  ' + "\n  ".join(self.parts) + "\n</svg>\n")


def arrow_down(c):
    c.polygon([(.38, .06), (.62, .06), (.62, .50), (.86, .50), (.50, .94), (.14, .50), (.38, .50)], "red")
    c.outline([(.38, .06), (.62, .06), (.62, .50), (.86, .50), (.50, .94), (.14, .50), (.38, .50)], .05, "maroon")


def red_cross(c):
    c.disc(.5, .5, .44, "red")
    c.ring(.5, .5, .45, .05, "maroon")
    c.line(.32, .32, .68, .68, .12, "white")
    c.line(.68, .32, .32, .68, .12, "white")


def letter_i(c):
    c.disc(.5, .5, .44, "navy")
    c.ring(.5, .5, .45, .04, "black")
    c.disc(.5, .28, .07, "white")
    c.rect(.43, .41, .57, .76, "white")
    c.rect(.37, .41, .50, .47, "white")
    c.rect(.37, .70, .63, .76, "white")


def question_mark(c):
    c.disc(.5, .5, .44, "green")
    c.ring(.5, .5, .45, .04, "black")
    c.ring(.5, .38, .17, .09, "white")
    c.rect(.28, .38, .50, .58, "green")  # open the ring on its lower left
    c.rect(.45, .50, .56, .62, "white")
    c.disc(.5, .75, .065, "white")


def exit_door(c):
    c.rect(.46, .06, .90, .94, "black")           # door frame
    c.rect(.50, .10, .86, .94, "white")           # the light beyond
    c.polygon([(.50, .10), (.70, .18), (.70, .98), (.50, .94)], "olive")  # door swung open
    c.disc(.66, .56, .025, "yellow")
    c.polygon([(.04, .44), (.40, .44), (.40, .32), (.62, .52), (.40, .72), (.40, .60), (.04, .60)], "red")
    c.outline([(.04, .44), (.40, .44), (.40, .32), (.62, .52), (.40, .72), (.40, .60), (.04, .60)], .035, "maroon")


def notepad(c):
    c.rect(.18, .10, .84, .94, "black")
    c.rect(.21, .13, .81, .91, "white")
    for i in range(6):
        y = .32 + i * .1
        c.line(.30, y, .72 - (.14 if i % 3 == 2 else 0), y, .035, "navy")
    for i in range(5):
        x = .28 + i * .12
        c.ring(x, .10, .05, .025, "grey")


def open_folder(c):
    c.polygon([(.06, .30), (.06, .86), (.82, .86), (.82, .30), (.40, .30), (.34, .22), (.10, .22)], "olive")
    c.polygon([(.22, .12), (.70, .12), (.70, .62), (.22, .62)], "white")   # papers
    c.line(.30, .24, .62, .24, .035, "grey")
    c.line(.30, .34, .62, .34, .035, "grey")
    c.line(.30, .44, .56, .44, .035, "grey")
    c.polygon([(.20, .46), (.98, .46), (.82, .88), (.04, .88)], "yellow")
    c.outline([(.20, .46), (.98, .46), (.82, .88), (.04, .88)], .03, "olive")


def printer(c):
    c.rect(.28, .06, .72, .40, "white")           # sheet going in
    c.outline([(.28, .06), (.72, .06), (.72, .40), (.28, .40)], .03, "black")
    c.polygon([(.06, .38), (.94, .38), (.94, .74), (.06, .74)], "grey")
    c.outline([(.06, .38), (.94, .38), (.94, .74), (.06, .74)], .035, "black")
    c.rect(.12, .44, .88, .50, "white")
    c.disc(.82, .60, .035, "lime")
    c.rect(.22, .66, .78, .96, "white")           # sheet coming out
    c.outline([(.22, .66), (.78, .66), (.78, .96), (.22, .96)], .03, "black")
    c.line(.30, .78, .70, .78, .03, "navy")
    c.line(.30, .86, .62, .86, .03, "navy")


def closed_folder(c):
    c.polygon([(.06, .26), (.36, .26), (.42, .34), (.94, .34), (.94, .86), (.06, .86)], "yellow")
    c.outline([(.06, .26), (.36, .26), (.42, .34), (.94, .34), (.94, .86), (.06, .86)], .035, "olive")
    c.line(.06, .42, .94, .42, .03, "olive")


def telephone(c):
    """The program's own picture: a telephone in front of a call list."""
    c.rect(.30, .04, .92, .62, "white")
    c.outline([(.30, .04), (.92, .04), (.92, .62), (.30, .62)], .04, "navy")
    for i in range(4):
        c.line(.40, .14 + i * .11, .84, .14 + i * .11, .04, "navy")
    c.polygon([(.10, .60), (.74, .60), (.86, .96), (.02, .96)], "maroon")   # body
    c.rect(.30, .68, .58, .88, "white")                                         # dial plate
    c.disc(.44, .78, .07, "black")
    c.line(.04, .50, .84, .50, .12, "black")                                    # handset
    c.disc(.10, .54, .10, "black")
    c.disc(.80, .54, .10, "black")


def sheet_with_phone(c):
    """The dialogs' icon: a page of calls with a small handset."""
    c.rect(.14, .04, .78, .96, "white")
    c.outline([(.14, .04), (.78, .04), (.78, .96), (.14, .96)], .04, "black")
    c.rect(.14, .04, .78, .18, "teal")
    for i in range(5):
        c.line(.24, .30 + i * .12, .68, .30 + i * .12, .04, "grey")
    c.line(.52, .80, .94, .80, .10, "maroon")
    c.disc(.56, .84, .08, "maroon")
    c.disc(.90, .84, .08, "maroon")


def magnifier(c):
    """Finding calls: a magnifying glass over a list."""
    for i in range(4):
        c.line(.06, .14 + i * .14, .50, .14 + i * .14, .04, "grey")
    c.line(.60, .60, .92, .92, .12, "maroon")     # handle
    c.disc(.42, .42, .30, "black")
    c.disc(.42, .42, .25, "aqua")
    c.disc(.34, .34, .07, "white")                 # glint


TOOLBAR = [arrow_down, red_cross, letter_i, question_mark, exit_door, notepad, open_folder,
           printer, closed_folder, magnifier]


def write(name, size, draw):
    canvas = Canvas(size)
    draw(canvas)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".xpm")
    with open(path, "w", encoding="ascii") as f:
        f.write(canvas.xpm(name))


HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def write_desktop_icons():
    """The program's icon for menus and launchers, named as the desktop file names it."""
    here = os.path.dirname(os.path.abspath(__file__))
    base = os.path.join(here, "..", "desktop", "icons", "hicolor")
    for size in HICOLOR_SIZES:
        scale = 4 if size <= 64 else 2
        canvas = Canvas(size * scale)
        telephone(canvas)
        folder = os.path.join(base, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "orvan-vuv.png"), "wb") as f:
            f.write(canvas.png(scale))
    svg = SvgCanvas()
    telephone(svg)
    folder = os.path.join(base, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "orvan-vuv.svg"), "w", encoding="ascii") as f:
        f.write(svg.svg())


if __name__ == "__main__":
    for index, draw in enumerate(TOOLBAR, start=1):
        write(f"image{index}", 32, draw)
    write("program16", 16, telephone)
    write("program32", 32, telephone)
    write("dialog16", 16, sheet_with_phone)
    write("dialog32", 32, sheet_with_phone)
    write("logo48", 48, telephone)
    write_desktop_icons()
