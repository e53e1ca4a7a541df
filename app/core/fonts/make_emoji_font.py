#!/usr/bin/env python3
"""Makes a colour bitmap (CBDT) emoji font of an emoji set's own art, which Qt 6.4 draws.

The packaged Noto Color Emoji is the frame: its character map and its sequences (skin
tones, families, flags, keycaps) stay as they are, and each of its pictures is replaced
by the set's drawing of the same emoji: a COLR (version 0) font's layers or an SVG
drawing named by its code points ("1F468-200D-1F469.svg"). The few emoji the set has
no drawing of keep Noto's pictures. The pictures are drawn by the program velan_emoji_pictures
(Qt SVG), all in one run.

    make_emoji_font.py --template NotoColorEmoji.ttf --family NAME --pictures TOOL
                       --work DIR --out FONT.ttf (--colr FONT | --svg DIR)
"""

import argparse
import os
import subprocess
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.ttLib import TTFont

# The bitmaps: ART pixels square on a CANVAS a little wider, as the template spaces its own,
# at the template's strike, so a set's emoji are as sharp as Noto's at every size.
ART = 128
CANVAS = (136, 128)

VARIATION_SELECTOR = 0xFE0F


def key_of(codepoints):
    return tuple(c for c in codepoints if c != VARIATION_SELECTOR)


def template_keys(font):
    """Each emoji of the template, by its code points (no variation selector), to its glyph."""
    cmap = font.getBestCmap()
    code_of = {}
    for code, glyph in sorted(cmap.items()):
        code_of.setdefault(glyph, code)
    keys = {(code,): glyph for code, glyph in cmap.items()}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        if lookup.LookupType != 4:
            continue
        for subtable in lookup.SubTable:
            for first, ligatures in subtable.ligatures.items():
                for ligature in ligatures:
                    glyphs = [first] + list(ligature.Component)
                    if all(g in code_of for g in glyphs):
                        keys.setdefault(key_of(code_of[g] for g in glyphs), ligature.LigGlyph)
    return {key_of(k): g for k, g in keys.items()}


def colr_drawings(path, wanted, work):
    """SVG drawings of a COLR font's colour glyphs, for the keys wanted; key to file."""
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    palette = font["CPAL"].palettes[0]
    layers_of = font["COLR"].ColorLayers
    em = font["head"].unitsPerEm
    # The art sits between the font's ascent and descent, not on the em: centre the em square there.
    top = (font["hhea"].ascent + font["hhea"].descent + em) / 2
    out = {}
    for name, layers in layers_of.items():
        if not name.startswith("u"):
            continue
        try:
            key = key_of(int(part, 16) for part in name[1:].split("_"))
        except ValueError:
            continue
        if key not in wanted:
            continue
        paths = []
        for layer in layers:
            pen = SVGPathPen(glyphs)
            glyphs[layer.name].draw(pen)
            if layer.colorID == 0xFFFF:
                fill, opacity = "#000000", 1.0
            else:
                colour = palette[layer.colorID]
                fill = "#%02x%02x%02x" % (colour.red, colour.green, colour.blue)
                opacity = colour.alpha / 255
            paths.append(f'<path fill="{fill}" fill-opacity="{opacity:.3f}" d="{pen.getCommands()}"/>')
        file = os.path.join(work, name + ".svg")
        with open(file, "w", encoding="utf-8") as svg:
            svg.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {em} {em}">'
                      f'<g transform="matrix(1 0 0 -1 0 {top:g})">{"".join(paths)}</g></svg>')
        out[key] = file
    return out


def svg_drawings(folder, wanted):
    """A folder of SVG drawings named by code points; key to file."""
    out = {}
    for entry in sorted(os.listdir(folder)):
        stem, ending = os.path.splitext(entry)
        if ending.lower() != ".svg":
            continue
        try:
            key = key_of(int(part, 16) for part in stem.split("-"))
        except ValueError:
            continue
        if key in wanted:
            out.setdefault(key, os.path.join(folder, entry))
    return out


def rename(font, family):
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22):
            names.removeNames(nameID=record.nameID)
    postscript = family.replace(" ", "")
    for name_id, text in ((1, family), (2, "Regular"), (3, family), (4, family), (6, postscript)):
        names.setName(text, name_id, 3, 1, 0x409)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--colr")
    source.add_argument("--svg")
    args = parser.parse_args(argv[1:])

    os.makedirs(args.work, exist_ok=True)
    font = TTFont(args.template)
    keys = template_keys(font)
    wanted = set(keys)
    drawings = colr_drawings(args.colr, wanted, args.work) if args.colr else svg_drawings(args.svg, wanted)
    own = {keys[k]: file for k, file in drawings.items()}

    # The emoji the set has no drawing of keep the template's pictures as they are.
    strike = font["CBDT"].strikeData[0]
    manifest = []
    for index, glyph in enumerate(sorted(own)):
        if glyph in strike:
            manifest.append((glyph, own[glyph], os.path.join(args.work, f"picture-{index}.png")))
    listing = os.path.join(args.work, "pictures.list")
    with open(listing, "w", encoding="utf-8") as out:
        for _, source, target in manifest:
            out.write(f"{source}\t{target}\n")
    subprocess.run([args.pictures, listing, str(CANVAS[0]), str(CANVAS[1]), str(ART)], check=True)

    for glyph, _, target in manifest:
        bitmap = strike[glyph]
        metrics = bitmap.metrics  # read before the picture changes
        with open(target, "rb") as picture:
            bitmap.imageData = picture.read()
        metrics.width, metrics.height = CANVAS
        metrics.BearingX = 0
    rename(font, args.family)
    font.save(args.out)
    sys.stderr.write(f"{args.family}: {len(manifest)} own pictures, {len(strike) - len(manifest)} of the template\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
