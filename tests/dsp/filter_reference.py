#!/usr/bin/env python3
"""Writes FilterReference.inc: expected magnitudes of the filter designs, computed independently of
the designs themselves. Matched sections are compared with their analog prototypes evaluated on
the jw axis; state-variable filters with the RBJ audio-EQ-cookbook biquads (bilinear transform with
the corner prewarped), whose response the trapezoidal SVF reproduces exactly.
Run: /usr/bin/python3 tests/dsp/filter_reference.py > tests/dsp/FilterReference.inc"""
import numpy as np
from math import cos, log10, pi, sin, sqrt

FS = 48000.0
EXACT, CLOSE = 1e-6, 0.01  # dB: points a design matches by construction; points it tracks closely


def db(h):
    return 20.0 * log10(abs(h))


def peak(f, f0, q, gain_db):
    g = 10 ** (abs(gain_db) / 20)
    s = 1j * f / f0
    h = (s * s + s * g / q + 1) / (s * s + s / q + 1)  # constant-Q boost; the cut is its inverse
    return h if gain_db >= 0 else 1 / h


def high_shelf(f, fc, gain_db):
    g = 10 ** (gain_db / 20)
    w4 = (f / fc) ** 4
    return sqrt(g * (1 + g * w4) / (g + w4))


def low_shelf(f, fc, gain_db):
    g = 10 ** (gain_db / 20)
    return g * high_shelf(f, fc, -gain_db)


def first_order(f, fc):
    return 1 / sqrt(1 + (f / fc) ** 2)


def lowpass2(f, f0, q):
    s = 1j * f / f0
    return 1 / (s * s + s / q + 1)


def highpass2(f, f0, q):
    s = 1j * f / f0
    return s * s / (s * s + s / q + 1)


matched = []  # (design, hz, q, gainDb, atHz, expectedDb, toleranceDb)


def add(design, hz, q, gain, points):
    for at, expected, tol in points:
        matched.append((design, hz, q, gain, at, expected, tol))


ny = FS / 2
for g in (6.0, -6.0):
    add('peak', 400.0, 0.7, g, [(0.0, 0.0, EXACT), (400.0, db(peak(400, 400, 0.7, g)), EXACT),
                                 (ny, db(peak(ny, 400, 0.7, g)), CLOSE)])
# High up, the matched peak keeps most of the analog gain at Nyquist, where a bilinear one reads 0 dB.
add('peak', 8000.0, 1.0, 12.0, [(0.0, 0.0, EXACT), (8000.0, 12.0, EXACT), (ny, db(peak(ny, 8000, 1.0, 12)), 1.5)])
for g in (6.0, -10.0):
    for fc in (3000.0, 10000.0):
        corner_tol = CLOSE if fc < 5000 else 0.1
        add('highShelf', fc, 0.0, g, [(0.0, 0.0, EXACT), (fc, 20 * log10(high_shelf(fc, fc, g)), corner_tol),
                                      (0.499 * FS, 20 * log10(high_shelf(0.499 * FS, fc, g)), corner_tol),
                                      (ny, 20 * log10(high_shelf(ny, fc, g)), EXACT)])
        add('lowShelf', fc, 0.0, g, [(0.0, g, EXACT), (fc, 20 * log10(low_shelf(fc, fc, g)), corner_tol),
                                     (0.499 * FS, 20 * log10(low_shelf(0.499 * FS, fc, g)), corner_tol),
                                     (ny, 20 * log10(low_shelf(ny, fc, g)), EXACT)])
for fc in (100.0, 3000.0, 15000.0, 30000.0):
    used = min(fc, 0.495 * FS)
    add('firstOrder', fc, 0.0, 0.0, [(0.0, 0.0, EXACT), (used, 20 * log10(first_order(used, used)), EXACT),
                                     (ny, 20 * log10(first_order(ny, used)), EXACT)])
