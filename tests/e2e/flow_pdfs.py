"""PDF files for the marking, find and apply flows, written byte by byte (ISO 32000-1, 7.5) so that
every word's position is known: text lines in Helvetica, one RGB image, and an information
dictionary and an XMP stream, which the metadata option removes."""

import pdfs

# Text items: (text, x, baseline y, size); each is one text-showing operation.
PAGE1 = [
    ("Alpha Bravo Charlie", 72, 700, 14),  # under the drawn rectangle, with the image
    ("Invoice Total: 1,250 due today", 72, 650, 14),  # a phrase selected inside a longer line
    ("Lorem first line", 72, 600, 14),  # three lines taken by a band selection
    ("Ipsum second line", 72, 580, 14),
    ("Dolor third line", 72, 560, 14),
    ("Confidential appendix", 72, 480, 14),  # the search word, page 1
    ("Footer stays here", 72, 420, 14),  # never marked
]
PAGE2 = [
    ("Secret word on page two", 72, 700, 14),  # a double-clicked word
    ("Confidential memo", 72, 650, 14),  # the search word, page 2
    ("Closing words remain", 72, 600, 14),
]

# The image: a red square beside the first line, x 250..290, y 690..730.
IMAGE_BOX = (250, 690, 40, 40)
IMAGE_SIZE = 8

INFO = {"Author": "Jane Doe", "Title": "Flow fixture", "Producer": "Orvane end-to-end tests"}


def write_flow_pdf(path):
    objects = pdfs.Objects()
    add = objects.add
    catalog = add()
    pages_id = add()
    font = add(pdfs.HELVETICA)
    pixels = b"\xd0\x10\x10" * (IMAGE_SIZE * IMAGE_SIZE)
    image = add(
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8"
        b" /Length %d >>\nstream\n" % (IMAGE_SIZE, IMAGE_SIZE, len(pixels)) + pixels + b"\nendstream"
    )
    info = add(
        b"<< " + b" ".join(b"/%s (%s)" % (k.encode(), pdfs.escape(v).encode()) for k, v in INFO.items()) + b" >>"
    )
    xmp = (
        b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
        b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
        b' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator><rdf:Seq><rdf:li>Jane Doe</rdf:li></rdf:Seq>'
        b'</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
    )
    metadata = add(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream")
    x, y, w, h = IMAGE_BOX
    contents = [
        pdfs.text_content(PAGE1) + f"\nq {w} 0 0 {h} {x} {y} cm /Im1 Do Q",
        pdfs.text_content(PAGE2),
    ]
    kids = []
    for content in contents:
        data = content.encode("latin-1")
        stream = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(
            add(
                b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                b" /Resources << /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
                % (pages_id, stream, font, image)
            )
        )
    objects.set(catalog, b"<< /Type /Catalog /Pages %d 0 R /Metadata %d 0 R >>" % (pages_id, metadata))
    objects.set(pages_id, pdfs.pages_node(kids))
    objects.write(path, catalog, info)


def read_ppm(path):
    """(width, height, rows of (r, g, b)) from a binary PPM as pdfimages writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position:]
    rows = [
        [tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)
    ]
    return width, height, rows
