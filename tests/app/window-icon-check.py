#!/usr/bin/python3
"""Whether an X11 window carries an icon in _NET_WM_ICON, pixel for pixel as a PNG file has it.

Usage: window-icon-check.py WINDOW-ID PNG
Reads the property with xprop and the PNG through ImageMagick. Colours are compared as they
are shown, weighted by their opacity, so that a semi-transparent edge that went through
premultiplied pixels on its way may differ in its last bit.
"""
import subprocess
import sys

window, png = sys.argv[1], sys.argv[2]
size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True,
                      text=True).stdout.split()
width, height = int(size[0]), int(size[1])
rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True,
                      capture_output=True).stdout
wanted = [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)]

listing = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
if "=" not in listing:
    sys.exit("window %s has no _NET_WM_ICON" % window)
values = [int(v) for v in listing.split("=", 1)[1].split(",")]
icons, i = {}, 0
while i + 2 <= len(values):
    w, h = values[i], values[i + 1]
    icons[(w, h)] = values[i + 2:i + 2 + w * h]
    i += 2 + w * h
if (width, height) not in icons:
    sys.exit("_NET_WM_ICON has no %d x %d icon, only %s" % (width, height, sorted(icons)))


def shown(r, g, b, a):
    return tuple(round(c * a / 255) for c in (r, g, b)) + (a,)


got = [((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255)
       for v in icons[(width, height)]]
wrong = [n for n, (p, q) in enumerate(zip(got, wanted))
         if any(abs(x - y) > 1 for x, y in zip(shown(*p), shown(*q)))]
if wrong:
    n = wrong[0]
    sys.exit("the %d x %d icon differs from %s in %d pixels, first at %d,%d: %s, not %s"
             % (width, height, png, len(wrong), n % width, n // width, got[n], wanted[n]))
print("ok: the window's %d x %d icon is %s" % (width, height, png))
