"""Tiny PDF files for the end-to-end tests, written here byte by byte (ISO 32000-1, 7.5:
header, numbered objects, cross-reference table, trailer), so no opaque file is checked in."""


def escape(text):
    """The text as the body of a literal string: backslashes and parentheses escaped."""
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def text_content(words):
    """Content stream showing each (text, x, y, size) with Helvetica (resource /F1)."""
    return "\n".join(f"BT /F1 {size} Tf 1 0 0 1 {x} {y} Tm ({escape(text)}) Tj ET" for text, x, y, size in words)


# The font every fixture shows its text with, as resource /F1.
HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


class Objects:
    """Object bodies numbered from 1 in the order they are added; a body added empty (None) is
    filled in later, once the objects it refers to have numbers."""

    def __init__(self):
        self.bodies = []

    def add(self, body=None):
        self.bodies.append(body)
        return len(self.bodies)

    def __len__(self):
        return len(self.bodies)

    def set(self, number, body):
        self.bodies[number - 1] = body

    def write(self, path, catalog, info=None):
        write_objects(path, self.bodies, catalog, info)


def pages_node(kids):
    """The body of a /Pages node holding the page objects `kids`."""
    return b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))


def write_objects(path, objects, catalog, info=None):
    """Writes numbered object bodies (object i + 1 is objects[i]) with a classic xref table; the
    trailer names object `catalog` as /Root and object `info`, when given, as /Info."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    trailer = b"/Size %d /Root %d 0 R" % (len(objects) + 1, catalog)
    if info is not None:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n<< %s >>\nstartxref\n%d\n%%%%EOF\n" % (trailer, xref)
    with open(path, "wb") as f:
        f.write(out)


def write_pdf(path, pages):
    """Each page: dict with `content` (str), optional `media_box`, `crop_box`, `rotate`, and
    `fonts` ({"F2": "Times-Roman", ...}: standard fonts, not embedded, beside Helvetica's /F1)."""
    objects = Objects()
    add = objects.add
    catalog = add()
    pages_id = add()
    font = add(HELVETICA)
    kids = []
    for page in pages:
        fonts = b"/F1 %d 0 R" % font
        for name, base in page.get("fonts", {}).items():
            extra = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>" % base.encode())
            fonts += b" /%s %d 0 R" % (name.encode(), extra)
        data = page.get("content", "").encode("latin-1")
        stream = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        entries = [
            b"/Type /Page",
            b"/Parent %d 0 R" % pages_id,
            b"/MediaBox [%s]" % " ".join(str(v) for v in page.get("media_box", (0, 0, 612, 792))).encode(),
            b"/Resources << /Font << %s >> >>" % fonts,
            b"/Contents %d 0 R" % stream,
        ]
        if "crop_box" in page:
            entries.append(b"/CropBox [%s]" % " ".join(str(v) for v in page["crop_box"]).encode())
        if "rotate" in page:
            entries.append(b"/Rotate %d" % page["rotate"])
        kids.append(add(b"<< " + b" ".join(entries) + b" >>"))
    objects.set(catalog, b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    objects.set(pages_id, pages_node(kids))
    objects.write(path, catalog)


def three_pages(path):
    """Page 1 and 3 carry text; page 2 only a filled rectangle (no text items)."""
    write_pdf(
        path,
        [
            {"content": text_content([("Alpha first page", 72, 720, 18), ("Total: 1,250", 72, 680, 12)])},
            {"content": "0.5 g 72 400 300 200 re f"},
            {"content": text_content([("Third page", 72, 720, 18)])},
        ],
    )


# The word whose position the geometry tests read back, in user space.
WORD = ("Word", 100, 650, 24)


def geometry(path):
    """Page 1: crop box away from the origin. Page 2: /Rotate 90. Page 3: page 2 unrotated.
    Page 4: both."""
    content = text_content([WORD])
    write_pdf(
        path,
        [
            {"content": content, "crop_box": (50, 50, 562, 742)},
            {"content": content, "rotate": 90},
            {"content": content},
            {"content": content, "crop_box": (50, 50, 562, 742), "rotate": 90},
        ],
    )
