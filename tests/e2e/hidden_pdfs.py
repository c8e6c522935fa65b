"""A PDF that keeps secrets outside its page content, written byte by byte (ISO 32000-1, 7.5):
a form field whose value sits on the parent of its only widget, a note with a popup, a thumbnail,
a structure element whose alternate texts spell out the marked word, a document script, an
attached file, private application data, page XMP, and an outline item and a named destination
named after the marked word."""

import pdfs

# Text items: (text, x, baseline y, size); the first is marked content 0 of the structure tree.
LINES = [
    ("Dossier Garcia closed", 72, 700, 14),  # "Garcia" is double-clicked
    ("Summary stays here", 72, 650, 14),  # never marked
]
WIDGET_RECT = (72, 500, 272, 520)  # under the drawn area, with the note
NOTE_RECT = (300, 500, 320, 520)
DRAWN_AREA = (60, 490, 330, 530)  # x0, y0, x1, y1 in user space

# Texts that must not be anywhere in the output's bytes.
SECRETS = [b"field-value-secret", b"note-secret", b"open-script-secret", b"doc-script-secret", b"piece-secret",
           b"page-xmp-secret", b"alt-secret", b"actual-secret", b"attached-file-secret", b"attachment-secret",
           b"garcia"]


def _stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


def write_hidden_pdf(path):
    objects = []

    def add(body=None):
        objects.append(body)
        return len(objects)

    catalog, pages, page, font = add(), add(), add(), add()
    objects[font - 1] = pdfs.HELVETICA
    first = LINES[0]
    ops = [b"/P << /MCID 0 >> BDC BT /F1 %d Tf 1 0 0 1 %d %d Tm (%s) Tj ET EMC" % (first[3], first[1], first[2],
                                                                                   first[0].encode())]
    ops += [b"BT /F1 %d Tf 1 0 0 1 %d %d Tm (%s) Tj ET" % (s, x, y, t.encode()) for t, x, y, s in LINES[1:]]
    contents = add(_stream(b"", b"\n".join(ops)))

    look = add(_stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 %d 0 R >> >>" % font,
                       b"BT /F1 10 Tf 2 6 Td (field-value-secret) Tj ET"))
    field, widget = add(), add()
    objects[field - 1] = b"<< /FT /Tx /T (client) /V (field-value-secret) /Kids [%d 0 R] >>" % widget
    objects[widget - 1] = (b"<< /Type /Annot /Subtype /Widget /Rect [%d %d %d %d] /F 4 /P %d 0 R /Parent %d 0 R"
                           b" /AP << /N %d 0 R >> >>" % (*WIDGET_RECT, page, field, look))
    note, popup = add(), add()
    objects[note - 1] = (b"<< /Type /Annot /Subtype /Text /Rect [%d %d %d %d] /Contents (note-secret) /Popup %d 0 R >>"
                         % (*NOTE_RECT, popup))
    objects[popup - 1] = b"<< /Type /Annot /Subtype /Popup /Rect [350 500 450 560] /Parent %d 0 R >>" % note
    attached = add(_stream(b"/Type /EmbeddedFile", b"attachment-secret in a file"))
    attachment = add(b"<< /Type /Annot /Subtype /FileAttachment /Rect [520 700 535 715] /Contents (attached note)"
                     b" /FS << /Type /Filespec /F (a.txt) /EF << /F %d 0 R >> >> >>" % attached)
    thumb = add(_stream(b"/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", b"\x10\x40\x80\xc0"))
    page_xmp = add(_stream(b"/Type /Metadata /Subtype /XML", b"<x:xmpmeta>page-xmp-secret</x:xmpmeta>"))
    objects[page - 1] = (
        b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << /Font << /F1 %d 0 R >> >>"
        b" /Annots [%d 0 R %d 0 R %d 0 R %d 0 R] /Thumb %d 0 R /Metadata %d 0 R /StructParents 0"
        b" /PieceInfo << /Editor << /Private (piece-secret) >> >> /LastModified (D:20240101000000) >>"
        % (pages, contents, font, widget, note, popup, attachment, thumb, page_xmp))
    objects[pages - 1] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page

    tree, element = add(), add()
    objects[tree - 1] = b"<< /Type /StructTreeRoot /K %d 0 R /ParentTree << /Nums [0 [%d 0 R]] >> >>" % (element, element)
    objects[element - 1] = (b"<< /Type /StructElem /S /P /P %d 0 R /Pg %d 0 R /K 0 /Alt (alt-secret Garcia)"
                            b" /ActualText (actual-secret) >>" % (tree, page))
    script = add(_stream(b"", b"app.alert('doc-script-secret');"))
    file_data = add(_stream(b"/Type /EmbeddedFile", b"attached-file-secret"))
    outlines, garcia_item, summary_item = add(), add(), add()
    objects[outlines - 1] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 2 >>" % (garcia_item, summary_item)
    objects[garcia_item - 1] = (b"<< /Title (Garcia file) /Parent %d 0 R /Next %d 0 R /Dest (Garcia-chapter) >>"
                                % (outlines, summary_item))
    objects[summary_item - 1] = (b"<< /Title (Summary) /Parent %d 0 R /Prev %d 0 R /Dest (summary) >>"
                                 % (outlines, garcia_item))
    objects[catalog - 1] = (
        b"<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R /StructTreeRoot %d 0 R /MarkInfo << /Marked true >>"
        b" /OpenAction << /S /JavaScript /JS (app.alert\\('open-script-secret'\\)) >>"
        b" /Names << /JavaScript << /Names [(init) << /S /JavaScript /JS %d 0 R >>] >>"
        b" /EmbeddedFiles << /Names [(garcia-notes.txt) << /Type /Filespec /F (garcia-notes.txt) /EF << /F %d 0 R >> >>] >>"
        b" /Dests << /Names [(Garcia-chapter) [%d 0 R /Fit] (summary) [%d 0 R /XYZ 0 700 0]] >> >>"
        b" /AcroForm << /Fields [%d 0 R] /DA (/Helv 0 Tf 0 g) >>"
        b" /PieceInfo << /Editor << /Private (piece-secret) >> >> /LastModified (D:20240101000000) >>"
        % (pages, outlines, tree, script, file_data, page, page, field))

    pdfs.write_objects(path, objects, catalog)
