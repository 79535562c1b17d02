#!/usr/bin/env python3
"""Writes the graphics module's 80 resident font-metric resources.

Each resident font of the printer is described to the graphics engine by a
printer-font-metrics (PFM) image. Their metric values are taken from free
fonts that Debian packages: the URW base-35 set (fonts-urw-base35, read from
its AFM files) for the PostScript families and Liberation (fonts-liberation,
read from its TrueType files) for Arial and Times New Roman. A face that no
free font matches takes the metrics of the nearest free face of its kind; the
manifest says which.

Run by hand when the table or the sources change (the build never runs it):

    python3 tools/pfmgen/pfmgen.py [--out graphics/text/resources]
        [--urw DIR] [--liberation DIR]

It writes pfm/NN.pfm (NN = 01..80), pfm_resources.inc (the same bytes as C++
arrays, which the graphics module embeds) and MANIFEST.tsv. Only the Python
standard library is used.
"""

import argparse
import math
import os
import struct
import sys

URW_DIR = "/usr/share/fonts/type1/urw-base35"
LIBERATION_DIR = "/usr/share/fonts/truetype/liberation"
URW_PACKAGE = "fonts-urw-base35"
LIBERATION_PACKAGE = "fonts-liberation"

# Every resource measures its metrics in 2048 units to the em.
EM = 2048
FIRST_CHAR = 0
LAST_CHAR = 255
BREAK_CHAR = 32
DEFAULT_CHAR = 32
WIDTH_TABLE_OFFSET = 117
WIDTH_ENTRIES = LAST_CHAR - FIRST_CHAR + 2
EXTENSION_OFFSET = WIDTH_TABLE_OFFSET + 2 * WIDTH_ENTRIES  # 631
EXTENSION_SIZE = 30
DEVICE_NAME_OFFSET = EXTENSION_OFFSET + EXTENSION_SIZE  # 661
EXTMETRICS_OFFSET = 743
EXTMETRICS_SIZE = 52
FACE_OFFSET = EXTMETRICS_OFFSET + EXTMETRICS_SIZE  # 795
DEVICE_NAME = b"PCL XL"
# The resources describe a font at 12 points on a grid where that size is
# one em of 2048 units.
MASTER_POINTS = 12
MASTER_RESOLUTION = EM * 72 // MASTER_POINTS
MAX_SCALE = 999

