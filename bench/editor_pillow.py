"""Pillow exporting the bench photo (raw RGB, 4000 x 3000) as an 8-bit BMP by
median cut without dithering, as the editor does. Prints seconds as JSON.
Usage: editor_pillow.py RAWFILE"""
import io
import json
import sys
import time

from PIL import Image

raw = open(sys.argv[1], "rb").read()
im = Image.frombytes("RGB", (4000, 3000), raw)
runs = []
for _ in range(3):
    t = time.process_time()
    q = im.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    q.save(io.BytesIO(), "BMP")
    runs.append(time.process_time() - t)
print(json.dumps({"export_indexed_bmp_s": min(runs), "colours": len(q.getpalette()) // 3}))
