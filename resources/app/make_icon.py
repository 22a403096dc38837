#!/usr/bin/python3
"""Draws the program icon (icon_final.ico): a ball of yarn on the brand tile."""
from PIL import Image, ImageDraw

S = 1024  # drawn large, scaled down for each icon size


def draw() -> Image.Image:
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    # tile: vertical gradient from brand purple to its dark shade
    grad = Image.new("RGBA", (S, S))
    gd = ImageDraw.Draw(grad)
    top, bottom = (0x8B, 0x5C, 0xF6), (0x6D, 0x28, 0xD9)
    for y in range(S):
        t = y / (S - 1)
        gd.line([(0, y), (S, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    mask = Image.new("L", (S, S), 0)
    ImageDraw.Draw(mask).rounded_rectangle([40, 40, S - 40, S - 40], radius=220, fill=255)
    img.paste(grad, (0, 0), mask)

    d = ImageDraw.Draw(img)
    cx, cy, r = S // 2 - 20, S // 2 - 10, 300
    white = (255, 255, 255, 255)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=white)
    # strands of yarn across the ball
    strand = (0x7C, 0x3A, 0xED, 255)
    ball = Image.new("L", (S, S), 0)
    ImageDraw.Draw(ball).ellipse([cx - r + 30, cy - r + 30, cx + r - 30, cy + r - 30], fill=255)
    strands = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    sd = ImageDraw.Draw(strands)
    # strands wound around the ball: arcs about a centre beyond its lower left
    ox, oy = cx - r * 1.15, cy + r * 1.15
    for k in range(5):
        rr = r * 0.95 + k * 95
        sd.ellipse([ox - rr, oy - rr, ox + rr, oy + rr], outline=strand, width=30)
    # and a few the other way, on the upper left
    px, py = cx - r * 1.5, cy - r * 1.5
    for k in range(2):
        rr = r * 1.25 + k * 95
        sd.ellipse([px - rr, py - rr, px + rr, py + rr], outline=strand, width=30)
    img.paste(strands, (0, 0), Image.composite(strands, Image.new("RGBA", (S, S)), ball).getchannel("A"))
    # the loose end of the yarn
    d.line([(cx + r * 0.55, cy + r * 0.85), (cx + r * 0.95, cy + r * 1.05), (cx + r * 1.3, cy + r * 0.95)],
           fill=white, width=40, joint="curve")
    return img


if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    icon = draw()
    icon.save(os.path.join(here, "icon_final.ico"), sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)])
    icon.resize((256, 256), Image.LANCZOS).save("/tmp/icon_preview_check.png")


def combo_arrow(scale: int) -> Image.Image:
    """The combo box's downward triangle, 8 x 5 logical pixels, in the hint colour."""
    big = 16 * scale
    img = Image.new("RGBA", (8 * big, 5 * big), (0, 0, 0, 0))
    ImageDraw.Draw(img).polygon([(0, 0), (8 * big, 0), (4 * big, 5 * big)], fill=(0x94, 0xA3, 0xB8, 255))
    return img.resize((8 * scale, 5 * scale), Image.LANCZOS)


if __name__ == "__main__":
    combo_arrow(1).save(os.path.join(here, "combo_arrow.png"))
    combo_arrow(2).save(os.path.join(here, "combo_arrow@2x.png"))