# i, face (dfFace), weight, italic, pitch and family, charset, source kind,
# source file, exact or approximated.
U, L = "urw", "liberation"
FONTS = [
    (1, "Courier", 400, 0, 0x30, 0, L, "LiberationMono-Regular.ttf", "approximated"),
    (2, "Courier", 400, 1, 0x30, 0, L, "LiberationMono-Italic.ttf", "approximated"),
    (3, "Courier", 700, 0, 0x30, 0, L, "LiberationMono-Bold.ttf", "approximated"),
    (4, "Courier", 700, 1, 0x30, 0, L, "LiberationMono-BoldItalic.ttf", "approximated"),
    (5, "CG Times", 400, 0, 0x11, 0, L, "LiberationSerif-Regular.ttf", "approximated"),
    (6, "CG Times", 400, 1, 0x11, 0, L, "LiberationSerif-Italic.ttf", "approximated"),
    (7, "CG Times", 700, 0, 0x11, 0, L, "LiberationSerif-Bold.ttf", "approximated"),
    (8, "CG Times", 700, 1, 0x11, 0, L, "LiberationSerif-BoldItalic.ttf", "approximated"),
    (9, "Univers", 400, 0, 0x21, 0, U, "NimbusSans-Regular.afm", "approximated"),
    (10, "Univers", 400, 1, 0x21, 0, U, "NimbusSans-Italic.afm", "approximated"),
    (11, "Univers", 700, 0, 0x21, 0, U, "NimbusSans-Bold.afm", "approximated"),
    (12, "Univers", 700, 1, 0x21, 0, U, "NimbusSans-BoldItalic.afm", "approximated"),
    (13, "Univers Condensed", 400, 0, 0x21, 0, U, "NimbusSansNarrow-Regular.afm", "approximated"),
    (14, "Univers Condensed", 400, 1, 0x21, 0, U, "NimbusSansNarrow-Oblique.afm", "approximated"),
    (15, "Univers Condensed", 700, 0, 0x21, 0, U, "NimbusSansNarrow-Bold.afm", "approximated"),
    (16, "Univers Condensed", 700, 1, 0x21, 0, U, "NimbusSansNarrow-BoldOblique.afm", "approximated"),
    (17, "Antique Olive", 400, 0, 0x21, 0, U, "NimbusSans-Regular.afm", "approximated"),
    (18, "Antique Olive", 400, 1, 0x21, 0, U, "NimbusSans-Italic.afm", "approximated"),
    (19, "Antique Olive", 700, 0, 0x21, 0, U, "NimbusSans-Bold.afm", "approximated"),
    (20, "Albertus Medium", 400, 0, 0x21, 0, U, "URWGothic-Book.afm", "approximated"),
    (21, "Albertus Extra Bold", 700, 0, 0x21, 0, U, "URWGothic-Demi.afm", "approximated"),
    (22, "Clarendon Condensed", 700, 0, 0x11, 0, U, "NimbusRoman-Bold.afm", "approximated"),
    (23, "Coronet", 400, 1, 0x41, 0, U, "Z003-MediumItalic.afm", "approximated"),
    (24, "Garamond", 400, 0, 0x11, 0, U, "P052-Roman.afm", "approximated"),
    (25, "Garamond", 400, 1, 0x11, 0, U, "P052-Italic.afm", "approximated"),
    (26, "Garamond", 700, 0, 0x11, 0, U, "P052-Bold.afm", "approximated"),
    (27, "Garamond", 700, 1, 0x11, 0, U, "P052-BoldItalic.afm", "approximated"),
    (28, "Letter Gothic", 400, 0, 0x30, 0, U, "NimbusMonoPS-Regular.afm", "approximated"),
    (29, "Letter Gothic", 400, 1, 0x30, 0, U, "NimbusMonoPS-Italic.afm", "approximated"),
    (30, "Letter Gothic", 700, 0, 0x30, 0, U, "NimbusMonoPS-Bold.afm", "approximated"),
    (31, "Marigold", 400, 0, 0x41, 0, U, "Z003-MediumItalic.afm", "approximated"),
    (32, "CG Omega", 400, 0, 0x21, 0, U, "URWGothic-Book.afm", "approximated"),
    (33, "CG Omega", 400, 1, 0x21, 0, U, "URWGothic-BookOblique.afm", "approximated"),
    (34, "CG Omega", 700, 0, 0x21, 0, U, "URWGothic-Demi.afm", "approximated"),
    (35, "CG Omega", 700, 1, 0x21, 0, U, "URWGothic-DemiOblique.afm", "approximated"),
    (36, "Arial", 400, 0, 0x21, 0, L, "LiberationSans-Regular.ttf", "exact"),
    (37, "Arial", 400, 1, 0x21, 0, L, "LiberationSans-Italic.ttf", "exact"),
    (38, "Arial", 700, 0, 0x21, 0, L, "LiberationSans-Bold.ttf", "exact"),
    (39, "Arial", 700, 1, 0x21, 0, L, "LiberationSans-BoldItalic.ttf", "exact"),
    (40, "Symbol", 400, 0, 0x11, 2, U, "StandardSymbolsPS.afm", "approximated"),
    (41, "Times New Roman", 400, 0, 0x11, 0, L, "LiberationSerif-Regular.ttf", "exact"),
    (42, "Times New Roman", 400, 1, 0x11, 0, L, "LiberationSerif-Italic.ttf", "exact"),
    (43, "Times New Roman", 700, 0, 0x11, 0, L, "LiberationSerif-Bold.ttf", "exact"),
    (44, "Times New Roman", 700, 1, 0x11, 0, L, "LiberationSerif-BoldItalic.ttf", "exact"),
    (45, "Wingdings", 400, 0, 0x21, 2, U, "D050000L.afm", "approximated"),
    (46, "Helvetica", 400, 0, 0x21, 0, U, "NimbusSans-Regular.afm", "exact"),
    (47, "Helvetica", 400, 1, 0x21, 0, U, "NimbusSans-Italic.afm", "exact"),
    (48, "Helvetica", 700, 0, 0x21, 0, U, "NimbusSans-Bold.afm", "exact"),
    (49, "Helvetica", 700, 1, 0x21, 0, U, "NimbusSans-BoldItalic.afm", "exact"),
    (50, "Helvetica Narrow", 400, 0, 0x21, 0, U, "NimbusSansNarrow-Regular.afm", "exact"),
    (51, "Helvetica Narrow", 400, 1, 0x21, 0, U, "NimbusSansNarrow-Oblique.afm", "exact"),
    (52, "Helvetica Narrow", 700, 0, 0x21, 0, U, "NimbusSansNarrow-Bold.afm", "exact"),
    (53, "Helvetica Narrow", 700, 1, 0x21, 0, U, "NimbusSansNarrow-BoldOblique.afm", "exact"),
    (54, "Palatino", 400, 0, 0x11, 0, U, "P052-Roman.afm", "exact"),
    (55, "Palatino", 400, 1, 0x11, 0, U, "P052-Italic.afm", "exact"),
    (56, "Palatino", 700, 0, 0x11, 0, U, "P052-Bold.afm", "exact"),
    (57, "Palatino", 700, 1, 0x11, 0, U, "P052-BoldItalic.afm", "exact"),
    (58, "ITC Avant Garde Gothic", 400, 0, 0x21, 0, U, "URWGothic-Book.afm", "exact"),
    (59, "ITC Avant Garde Gothic", 400, 1, 0x21, 0, U, "URWGothic-BookOblique.afm", "exact"),
    (60, "ITC Avant Garde Gothic Demi", 600, 0, 0x21, 0, U, "URWGothic-Demi.afm", "exact"),
    (61, "ITC Avant Garde Gothic Demi", 600, 1, 0x21, 0, U, "URWGothic-DemiOblique.afm", "exact"),
    (62, "ITC Bookman Light", 300, 0, 0x11, 0, U, "URWBookman-Light.afm", "exact"),
    (63, "ITC Bookman Light", 300, 1, 0x11, 0, U, "URWBookman-LightItalic.afm", "exact"),
    (64, "ITC Bookman Demi", 600, 0, 0x11, 0, U, "URWBookman-Demi.afm", "exact"),
    (65, "ITC Bookman Demi", 600, 1, 0x11, 0, U, "URWBookman-DemiItalic.afm", "exact"),
    (66, "New Century Schoolbook", 400, 0, 0x11, 0, U, "C059-Roman.afm", "exact"),
    (67, "New Century Schoolbook", 400, 1, 0x11, 0, U, "C059-Italic.afm", "exact"),
    (68, "New Century Schoolbook", 700, 0, 0x11, 0, U, "C059-Bold.afm", "exact"),
    (69, "New Century Schoolbook", 700, 1, 0x11, 0, U, "C059-BdIta.afm", "exact"),
    (70, "Times", 400, 0, 0x11, 0, U, "NimbusRoman-Regular.afm", "exact"),
    (71, "Times", 400, 1, 0x11, 0, U, "NimbusRoman-Italic.afm", "exact"),
    (72, "Times", 700, 0, 0x11, 0, U, "NimbusRoman-Bold.afm", "exact"),
    (73, "Times", 700, 1, 0x11, 0, U, "NimbusRoman-BoldItalic.afm", "exact"),
    (74, "ITC Zapf Chancery", 400, 1, 0x41, 0, U, "Z003-MediumItalic.afm", "exact"),
    (75, "SymbolPS", 400, 0, 0x11, 2, U, "StandardSymbolsPS.afm", "exact"),
    (76, "ITC Zapf Dingbats", 400, 0, 0x11, 2, U, "D050000L.afm", "exact"),
    (77, "CourierPS", 400, 0, 0x30, 0, U, "NimbusMonoPS-Regular.afm", "exact"),
    (78, "CourierPS", 400, 1, 0x30, 0, U, "NimbusMonoPS-Italic.afm", "exact"),
    (79, "CourierPS", 700, 0, 0x30, 0, U, "NimbusMonoPS-Bold.afm", "exact"),
    (80, "CourierPS", 700, 1, 0x30, 0, U, "NimbusMonoPS-BoldItalic.afm", "exact"),
]

