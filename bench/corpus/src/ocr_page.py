# Renders a short letter as a 1-bit 200 dpi A5 scan for tesseract to read back.
import sys
from PIL import Image, ImageDraw, ImageFont

out = sys.argv[1]
dpi = 200
W, H = int(5.83 * dpi), int(8.27 * dpi)
img = Image.new("L", (W, H), 255)
d = ImageDraw.Draw(img)
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 30)
bold = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 30)
y = 120
for text, f in [("Dear committee,", font),
                ("", font),
                ("We confirm that Margarethe Vollbrecht attended", font),
                ("the review on behalf of the office.", font),
                ("The account numbered 4417-2093-8861", font),
                ("Please write to h.quist@kelvara.example", font),
                ("with any question about the transfer.", font),
                ("The transfer was booked on 17.03.2021", font),
                ("Beneficiary Ilse Brandvold", bold),
                ("All other figures are public.", font)]:
    d.text((100, y), text, font=f, fill=0)
    y += 56
img.point(lambda v: 255 if v > 128 else 0).convert("1").save(out, dpi=(dpi, dpi))
