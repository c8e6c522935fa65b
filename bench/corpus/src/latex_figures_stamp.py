# The figure that latex_figures.tex includes five times (pdfTeX draws one form XObject for all):
# a box with two lines of text.
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 200, 60)
cr = cairo.Context(s)
cr.set_source_rgb(0.9, 0.9, 1); cr.rectangle(0, 0, 200, 60); cr.fill()
cr.set_source_rgb(0, 0, 0)
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD); cr.set_font_size(12)
cr.move_to(10, 22); cr.show_text("Approved: Hyacinth Marlowe")
cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL); cr.set_font_size(10)
cr.move_to(10, 44); cr.show_text("Stamp ref SR-8841-20 public")
s.finish()