# The face each free family is metric-compatible with.
COMPATIBLE_WITH = {
    "LiberationMono": "Courier New", "LiberationSans": "Arial",
    "LiberationSerif": "Times New Roman", "NimbusSans": "Helvetica",
    "NimbusSansNarrow": "Helvetica Narrow", "NimbusRoman": "Times", "NimbusMonoPS": "Courier",
    "P052": "Palatino", "URWGothic": "ITC Avant Garde Gothic", "URWBookman": "ITC Bookman",
    "C059": "New Century Schoolbook", "Z003": "ITC Zapf Chancery",
    "StandardSymbolsPS": "Symbol", "D050000L": "ITC Zapf Dingbats",
}

# PostScript glyph names of the Windows-1252 codes 32..255 (None: no character).
_ASCII_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft "
    "parenright asterisk plus comma hyphen period slash zero one two three four five six "
    "seven eight nine colon semicolon less equal greater question at A B C D E F G H I J K "
    "L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum "
    "underscore grave a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar "
    "braceright asciitilde").split()
_HIGH_NAMES = (
    "Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex "
    "perthousand Scaron guilsinglleft OE - Zcaron - - quoteleft quoteright quotedblleft "
    "quotedblright bullet endash emdash tilde trademark scaron guilsinglright oe - zcaron "
    "Ydieresis uni00A0 exclamdown cent sterling currency yen brokenbar section dieresis "
    "copyright ordfeminine guillemotleft logicalnot uni00AD registered macron degree "
    "plusminus twosuperior threesuperior acute mu paragraph periodcentered cedilla "
    "onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown "
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex "
    "Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex "
    "Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn "
    "germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute "
    "ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute "
    "ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute "
    "thorn ydieresis").split()
