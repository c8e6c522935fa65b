# cairo letter: show_text with the toy font API (cairo writes a size-1 font under a scaled
# text matrix), a stretched font matrix, a rotated line and a slanted line.
import math, sys
import cairo

out = sys.argv[1]
surf = cairo.PDFSurface(out, 595, 842)
surf.set_metadata(cairo.PDFMetadata.TITLE, "Letter")
surf.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2021-01-01T00:00:00")
cr = cairo.Context(surf)
cr.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.set_font_size(11)
y = 90
for text in ["Dear committee,",
             "",
             "This note confirms that Margarethe Vollbrecht attended the review on behalf of the office.",
             "The transfer was made from the account numbered 4417-2093-8861",
             "Please write to h.quist@kelvara.example with any question about the transfer.",
             "The transfer was booked on the date 17.03.2021"]:
    cr.move_to(60, y)
    cr.show_text(text)
    y += 16

# Horizontally stretched font matrix.
cr.save()
cr.set_font_matrix(cairo.Matrix(xx=13, yy=10))
cr.move_to(60, y)
cr.show_text("Beneficiary Ilse Brandvold of Kelvara Mews")
cr.restore()
y += 16
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
cr.set_font_size(11)
cr.move_to(60, y)
cr.show_text("The sum was raised by Ottilie Griffiths in the second quarter.")
y += 16
cr.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.move_to(60, y)
cr.show_text("All other figures in this review are public and may be shared.")

# A line turned by a quarter, reading upwards along the right margin.
cr.save()
cr.translate(540, 700)
cr.rotate(-math.pi / 2)
cr.move_to(0, 0)
cr.show_text("Filed by Roswitha Kellerman in the archive")
cr.restore()

# A line at 30 degrees, clear of the others.
cr.save()
cr.translate(80, 700)
cr.rotate(-math.pi / 6)
cr.move_to(0, 0)
cr.show_text("Witness Anselm Tiefenbach")
cr.restore()
surf.finish()
