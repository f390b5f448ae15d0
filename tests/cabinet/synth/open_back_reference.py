#!/usr/bin/python3
# Independent reference of the open back's load and path factors with numpy's complex tanh and
# cosh. Cab: R 0.125 m, ts 75 Hz / 0.8 / 70 l, baffle 0.6 x 0.48 x 0.25 m, one driver, loss 2.0.
import numpy as np
R, fs, qts, vas = 0.125, 75.0, 0.8, 70.0
W, H, D, n, loss = 0.6, 0.48, 0.25, 1, 2.0
for f in (40.0, 200.0, 1000.0, 5000.0):
    w = 2 * np.pi * f
    ws = 2 * np.pi * fs
    sd = np.pi * R * R
    cms = (vas / 1000) / (1.2 * 343 ** 2 * sd * sd)
    mms = 1 / (ws * ws * cms)
    rms = mms * ws / qts
    zm = rms + 1j * (w * mms - 1 / (w * cms))
    ad = W * H / n
    ab = np.sqrt(W * H / np.pi)
    L = D + 0.6 * ab
    g = loss + 1j * w / 343 * L
    load = zm / (zm + sd * sd * (1.2 * 343 / ad) * np.tanh(g))
    path = 1 / np.cosh(g)
    print('{%.1f, {%.17g, %.17g}, {%.17g, %.17g}},' % (f, load.real, load.imag, path.real, path.imag))
