#!/usr/bin/env python3
"""Writes a copy of a face whose plain characters draw with the glyphs of its "tnum" feature.

Qt 6.4 cannot ask a font for a feature, so a style that wants tabular figures names this
copy instead: its digits (and whatever else the feature replaces) are the tabular ones.

    make_tabular_face.py SOURCE.otf OUTPUT.otf "Family Name"
"""

import sys

from fontTools.ttLib import TTFont


def tabular_substitutions(font):
    """The single substitutions of the face's "tnum" feature, glyph name to glyph name."""
    if "GSUB" not in font:
        return {}
    gsub = font["GSUB"].table
    if not gsub.FeatureList or not gsub.LookupList:
        return {}
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[index]
            for subtable in lookup.SubTable:
                # An extension lookup wraps the real one.
                if lookup.LookupType == 7:
                    subtable = subtable.ExtSubTable
                mapping.update(getattr(subtable, "mapping", {}) or {})
    return mapping


def rename(font, family):
    names = font["name"]
    style = names.getDebugName(17) or names.getDebugName(2) or "Regular"
    postscript = (family + "-" + style).replace(" ", "")
    for record in list(names.names):
        if record.nameID in (1, 3, 4, 6, 16, 17, 18, 21, 22):
            names.removeNames(nameID=record.nameID)
    names.setName(family, 1, 3, 1, 0x409)
    names.setName("Bold" if style == "Bold" else "Regular", 2, 3, 1, 0x409)
    names.setName(family + " " + style, 3, 3, 1, 0x409)
    names.setName(family + " " + style, 4, 3, 1, 0x409)
    names.setName(postscript, 6, 3, 1, 0x409)
    names.setName(family, 16, 3, 1, 0x409)
    names.setName(style, 17, 3, 1, 0x409)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FamilyName = family
        top.FullName = family + " " + style


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    source, output, family = argv[1:]
    font = TTFont(source)
    mapping = tabular_substitutions(font)
    if not mapping:
        sys.stderr.write(f"{source} has no tabular figures to take\n")
        return 1
    for table in font["cmap"].tables:
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
    rename(font, family)
    font.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
