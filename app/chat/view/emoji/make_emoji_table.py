#!/usr/bin/env python3
"""Writes the emoji panel's table (a C++ source) from Unicode's emoji-test.txt.

Only the fully-qualified emoji are kept, in the file's own order, skin-tone
forms as the file lists them, each with its name and the number of its group.
Nothing of the file is read at run time.
"""

import argparse
import sys

MAX_BYTES = 4 * 1024 * 1024   # the file is about 600 KB
MAX_ENTRIES = 10000           # and lists about 3,700 fully-qualified emoji
MAX_GROUPS = 32
MAX_CODE_POINTS = 16          # the longest sequences have 10


def fail(message):
    sys.exit("make_emoji_table: " + message)


def c_string(text):
    """A C string literal of the text's UTF-8 bytes; bytes past ASCII as octal escapes."""
    out = []
    for byte in text.encode("utf-8"):
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def parse(path):
    with open(path, "rb") as f:
        raw = f.read(MAX_BYTES + 1)
    if len(raw) > MAX_BYTES:
        fail("%s is larger than %d bytes" % (path, MAX_BYTES))
    groups = []   # names
    entries = []  # (text, name, group index)
    for number, line in enumerate(raw.decode("utf-8").splitlines(), 1):
        line = line.strip()
        if line.startswith("# group:"):
            groups.append(line[len("# group:"):].strip())
            if len(groups) > MAX_GROUPS:
                fail("more than %d groups" % MAX_GROUPS)
            continue
        if not line or line.startswith("#"):
            continue
        fields, _, comment = line.partition("#")
        points, _, status = fields.partition(";")
        if status.strip() != "fully-qualified":
            continue
        if not groups:
            fail("line %d: an emoji before any group" % number)
        codes = points.split()
        if not codes or len(codes) > MAX_CODE_POINTS:
            fail("line %d: %d code points" % (number, len(codes)))
        try:
            text = "".join(chr(int(code, 16)) for code in codes)
        except ValueError:
            fail("line %d: a code point that is not hexadecimal" % number)
        # The comment is the emoji, the version it came in ("E1.0") and its name.
        words = comment.split()
        if len(words) < 3 or not words[1].startswith("E"):
            fail("line %d: no name" % number)
        entries.append((text, " ".join(words[2:]), len(groups) - 1))
        if len(entries) > MAX_ENTRIES:
            fail("more than %d emoji" % MAX_ENTRIES)
    if not entries:
        fail("no fully-qualified emoji in %s" % path)
    used = sorted({group for _, _, group in entries})
    return [groups[g] for g in used], [(t, n, used.index(g)) for t, n, g in entries]


def write(path, groups, entries):
    lines = [
        "// Written by make_emoji_table.py from Unicode's emoji-test.txt; not to be edited.",
        '#include "chat/view/emoji/emoji_table.h"',
        "",
        "namespace velan {",
        "",
        "namespace {",
        "",
        "constexpr EmojiGroup emojiTableGroups[] = {",
    ]
    first = 0
    for index, name in enumerate(groups):
        count = sum(1 for _, _, g in entries if g == index)
        lines.append("    {%s, %d, %d}," % (c_string(name), first, count))
        first += count
    lines += ["};", "", "constexpr EmojiEntry emojiTableEntries[] = {"]
    for text, name, group in entries:
        lines.append("    {%s, %s, %d}," % (c_string(text), c_string(name), group))
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "std::span<const EmojiGroup> emojiGroups()",
        "{",
        "    return emojiTableGroups;",
        "}",
        "",
        "std::span<const EmojiEntry> emojiEntries()",
        "{",
        "    return emojiTableEntries;",
        "}",
        "",
        "}  // namespace velan",
        "",
    ]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    groups, entries = parse(args.source)
    # The groups are contiguous in the file's order; the table's ranges rely on it.
    for i in range(1, len(entries)):
        if entries[i][2] < entries[i - 1][2]:
            fail("the groups are not in order")
    write(args.output, groups, entries)


if __name__ == "__main__":
    main()
