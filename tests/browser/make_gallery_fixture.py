#!/usr/bin/env python3
"""Makes a small picture collection with real JPEG, PNG and GIF files for
the gallery tests: python3 make_gallery_fixture.py DIR

DIR gets collections.cfg, the CSVs and the collections' directories:
  Sunset Beach   JPEG, PNG and GIF pictures under accented, quoted and
                 <script> names, one missing, one damaged JPEG, one of the
                 wrong size, and an extra file
  Été à Paris    an E-CSV with two sub-directories, one picture missing
  Not Yet        nothing on disk
The names are kept as written (-_).
"""
import os
import sys
import zlib

from PIL import Image, ImageDraw


def picture(path, fmt, size, colour, label):
    image = Image.new("RGB", size, colour)
    draw = ImageDraw.Draw(image)
    for i in range(0, size[0], 24):
        draw.line([(i, 0), (size[0] - i, size[1])], fill=(255 - colour[0], 200, colour[2]), width=3)
    draw.text((10, 10), label, fill=(255, 255, 255))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if fmt == "GIF":
        image = image.convert("P", palette=Image.ADAPTIVE)
    image.save(path, fmt, **({"quality": 85} if fmt == "JPEG" else {}))


def line(name, path, description, size=None):
    data = open(path, "rb").read()
    return "%s,%d,%08X,%s\n" % (name, size or len(data), zlib.crc32(data), description)


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    os.chdir(root)
    sunset = "Sunset Beach"
    rows = []
    pics = [
        ("sunset01.jpg", "JPEG", (640, 480), (200, 90, 40), "Sunset over the pier"),
        ("Été au lac.jpg", "JPEG", (480, 640), (40, 90, 200), "Été: the lake, accented"),
        ('say "cheese".png', "PNG", (300, 200), (30, 160, 60), 'A "quoted" picture'),
        ("<script>alert(1)<b>.gif", "GIF", (200, 200), (160, 30, 160), "<script>alert('x')</script> & more"),
        ("tall.jpg", "JPEG", (300, 1200), (90, 90, 90), "A tall one"),
    ]
    for name, fmt, size, colour, desc in pics:
        picture(os.path.join(sunset, name), fmt, size, colour, name)
        rows.append(line(name, os.path.join(sunset, name), desc))
    # A damaged JPEG: the start of a real one, cut short.
    picture("work/whole.jpg", "JPEG", (800, 600), (10, 120, 120), "damaged")
    whole = open("work/whole.jpg", "rb").read()
    damaged = whole[: len(whole) // 3]
    with open(os.path.join(sunset, "damaged.jpg"), "wb") as f:
        f.write(damaged)
    rows.append(line("damaged.jpg", os.path.join(sunset, "damaged.jpg"), "Cut short"))
    # Missing: described, never made.
    rows.append("lost <one>.jpg,21000,5CEDA90A,Red sky & \"low\" tide\n")
    # Of the wrong size: the CSV says one more byte.
    picture(os.path.join(sunset, "wrongsize.jpg"), "JPEG", (320, 240), (250, 200, 0), "wrong size")
    rows.append(line("wrongsize.jpg", os.path.join(sunset, "wrongsize.jpg"), "Should be larger",
                     os.path.getsize(os.path.join(sunset, "wrongsize.jpg")) + 1))
    # An extra file no CSV names.
    picture(os.path.join(sunset, "stray.jpg"), "JPEG", (256, 256), (0, 0, 0), "extra")
    with open("Sunset_Beach_8.csv", "w", encoding="utf-8") as f:
        f.writelines(rows)

    paris = "Été à Paris"
    rows = []
    for sub, name, colour in [("Jour", "louvre.jpg", (220, 200, 150)),
                              ("Jour", "seine.png", (100, 150, 220)),
                              ("Nuit", "tour.jpg", (20, 20, 60))]:
        picture(os.path.join(paris, sub, name), "PNG" if name.endswith("png") else "JPEG",
                (400, 300), colour, name)
        rows.append(line(name, os.path.join(paris, sub, name), "\\%s\\" % sub))
    rows.append("absent.jpg,12345,0BADF00D,\\Nuit\\\n")
    with open("Été_à_Paris_4.csv", "w", encoding="utf-8") as f:
        f.writelines(rows)

    with open("Not_Yet_2.csv", "w", encoding="utf-8") as f:
        f.write("first.jpg,1000,12345678,First of two\nsecond.jpg,2000,9ABCDEF0,Second of two\n")
    with open("collections.cfg", "w", encoding="utf-8") as f:
        f.write("-u\n-_\n\"Sunset Beach\"\n\"Été à Paris\"\n\"Not Yet\"\n")


main()
