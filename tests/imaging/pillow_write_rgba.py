"""Writes a 2 x 1 RGBA PNG: a fully transparent pixel storing (10, 20, 30)
and a half-transparent one storing (200, 100, 50). Usage: FILE"""
import sys

from PIL import Image

im = Image.new("RGBA", (2, 1))
im.putdata([(10, 20, 30, 0), (200, 100, 50, 128)])
im.save(sys.argv[1])
