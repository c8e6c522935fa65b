"""PDF files for the review flows (find and mark, the marks panel, the check after apply), written
byte by byte like the others (ISO 32000-1, 7.5)."""
import pdfs

# Page 1 holds a name twice in one text item, and the data the built-in patterns find.
NAMES_PAGE1 = [
    ("Pay Jane Doe or jane doe today", 72, 700, 14),
    ("Contact jane.doe@example.com", 72, 660, 14),
    ("IBAN DE89 3704 0044 0532 0130 00", 72, 620, 14),
    ("Footer stays here", 72, 420, 14),
]
NAMES_PAGE2 = [("Jane Doe signed here", 72, 700, 14)]


def names(path):
    pdfs.write_pdf(path, [{"content": pdfs.text_content(NAMES_PAGE1)}, {"content": pdfs.text_content(NAMES_PAGE2)}])


def long_document(path, pages=400):
    """Many pages of a few lines, so that reading all their text takes a while."""
    lines = [(f"Line {i} of a long report, nothing secret", 72, 720 - 16 * i, 11) for i in range(30)]
    pdfs.write_pdf(path, [{"content": pdfs.text_content(lines)} for _ in range(pages)])


def note(path):
    """A page naming a patient, with a sticky note elsewhere on the page and a bookmark that name
    the patient too: marking the name on the page leaves both behind."""
    objects = pdfs.Objects()
    add = objects.add
    catalog = add()
    pages_id = add()
    font = add(pdfs.HELVETICA)
    content = pdfs.text_content([("Patient: Jane Doe", 72, 700, 14), ("Diagnosis follows", 72, 660, 14)]).encode()
    stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    page = len(objects) + 3
    annotation = add(b"<< /Type /Annot /Subtype /Text /Rect [500 100 520 120] /Contents (Call Jane Doe back)"
                     b" /P %d 0 R >>" % page)
    outline_item = len(objects) + 3
    outlines = add(b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (outline_item, outline_item))
    add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
        b" /Resources << /Font << /F1 %d 0 R >> >> /Annots [%d 0 R] >>" % (pages_id, stream, font, annotation))
    add(b"<< /Title (Jane Doe file) /Parent %d 0 R /Dest [%d 0 R /XYZ 0 792 0] >>" % (outlines, page))
    objects.set(catalog, b"<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R >>" % (pages_id, outlines))
    objects.set(pages_id, pdfs.pages_node([page]))
    objects.write(path, catalog)


# A contract's page with what the telephone pattern must find and what it must leave: dates,
# an IBAN, a card number, amounts and a postcode beside four real numbers.
CONTRACT_LINES = [
    ("Signed in 10115 Berlin on 15.03.2024, due 2024-04-01 and 03/05/2024", 72, 720, 11),
    ("IBAN DE89 3704 0044 0532 0130 00, card 4111 1111 1111 1111", 72, 690, 11),
    ("Amount 1.250.000,00 EUR, invoice RE 2024/0815, account 1234567890", 72, 660, 11),
    ("Call +49 30 1234567 or (030) 555-0199", 72, 630, 11),
    ("Mobile 0612345678, London office +44 20 7946 0958", 72, 600, 11),
]
CONTRACT_PHONES = ["+49 30 1234567", "(030) 555-0199", "0612345678", "+44 20 7946 0958"]


def contract(path):
    pdfs.write_pdf(path, [{"content": pdfs.text_content(CONTRACT_LINES)}])
