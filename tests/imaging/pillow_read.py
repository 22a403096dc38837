"""Reads a picture with Pillow and prints its mode, size, palette length and
RGB pixels as JSON, so the tests can compare our files with an independent
reader. Usage: pillow_read.py FILE"""
import json
import sys

from PIL import Image

im = Image.open(sys.argv[1])
info = {"mode": im.mode, "width": im.width, "height": im.height, "format": im.format}
if im.mode == "P":
    info["palette_len"] = len(im.getpalette()) // 3
rgb = im.convert("RGB")
info["pixels"] = [list(p) for p in rgb.getdata()]
print(json.dumps(info))
