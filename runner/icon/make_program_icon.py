#!/usr/bin/env python3
"""Writes the program's icon as SVG: the logo tile (a black square with rounded
corners holding the product's mark in white, its washed shapes filled), drawn
from the mark's own drawing so every size comes from one vector source."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "shell", "art"))
from make_icons import drawing_paths, num, read_list  # noqa: E402

CANVAS = 512.0
TILE = CANVAS * 7 / 8        # a margin like the other icons of a desktop's menus
CORNER = 0.27                # of the tile, as the logo tile
MARK = 0.64                  # of the tile, as the logo tile
GRID = 24.0                  # the drawings' grid


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--drawing", required=True, help="the mark's SVG drawing")
    parser.add_argument("--list", required=True, help="icons.list, which names the washed shapes")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    name = os.path.splitext(os.path.basename(args.drawing))[0]
    washed = next((filled for n, _, filled in read_list(args.list) if n == name), None)
    if washed is None:
        sys.exit("make_program_icon: %s is not in %s" % (name, args.list))
    paths = drawing_paths(args.drawing)

    edge = (CANVAS - TILE) / 2
    mark = TILE * MARK
    at = (CANVAS - mark) / 2
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">'
        % (num(CANVAS), num(CANVAS), num(CANVAS), num(CANVAS)),
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="#000"/>'
        % (num(edge), num(edge), num(TILE), num(TILE), num(TILE * CORNER)),
        # The logo tile's hairline border keeps it apart from a dark panel.
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="none" stroke="#fff" stroke-opacity="0.16" stroke-width="%s"/>'
        % (num(edge + 2), num(edge + 2), num(TILE - 4), num(TILE - 4), num(TILE * CORNER - 2), num(4)),
        '  <g transform="translate(%s %s) scale(%s)" fill="none" stroke="#fff" stroke-width="2"'
        ' stroke-linecap="round" stroke-linejoin="round">' % (num(at), num(at), num(mark / GRID)),
    ]
    for index, d in enumerate(paths):
        fill = ' fill="#fff"' if index in washed else ""
        lines.append('    <path d="%s"%s/>' % (d, fill))
    lines += ["  </g>", "</svg>", ""]
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
