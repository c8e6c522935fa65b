# ReportLab letter: base-14 Helvetica/Times (not embedded), character and word spacing,
# horizontal scaling, rise, a rotated line; page 2 gets /Rotate 90 afterwards (qpdf).
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

out = sys.argv[1]
c = canvas.Canvas(out, pagesize=A4, invariant=1, pageCompression=1)
c.setTitle("Letter")
c.setAuthor("Accounts")
W, H = A4


def lines(t, rows):
    for kind, text in rows:
        if kind == "cs":
            t.setCharSpace(1.2)
        elif kind == "ws":
            t.setWordSpace(4)
        elif kind == "hs":
            t.setHorizScale(80)
        elif kind == "rise":
            pass
        t.textLine(text)
        t.setCharSpace(0)
        t.setWordSpace(0)
        t.setHorizScale(100)


t = c.beginText(72, H - 90)
t.setFont("Times-Roman", 12)
t.setLeading(17)
lines(t, [
    ("", "Dear committee,"),
    ("", ""),
    ("", "This note confirms that Margarethe Vollbrecht attended the review on behalf of the office."),
    ("cs", "The transfer was made from the account numbered 4417-2093-8861"),
    ("ws", "Please write to h.quist@kelvara.example with any question about the transfer."),
    ("hs", "The transfer was booked on the date 17.03.2021"),
])
t.setFont("Helvetica-Bold", 12)
t.textLine("Beneficiary Ilse Brandvold of Kelvara Mews")
t.setFont("Times-Roman", 12)
t.textOut("The sum was raised by ")
t.setRise(4)
t.textOut("Ottilie Griffiths")
t.setRise(0)
t.textLine(" in the second quarter of the year.")
t.textLine("All other figures in this review are public and may be shared with the staff.")
c.drawText(t)

c.saveState()
c.translate(520, 160)
c.rotate(90)
c.setFont("Helvetica", 10)
c.drawString(0, 0, "Filed by Roswitha Kellerman in the archive")
c.restoreState()
c.showPage()

t = c.beginText(72, H - 90)
t.setFont("Helvetica", 11)
t.setLeading(15)
lines(t, [
    ("", "Second page, shown turned by a quarter."),
    ("", "The auditor Benedikt Osterhaus signed the summary for the board."),
    ("ws", "His reference number is 8830-5512-0047"),
    ("", "and his address is b.osterhaus@kelvara.example for the records."),
    ("", "The remaining text of this page is not secret at all."),
])
c.drawText(t)
c.showPage()
c.save()