assert len(_ASCII_NAMES) == 95 and len(_HIGH_NAMES) == 128
ANSI_NAMES = [None] * 256
for _c, _n in enumerate(_ASCII_NAMES):
    ANSI_NAMES[0x20 + _c] = _n
for _c, _n in enumerate(_HIGH_NAMES):
    ANSI_NAMES[0x80 + _c] = None if _n == "-" else _n
# Other names the same glyphs go by in some fonts.
NAME_ALIASES = {"uni00A0": ["space"], "uni00AD": ["hyphen"], "mu": ["uni00B5"],
                "quotesingle": ["quoteright"]}

# Letter frequencies (per 1000) that weigh the average character width.
AVERAGE_WEIGHTS = dict(zip("abcdefghijklmnopqrstuvwxyz ",
                           [64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56, 56, 17,
                            4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166]))


def Round(value):
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


class Metrics:
    """Metric values of one source face in font units of EM to the em."""

    def __init__(self):
        self.widths = [None] * 256  # None: the code has no character
        self.ascent = 0             # cell top above the baseline
        self.descent = 0            # cell bottom below the baseline (positive)
        self.line_gap = 0
        self.cap_height = 0
        self.x_height = 0
        self.lower_ascent = 0
        self.lower_descent = 0      # positive, below the baseline
        self.italic_angle = 0.0     # degrees, negative for a forward slant
        self.underline_position = 0  # centre of the stroke, negative below
        self.underline_thickness = 0
        self.strikeout_position = 0
        self.strikeout_size = 0
        self.sub_size = Round(0.65 * EM)
        self.sub_offset = Round(0.14 * EM)
        self.super_size = Round(0.65 * EM)
        self.super_offset = Round(0.35 * EM)
        self.version = ""


