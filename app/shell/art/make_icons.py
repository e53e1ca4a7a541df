#!/usr/bin/env python3
"""Writes the icon table (a header and a source) from icons.list, the drawings of
our own and the SVG files of the pinned Lucide package.

Every shape of a drawing becomes one path text, in document order: circles and
ellipses as two half arcs, rectangles as lines (and arcs for rounded corners),
lines, polylines and polygons as moves and lines.
"""

import argparse
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def num(value):
    text = "%.6f" % round(value, 6)
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def attr(element, name, default=0.0):
    value = element.get(name)
    if value is None:
        return default
    return float(value.replace("px", ""))


def ellipse(cx, cy, rx, ry):
    left, right = num(cx - rx), num(cx + rx)
    radii = "%s %s" % (num(rx), num(ry))
    y = num(cy)
    return "M%s %sA%s 0 1 0 %s %sA%s 0 1 0 %s %sZ" % (left, y, radii, right, y, radii, left, y)


def rect(element):
    x, y = attr(element, "x"), attr(element, "y")
    w, h = attr(element, "width"), attr(element, "height")
    rx, ry = element.get("rx"), element.get("ry")
    # SVG: a missing radius takes the other one; both are limited to half the side.
    if rx is None and ry is None:
        rx = ry = 0.0
    else:
        rx = float(rx if rx is not None else ry)
        ry = float(ry if ry is not None else rx)
    rx, ry = min(rx, w / 2), min(ry, h / 2)
    if rx <= 0 or ry <= 0:
        return "M%s %sh%sv%sh%sZ" % (num(x), num(y), num(w), num(h), num(-w))
    arc = "A%s %s 0 0 1" % (num(rx), num(ry))
    return ("M%s %s" % (num(x + rx), num(y)) +
            "H%s" % num(x + w - rx) + "%s %s %s" % (arc, num(x + w), num(y + ry)) +
            "V%s" % num(y + h - ry) + "%s %s %s" % (arc, num(x + w - rx), num(y + h)) +
            "H%s" % num(x + rx) + "%s %s %s" % (arc, num(x), num(y + h - ry)) +
            "V%s" % num(y + ry) + "%s %s %s" % (arc, num(x + rx), num(y)) + "Z")


def points(element, close):
    values = [float(v) for v in re.split(r"[\s,]+", element.get("points", "").strip()) if v]
    if len(values) < 4 or len(values) % 2:
        raise ValueError("bad points %r" % element.get("points"))
    pairs = ["%s %s" % (num(values[i]), num(values[i + 1])) for i in range(0, len(values), 2)]
    return "M" + pairs[0] + "".join("L" + p for p in pairs[1:]) + ("Z" if close else "")


def shape_path(element):
    tag = element.tag.replace(SVG, "")
    if tag == "path":
        return " ".join(element.get("d").split())
    if tag == "circle":
        r = attr(element, "r")
        return ellipse(attr(element, "cx"), attr(element, "cy"), r, r)
    if tag == "ellipse":
        return ellipse(attr(element, "cx"), attr(element, "cy"), attr(element, "rx"), attr(element, "ry"))
    if tag == "rect":
        return rect(element)
    if tag == "line":
        return "M%s %sL%s %s" % tuple(num(attr(element, n)) for n in ("x1", "y1", "x2", "y2"))
    if tag == "polyline":
        return points(element, False)
    if tag == "polygon":
        return points(element, True)
    return None


def drawing_paths(file):
    root = ET.parse(file).getroot()
    found = []

    def walk(element):
        for child in element:
            tag = child.tag.replace(SVG, "")
            if tag == "g":
                walk(child)
                continue
            path = shape_path(child)
            if path is None:
                raise ValueError("%s: unsupported element <%s>" % (file, tag))
            found.append(path)

    walk(root)
    return found


def read_list(file):
    rows = []
    with open(file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3:
                raise ValueError("%s:%d: expected name, C++ name and washed shapes" % (file, number))
            name, ident, washed = parts
            filled = [] if washed == "-" else [int(v) for v in washed.split(",")]
            rows.append((name, ident, filled))
    return rows


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def check_pinned(tool, label, folder, version):
    """Stops the build when the unpacked package is not the pinned release."""
    with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
        found_version = json.load(f).get("version")
    if found_version != version:
        sys.exit("%s: %s %s is pinned but %s holds %s; run scripts/setup"
                 % (tool, label, version, folder, found_version))


def write_texts(files):
    """Writes each (file, lines) pair, making its folder when needed."""
    for file, lines in files:
        text = "\n".join(lines)
        os.makedirs(os.path.dirname(os.path.abspath(file)), exist_ok=True)
        with open(file, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", required=True)
    parser.add_argument("--drawings", required=True)
    parser.add_argument("--lucide", required=True, help="the unpacked lucide-static package")
    parser.add_argument("--version", required=True, help="the pinned Lucide version")
    parser.add_argument("--header", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()

    check_pinned("make_icons", "Lucide", args.lucide, args.version)

    rows = read_list(args.list)
    icons = []
    for name, ident, filled in rows:
        own = os.path.join(args.drawings, name + ".svg")
        file = own if os.path.exists(own) else os.path.join(args.lucide, "icons", name + ".svg")
        if not os.path.exists(file):
            sys.exit("make_icons: no drawing named %s in Lucide %s" % (name, args.version))
        paths = drawing_paths(file)
        for index in filled:
            if index >= len(paths):
                sys.exit("make_icons: %s has %d shapes; shape %d cannot be washed" % (name, len(paths), index))
        icons.append((name, ident, paths, filled))

    header = ["// Generated by make_icons.py from icons.list and Lucide %s. Do not edit." % args.version,
              "#pragma once", "", '#include "shell/art/lucide_icon.h"', "", "namespace velan::icons {", ""]
    for name, ident, paths, filled in icons:
        header.append("extern const LucideIcon %s;" % ident)
    header += ["", "// Every icon, in list order.", "extern const std::span<const LucideIcon* const> all;",
               "", "}  // namespace velan::icons", ""]

    source = ["// Generated by make_icons.py from icons.list and Lucide %s. Do not edit." % args.version,
              '#include "shell/art/icons.h"', "", "namespace velan::icons {", "", "namespace {"]
    for name, ident, paths, filled in icons:
        source.append("const char* const %s_paths[] = {" % ident)
        source += ["    %s," % c_string(p) for p in paths]
        source.append("};")
        if filled:
            source.append("const int %s_filled[] = {%s};" % (ident, ", ".join(str(i) for i in filled)))
    source += ["}  // namespace", ""]
    for name, ident, paths, filled in icons:
        wash = "%s_filled" % ident if filled else "{}"
        source.append('const LucideIcon %s{"%s", %s_paths, %s};' % (ident, name, ident, wash))
    source += ["", "namespace {", "const LucideIcon* const table[] = {"]
    source += ["    &%s," % ident for _, ident, _, _ in icons]
    source += ["};", "}  // namespace", "", "const std::span<const LucideIcon* const> all{table};",
               "", "}  // namespace velan::icons", ""]

    write_texts(((args.header, header), (args.source, source)))


if __name__ == "__main__":
    main()