for f0, q in ((100.0, sqrt(0.5)), (5000.0, sqrt(0.5)), (12000.0, 1.3)):
    stop_tol = CLOSE if f0 < 10000 else 0.25  # a high corner leaves the stopband a little off the prototype
    add('highPass', f0, q, 0.0, [(f0 / 10, db(highpass2(f0 / 10, f0, q)), stop_tol), (f0, db(highpass2(f0, f0, q)), EXACT)])
    add('lowPass', f0, q, 0.0, [(0.0, 0.0, EXACT), (f0, db(lowpass2(f0, f0, q)), EXACT)])
# Near Nyquist the matched pass sections keep a finite gain near the analog one (bilinear ones fall to 0).
add('highPass', 5000.0, sqrt(0.5), 0.0, [(0.45 * FS, db(highpass2(0.45 * FS, 5000, sqrt(0.5))), CLOSE)])
add('lowPass', 5000.0, sqrt(0.5), 0.0, [(0.45 * FS, db(lowpass2(0.45 * FS, 5000, sqrt(0.5))), 2.0)])


def rbj(kind, f0, q, gain_db):
    a = 10 ** (gain_db / 40)
    w0 = 2 * pi * f0 / FS
    c, s = cos(w0), sin(w0)
    if kind in ('lowShelf', 'highShelf'):
        q = sqrt(0.5)
    al = s / (2 * q)
    sa = 2 * sqrt(a) * al
    if kind == 'bell':
        b, d = [1 + al * a, -2 * c, 1 - al * a], [1 + al / a, -2 * c, 1 - al / a]
    elif kind == 'lowShelf':
        b = [a * ((a + 1) - (a - 1) * c + sa), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - sa)]
        d = [(a + 1) + (a - 1) * c + sa, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - sa]
    elif kind == 'highShelf':
        b = [a * ((a + 1) + (a - 1) * c + sa), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sa)]
        d = [(a + 1) - (a - 1) * c + sa, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sa]
    elif kind == 'highPass':
        b, d = [(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + al, -2 * c, 1 - al]
    elif kind == 'lowPass':
        b, d = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + al, -2 * c, 1 - al]
    elif kind == 'bandPass':
        b, d = [al, 0, -al], [1 + al, -2 * c, 1 - al]
    elif kind == 'notch':
        b, d = [1, -2 * c, 1], [1 + al, -2 * c, 1 - al]
    elif kind == 'allPass':
        b, d = [1 - al, -2 * c, 1 + al], [1 + al, -2 * c, 1 - al]
    else:
        b, d = [1, 0, 0], [1, 0, 0]
    return b, d


def rbj_mag(b, d, f):
    z = np.exp(-2j * pi * f / FS)
    return abs((b[0] + b[1] * z + b[2] * z * z) / (d[0] + d[1] * z + d[2] * z * z))


svf = []  # (type, hz, q, gainDb, atHz, expectedMagnitude)
kinds = ['bell', 'lowShelf', 'highShelf', 'highPass', 'lowPass', 'bandPass', 'notch', 'allPass', 'through']
for kind in kinds:
    for f0, q, g in ((1000.0, 0.707, 6.0), (10000.0, 2.0, -9.0)):
        b, d = rbj(kind, f0, q, g)
        for at in (0.0, f0, 0.45 * FS):
            svf.append((kind, f0, q, g, at, rbj_mag(b, d, at)))

print('// Generated by tests/dsp/filter_reference.py; do not edit.')
print('// Matched designs against their analog prototypes: {design, hz, q, gainDb, atHz, expectedDb, toleranceDb}.')
print('const MatchedCase kMatchedCases[] = {')
for r in matched:
    print('    {Design::%s, %.17g, %.17g, %.17g, %.17g, %.17g, %g},' % r)
print('};')
print('// State-variable designs against the RBJ cookbook at 48 kHz: {type, hz, q, gainDb, atHz, magnitude}.')
print('const SvfCase kSvfCases[] = {')
for r in svf:
    print('    {SvfType::%s, %.17g, %.17g, %.17g, %.17g, %.17g},' % r)
print('};')