def ReadAfm(path, symbol):
    scale = EM / 1000.0
    header = {}
    by_name = {}
    by_code = {}
    boxes = {}
    with open(path, encoding="latin-1") as f:
        in_chars = False
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_chars = True
                continue
            if line.startswith("EndCharMetrics"):
                in_chars = False
                continue
            if in_chars:
                fields = {}
                for part in line.split(";"):
                    words = part.split()
                    if words:
                        fields[words[0]] = words[1:]
                code = int(fields["C"][0])
                width = float(fields["WX"][0])
                name = fields["N"][0]
                by_name[name] = width
                if code >= 0:
                    by_code[code] = width
                if "B" in fields:
                    boxes[name] = [float(v) for v in fields["B"]]
                continue
            key, _, value = line.partition(" ")
            header[key] = value.strip()
    m = Metrics()
    m.version = header.get("Version", "")
    bbox = [float(v) for v in header["FontBBox"].split()]
    for code in range(256):
        if symbol:
            width = by_code.get(code)
        else:
            width = None
            name = ANSI_NAMES[code]
            if name is not None:
                for candidate in [name] + NAME_ALIASES.get(name, []):
                    if candidate in by_name:
                        width = by_name[candidate]
                        break
        m.widths[code] = None if width is None else Round(width * scale)

    def HeaderValue(key, fallback):
        value = float(header.get(key, "0"))
        return value if value != 0 else fallback

    def Extent(names, index, pick):
        values = [boxes[n][index] for n in names if n in boxes]
        return pick(values) if values else None

    top = Extent(["b", "d", "h", "k", "l"], 3, max)
    bottom = Extent(["g", "j", "p", "q", "y"], 1, min)
    cap = Extent(["H", "I"], 3, max)
    xh = Extent(["x", "z"], 3, max)
    m.ascent = Round(bbox[3] * scale)
    m.descent = Round(-bbox[1] * scale)
    m.cap_height = Round(HeaderValue("CapHeight", cap if cap is not None else bbox[3]) * scale)
    m.x_height = Round(HeaderValue("XHeight", xh if xh is not None else 0.5 * bbox[3]) * scale)
    m.lower_ascent = Round(HeaderValue("Ascender", top if top is not None else bbox[3]) * scale)
    m.lower_descent = Round(-HeaderValue("Descender", bottom if bottom is not None else bbox[1])
                            * scale)
    m.italic_angle = float(header.get("ItalicAngle", "0"))
    m.underline_position = Round(float(header.get("UnderlinePosition", "-100")) * scale)
    m.underline_thickness = Round(float(header.get("UnderlineThickness", "50")) * scale)
    m.strikeout_size = m.underline_thickness
    m.strikeout_position = Round(m.x_height * 0.5 + m.strikeout_size * 0.5)
    return m


def _U16(data, at):
    return struct.unpack_from(">H", data, at)[0]


def _S16(data, at):
    return struct.unpack_from(">h", data, at)[0]


def ReadTrueType(path):
    with open(path, "rb") as f:
        data = f.read()
    tables = {}
    for i in range(_U16(data, 4)):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if offset + length > len(data):
            raise ValueError("%s: table %s beyond the file" % (path, tag))
        tables[tag.decode("latin-1")] = data[offset:offset + length]
    head, hhea, hmtx, cmap, os2, post = (tables[t] for t in
                                         ("head", "hhea", "hmtx", "cmap", "OS/2", "post"))
    units = _U16(head, 18)
    scale = EM / float(units)
    metrics_count = _U16(hhea, 34)

    def Advance(glyph):
        return _U16(hmtx, 4 * min(glyph, metrics_count - 1))

    # The Unicode (3,1) subtable, format 4.
    subtable = None
    for i in range(_U16(cmap, 2)):
        platform, encoding, offset = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
        if platform == 3 and encoding == 1 and _U16(cmap, offset) == 4:
            subtable = cmap[offset:]
    if subtable is None:
        raise ValueError("%s: no Unicode character map" % path)
    segments = _U16(subtable, 6) // 2

    def Glyph(ch):
        for s in range(segments):
            end = _U16(subtable, 14 + 2 * s)
            if ch > end:
                continue
            start = _U16(subtable, 16 + 2 * segments + 2 * s)
            if ch < start:
                return 0
            delta = _S16(subtable, 16 + 4 * segments + 2 * s)
            range_at = 16 + 6 * segments + 2 * s
            range_offset = _U16(subtable, range_at)
            if range_offset == 0:
                return (ch + delta) & 0xFFFF
            glyph = _U16(subtable, range_at + range_offset + 2 * (ch - start))
            return (glyph + delta) & 0xFFFF if glyph else 0
        return 0

    m = Metrics()
    for code in range(256):
        if ANSI_NAMES[code] is None:
            continue
        glyph = Glyph(ord(bytes([code]).decode("cp1252")))
        if glyph:
            m.widths[code] = Round(Advance(glyph) * scale)
    m.ascent = Round(_U16(os2, 74) * scale)
    m.descent = Round(_U16(os2, 76) * scale)
    # The external leading a Windows machine gives the face.
    hhea_height = _S16(hhea, 4) - _S16(hhea, 6) + _S16(hhea, 8)
    m.line_gap = max(0, Round((hhea_height - _U16(os2, 74) - _U16(os2, 76)) * scale))
    m.lower_ascent = Round(_S16(os2, 68) * scale)
    m.lower_descent = Round(-_S16(os2, 70) * scale)
    if _U16(os2, 0) >= 2:
        m.x_height = Round(_S16(os2, 86) * scale)
        m.cap_height = Round(_S16(os2, 88) * scale)
    else:
        loca_long = _S16(head, 50) == 1
        loca, glyf = tables["loca"], tables["glyf"]

        def Top(ch):
            g = Glyph(ch)
            at = struct.unpack_from(">I", loca, 4 * g)[0] if loca_long else 2 * _U16(loca, 2 * g)
            return _S16(glyf, at + 8)
        m.x_height = Round(Top(ord("x")) * scale)
        m.cap_height = Round(Top(ord("H")) * scale)
    m.sub_size = Round(_S16(os2, 12) * scale)
    m.sub_offset = Round(_S16(os2, 16) * scale)
    m.super_size = Round(_S16(os2, 20) * scale)
    m.super_offset = Round(_S16(os2, 24) * scale)
    m.strikeout_size = Round(_S16(os2, 26) * scale)
    m.strikeout_position = Round(_S16(os2, 28) * scale)
    m.italic_angle = struct.unpack_from(">i", post, 4)[0] / 65536.0
    thickness = _S16(post, 10)
    # The post table gives the stroke's top; the centre is what is kept.
    m.underline_position = Round((_S16(post, 8) - thickness / 2.0) * scale)
    m.underline_thickness = Round(thickness * scale)
    m.version = "%.2f" % (struct.unpack_from(">i", head, 4)[0] / 65536.0)
    return m


