"""The Pillow / numpy side of imaging_compare.sh: the same operations on the
same pictures, CPU seconds per run as JSON (name -> seconds)."""
import json
import sys
import time

import numpy as np
from PIL import Image, ImageFilter


def timed(fn, repeat=3):
    best = None
    for _ in range(repeat):
        start = time.process_time()
        fn()
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    return best


def islands_numpy(index):
    """One pass of the island cleanup with whole-array numpy operations."""
    padded = np.pad(index, 1, mode="edge")
    h, w = index.shape
    shifts = [padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)]
    used = np.unique(index)
    counts = np.zeros((len(used),) + index.shape, dtype=np.uint8)
    for k, c in enumerate(used):
        for s in shifts:
            counts[k] += s == c
    own = np.zeros(index.shape, dtype=np.uint8)
    for k, c in enumerate(used):
        own[index == c] = counts[k][index == c]
    best = used[np.argmax(counts, axis=0)]
    return np.where(own < 2, best, index)


def main(folder):
    photo = Image.open(f"{folder}/photo.ppm").convert("RGB")
    motif = Image.open(f"{folder}/motif.ppm").convert("RGB")
    palette = photo.quantize(8, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    motif_index = np.asarray(motif.quantize(6, method=Image.Quantize.FASTOCTREE,
                                            dither=Image.Dither.NONE))
    soften = ImageFilter.Kernel((3, 3), [1, 1, 1, 1, 5, 1, 1, 1, 1], 13)
    sharpen = ImageFilter.Kernel((3, 3), [-2, -2, -2, -2, 32, -2, -2, -2, -2], 16)
    out = {
        "reduce8_photo": timed(lambda: photo.quantize(
            8, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)),
        "fs_palette_photo": timed(lambda: photo.quantize(
            palette=palette, dither=Image.Dither.FLOYDSTEINBERG)),
        "islands_motif": timed(lambda: islands_numpy(motif_index)),
        "erode_photo": timed(lambda: photo.filter(ImageFilter.MinFilter(3)), repeat=1),
        "soften_photo": timed(lambda: photo.filter(soften)),
        "sharpen_photo": timed(lambda: photo.filter(sharpen)),
        "lanczos_photo": timed(lambda: photo.resize((2048, 1536), Image.LANCZOS)),
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
