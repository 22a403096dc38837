"""Writes a 16 x 8 JPEG, left half red and right half blue, whose orientation
tag says it is seen turned a quarter clockwise (as a phone stores a photo
taken upright). Usage: FILE"""
import sys

from PIL import Image

im = Image.new("RGB", (16, 8), (220, 20, 20))
im.paste((20, 20, 220), (8, 0, 16, 8))
exif = Image.Exif()
exif[0x0112] = 6
im.save(sys.argv[1], quality=95, exif=exif)