def AverageWidth(widths, symbol):
    if symbol:
        defined = [w for w in widths[32:] if w]
        return Round(sum(defined) / float(len(defined)))
    total = sum(widths[ord(c)] * weight for c, weight in AVERAGE_WEIGHTS.items())
    return Round(total / 1000.0)


def BuildPfm(font_id, face, weight, italic, pitch_family, charset, m):
    symbol = charset == 2
    space = m.widths[DEFAULT_CHAR] or Round(0.25 * EM)
    widths = [w if w is not None else space for w in m.widths]
    fixed = (pitch_family & 0x0F) == 0
    if fixed and len(set(widths)) != 1:
        raise ValueError("%s: a fixed-pitch face with varying widths" % face)
    widths.append(space)  # the entry after the last code: the break character's
    assert len(widths) == WIDTH_ENTRIES
    average = AverageWidth(widths[:256], symbol)
    maximum = max(widths)
    cell_height = m.ascent + m.descent
    internal = max(0, cell_height - EM)
    face_bytes = face.encode("latin-1") + b"\0"
    size = FACE_OFFSET + len(face_bytes)

    out = bytearray(size)
    struct.pack_into("<HI", out, 0, 0x0100, size)
    struct.pack_into("<HHHH", out, 66, 0x0081, MASTER_POINTS, MASTER_RESOLUTION, MASTER_RESOLUTION)
    struct.pack_into("<hhh", out, 74, m.ascent, internal, m.line_gap)
    struct.pack_into("<BBBHB", out, 80, 1 if italic else 0, 0, 0, weight, charset)
    struct.pack_into("<HHB", out, 86, widths[0] if fixed else 0, cell_height, pitch_family)
    struct.pack_into("<HHBBBBH", out, 91, average, maximum, FIRST_CHAR, LAST_CHAR,
                     DEFAULT_CHAR - FIRST_CHAR, BREAK_CHAR - FIRST_CHAR, 0)
    struct.pack_into("<III", out, 101, DEVICE_NAME_OFFSET, FACE_OFFSET, 0)
    struct.pack_into("<I", out, 113, 0)
    struct.pack_into("<%dH" % WIDTH_ENTRIES, out, WIDTH_TABLE_OFFSET, *widths)
    struct.pack_into("<HIIIIIII", out, EXTENSION_OFFSET, EXTENSION_SIZE, EXTMETRICS_OFFSET,
                     0, 0, 0, 0, 0, 0)
    out[DEVICE_NAME_OFFSET:DEVICE_NAME_OFFSET + len(DEVICE_NAME)] = DEVICE_NAME
    # The PostScript families scale down further than the others.
    min_scale = 4 if 46 <= font_id <= 76 else 16
    double_width = max(1, m.underline_thickness // 2)
    etm = [
        EXTMETRICS_SIZE,                 # etmSize
        MASTER_POINTS * 20,              # etmPointSize (twips)
        0,                               # etmOrientation: either
        EM,                              # etmMasterHeight
        min_scale,                       # etmMinScale
        MAX_SCALE,                       # etmMaxScale
        EM,                              # etmMasterUnits
        m.cap_height,                    # etmCapHeight
        m.x_height,                      # etmXHeight
        m.lower_ascent,                  # etmLowerCaseAscent
        m.lower_descent,                 # etmLowerCaseDescent (below the baseline)
        Round(m.italic_angle * 10),      # etmSlant (tenths of a degree)
        m.super_offset,                  # etmSuperScript
        m.sub_offset,                    # etmSubScript
        m.super_size,                    # etmSuperScriptSize
        m.sub_size,                      # etmSubScriptSize
        m.underline_position,            # etmUnderlineOffset (stroke centre, up positive)
        m.underline_thickness,           # etmUnderlineWidth
        m.underline_position,            # etmDoubleUpperUnderlineOffset
        m.underline_position - m.underline_thickness,  # etmDoubleLowerUnderlineOffset
        double_width,                    # etmDoubleUpperUnderlineWidth
        double_width,                    # etmDoubleLowerUnderlineWidth
        m.strikeout_position,            # etmStrikeOutOffset
        m.strikeout_size,                # etmStrikeOutWidth
        0,                               # etmKernPairs
        0,                               # etmKernTracks
    ]
    struct.pack_into("<26h", out, EXTMETRICS_OFFSET, *etm)
    out[FACE_OFFSET:] = face_bytes
    return bytes(out)



def WriteInclude(path, images):
    lines = ["// Written by tools/pfmgen/pfmgen.py with pfm/NN.pfm (the same bytes); do not edit.",
             "// One array per resident font, then the table of all 80.", ""]
    for i, image in enumerate(images, 1):
        lines.append("alignas(4) constexpr BYTE kPfm%02d[%d] = {" % (i, len(image)))
        for at in range(0, len(image), 16):
            lines.append("    " + ", ".join("0x%02x" % b for b in image[at:at + 16]) + ",")
        lines.append("};")
    lines.append("")
    lines.append("constexpr std::span<const BYTE> kPfmImages[%d] = {" % len(images))
    for i in range(1, len(images) + 1):
        lines.append("    std::span<const BYTE>(kPfm%02d)," % i)
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "graphics", "text",
                                                      "resources"))
    parser.add_argument("--urw", default=URW_DIR)
    parser.add_argument("--liberation", default=LIBERATION_DIR)
    args = parser.parse_args()

    os.makedirs(os.path.join(args.out, "pfm"), exist_ok=True)
    images = []
    manifest = ["id\tface\tsource\tpackage\tmetrics\tsource metric-compatible with\t"
                "source version"]
    for (i, face, weight, italic, pitch_family, charset, kind, source, exactness) in FONTS:
        if kind == U:
            m = ReadAfm(os.path.join(args.urw, source), charset == 2)
            package, source_path = URW_PACKAGE, os.path.join(URW_DIR, source)
        else:
            m = ReadTrueType(os.path.join(args.liberation, source))
            package, source_path = LIBERATION_PACKAGE, os.path.join(LIBERATION_DIR, source)
        image = BuildPfm(i, face, weight, italic, pitch_family, charset, m)
        images.append(image)
        with open(os.path.join(args.out, "pfm", "%02d.pfm" % i), "wb") as f:
            f.write(image)
        family = os.path.splitext(source)[0].split("-")[0]
        manifest.append("\t".join([str(i), face, source_path, package, exactness,
                                    COMPATIBLE_WITH[family], m.version]))
    assert [f[0] for f in FONTS] == list(range(1, 81))
    WriteInclude(os.path.join(args.out, "pfm_resources.inc"), images)
    with open(os.path.join(args.out, "MANIFEST.tsv"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
