#!/usr/bin/env python3
"""Writes DynamicsReference.inc: reference values for the dynamics engine, the compressor and the
drive pedal, computed here independently of the engines.
- static gain curve: the soft-knee formula evaluated directly;
- output taper: the Catmull-Rom spline through the table points;
- diode pair: roots of V/Rf + Id(V) = i by 250 bisections in 60-digit decimal arithmetic;
- drive pedal: its small-signal response as a product of z-domain transfer functions (trapezoidal
  one-poles, the RBJ high-pass the state-variable filter reproduces, the diodes' conductance at 0 V),
  without the oversampler, whose pass band is flat to 1e-4 dB where the test measures.
Run: /usr/bin/python3 tests/dsp/dynamics_reference.py > tests/dsp/DynamicsReference.inc"""
import cmath
import math
from decimal import Decimal as D, getcontext

getcontext().prec = 60

# ---------------------------------------------------------------- static curve
def knee(e, width):
    if width <= 0:
        return max(e, 0.0)
    if e <= -width / 2:
        return 0.0
    if e >= width / 2:
        return e
    return (e + width / 2) ** 2 / (2 * width)


def gain_db(mode, t, r, k, g, level):
    if mode == 0:
        c = -knee(level - t, k) * (1 - 1 / r)
    elif mode == 1:
        c = knee(t - level, k) * (1 - 1 / r)
    elif mode == 2:
        c = -(r - 1) * knee(t - level, k)
    else:
        return 0.0
    return min(max(c, -g), g)


CURVE = []
for mode, t, r, k, g in [(0, -20, 4, 8, 60), (0, -20, 4, 0, 60), (0, -30, 2.5, 12, 60), (0, -20, 4, 8, 6),
                         (0, -20, 4, 8, 0), (0, -20, 1, 8, 60), (1, -40, 3, 6, 60), (1, -40, 3, 6, 10),
                         (2, -40, 2, 0, 60), (2, -40, 2, 10, 60), (2, -40, 4, 10, 20), (3, -20, 4, 8, 60)]:
    for level in [-80, -50, -45, -41, -40, -39, -35, -30, -26, -24, -20, -16, -14, -10, 0, 6]:
        CURVE.append((mode, t, r, k, g, level, gain_db(mode, t, r, k, g, level)))

# ---------------------------------------------------------------- output taper
TAPER = [
    [-11.47, -12.7, -13.77, -14.76, -15.59, -16.33, -16.97, -17.53, -18.01, -18.42, -18.76],
    [-0.09, -1.24, -2.89, -4.89, -7.01, -9.04, -10.85, -12.41, -13.68, -14.75, -15.61],
    [0.49, -1.01, -2.51, -4.01, -5.51, -7.01, -8.51, -10.01, -11.51, -13.01, -14.51],
    [-0.87, -3.37, -6.28, -9.15, -11.8, -14.22, -16.24, -17.86, -19.09, -19.99, -20.61],
]


def catmull_rom(points, x):
    """Uniform Catmull-Rom spline through points at 0..10, ends repeated; written in the basis form."""
    x = min(max(x, 0.0), 10.0)
    k = min(int(x), 9)
    s = x - k
    p = [points[max(k - 1, 0)], points[k], points[k + 1], points[min(k + 2, 10)]]
    basis = [(-s ** 3 + 2 * s ** 2 - s) / 2, (3 * s ** 3 - 5 * s ** 2 + 2) / 2, (-3 * s ** 3 + 4 * s ** 2 + s) / 2,
             (s ** 3 - s ** 2) / 2]
    return sum(b * q for b, q in zip(basis, p))


TAPER_CASES = [(v, x, catmull_rom(TAPER[v], x)) for v in range(4) for x in [0, 1, 2.5, 5, 7.3, 9.5, 10, -3, 14]]

# ---------------------------------------------------------------- diode roots
IS, VT, VT2 = D('2.52e-9'), D('0.0452892'), D('0.0905784')


def diode_f(v, i, rf, asym):
    if asym:
        current = IS * ((v / VT2).exp() - 1) - IS * ((-v / VT).exp() - 1)
    else:
        current = IS * ((v / VT).exp() - (-v / VT).exp())
    return v / rf + current - i


def diode_root(i, rf, asym):
    i, rf = D(repr(i)), D(repr(rf))
    lo, hi = min(D(0), i * rf), max(D(0), i * rf)
    for _ in range(250):
        mid = (lo + hi) / 2
        if diode_f(mid, i, rf, asym) > 0:
            hi = mid
        else:
            lo = mid
    return float((lo + hi) / 2)


CURRENTS = [1e-12, 1e-10, 1e-8, 1e-7, 3e-7, 1e-6, 3e-6, 1e-5, 3e-5, 1e-4, 1e-3, 1e-2]
DIODE = []
for asym, rfs in [(False, [34846.0, 368600.0]), (True, [6548.0, 1040000.0])]:
    for rf in rfs:
        for sign in [1, -1]:
            for i in CURRENTS:
                DIODE.append((asym, rf, sign * i, diode_root(sign * i, rf, asym)))

# ---------------------------------------------------------------- drive pedal response
IS_F, VT_F, VT2_F = 2.52e-9, 0.0452892, 0.0905784
TONE_DB = [-4.6, -3.7, -2.3, -1.2, -0.5, 0, 0.6, 2.1, 4.9, 10.2, 13.5]
TONE_HZ = [497, 403, 326, 100, 109, 300, 114, 420, 1063, 3187, 5289]


def one_pole_lp(f, rate, hz):
    """Trapezoidal (bilinear, prewarped) one-pole low-pass at the rate where it runs."""
    p = math.tan(math.pi * min(hz, 0.45 * rate) / rate)
    z1 = cmath.exp(-2j * math.pi * f / rate)
    return p * (1 + z1) / ((1 + p) - (1 - p) * z1)


def rbj_high_pass(f, rate, hz, q):
    w0 = 2 * math.pi * hz / rate
    alpha = math.sin(w0) / (2 * q)
    c = math.cos(w0)
    b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    a = [1 + alpha, -2 * c, 1 - alpha]
    z1 = cmath.exp(-2j * math.pi * f / rate)
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1)


def factor_for(rate):
    return 8 if rate <= 50000 else 4 if rate <= 100000 else 2


def pedal_response(rate, voicing, knobs, volume, f):
    """Complex small-signal response of the pedal from input to output, without its delay."""
    k = [min(max(x, 0.0), 10.0) for x in knobs]
    g = k[0] / 10
    fast = rate * factor_for(rate)
    out_gain = 10 ** ((catmull_rom(TAPER[voicing], k[0]) + min(max(volume, -12), 12)) / 20)
    if voicing == 2:
        hp_hz = min(60 * 6.6667 ** (k[4] / 10), 0.45 * rate)
        return rbj_high_pass(f, rate, hp_hz, 1 / math.sqrt(2)) * 10 ** (15 * g / 20) * out_gain
    r, cf, gain_path_hz, shelf_hz, final_hz, tone = 4700.0, 5.1e-11, 720.0, 1500.0, None, None
    pre = 1.0
    if voicing == 0:
        gain_db = 18.5 + g * 19.5
        low_hz, treble_db, final_hz = 600.0, 9.0, 8500.0
        t = k[1]
        i = min(int(t), 9)
        s = t - i
        if knobs[1] != 5:
            tone = (TONE_HZ[i] * (TONE_HZ[i + 1] / TONE_HZ[i]) ** s, 10 ** ((TONE_DB[i] + (TONE_DB[i + 1] - TONE_DB[i]) * s) / 20))
    elif voicing == 1:
        gain_db = 6 + 30 * g
        gain_path_hz = 340 * 14.1176 ** (k[2] / 10)
        low_hz, treble_db, shelf_hz = 723.0, k[3] * 0.9, 2000.0
    else:
        r, cf = 6580.0, 1e-10
        pre = 1 - one_pole_lp(f, rate, 88.0)
        gain_db = 6 + 38 * g
        low_hz, treble_db, final_hz = 884.0, -6 + 12 * k[1] / 10, 6000.0
    rf = (10 ** (gain_db / 20) - 1) * r
    conductance = (IS_F / VT2_F + IS_F / VT_F) if voicing == 3 else 2 * IS_F / VT_F
    gain_path = (1 - one_pole_lp(f, rate, gain_path_hz)) * one_pole_lp(f, rate, 1 / (2 * math.pi * rf * cf))
    stage = pre * (1 + gain_path / r / (1 / rf + conductance))
    y = stage * (1 - one_pole_lp(f, fast, 12.0)) * one_pole_lp(f, fast, low_hz)
    y *= 1 + (10 ** (treble_db / 20) - 1) * (1 - one_pole_lp(f, fast, shelf_hz))
    if tone:
        lp = one_pole_lp(f, fast, tone[0])
        y *= lp + (1 - lp) * tone[1]
    if final_hz:
        y *= one_pole_lp(f, fast, final_hz)
    return y * out_gain


RESPONSE_SETTINGS = [
    (0, [0, 5, 5, 5, 5], 0, [100, 1000, 3000, 8000]),
    (0, [10, 5, 5, 5, 5], 0, [100, 1000, 3000]),
    (0, [5, 0, 5, 5, 5], 0, [300, 1000, 5000]),
    (0, [5, 2.5, 5, 5, 5], 0, [1000]),
    (0, [5, 5.5, 5, 5, 5], 6, [1000]),
    (0, [5, 7.5, 5, 5, 5], 0, [1000, 5000]),
    (0, [5, 10, 5, 5, 5], 0, [300, 1000, 5000, 8000]),
    (1, [5, 5, 3, 7, 5], 0, [100, 1000, 3000]),
    (2, [10, 5, 5, 5, 5], 0, [50, 1000]),
    (2, [0, 5, 5, 5, 10], -3, [100, 1000]),
    (3, [3, 8, 5, 5, 5], 0, [100, 1000, 4000]),
]
RESPONSES = []
for rate in [44100, 48000, 96000, 192000]:
    for voicing, knobs, volume, freqs in RESPONSE_SETTINGS:
        for f in freqs:
            h = pedal_response(rate, voicing, knobs, volume, f)
            RESPONSES.append((rate, voicing, knobs, volume, f, 20 * math.log10(abs(h)), cmath.phase(h)))


def num(x):
    return repr(float(x))


print("// Generated by tests/dsp/dynamics_reference.py; do not edit. Included by DynamicsReference.h.")
print("// Static curve by the soft-knee formula: {gainMode, threshold, ratio, knee, range, levelDb, expectedDb}.")
print("const CurveCase kCurveCases[] = {")
for c in CURVE:
    print("    {%d, %s, %s, %s, %s, %s, %s}," % (c[0], *map(num, c[1:])))
print("};")
print("// Output taper by Catmull-Rom through the table points: {voicing, knob, expectedDb}.")
print("const TaperCase kTaperCases[] = {")
for v, x, y in TAPER_CASES:
    print("    {%d, %s, %s}," % (v, num(x), num(y)))
print("};")
print("// Diode pair roots by 250 bisections in 60-digit decimals: {asymmetric, rf, current, volts}.")
print("const DiodeCase kDiodeCases[] = {")
for asym, rf, i, v in DIODE:
    print("    {%s, %s, %s, %s}," % ("true" if asym else "false", num(rf), num(i), num(v)))
print("};")
print("// Small-signal pedal response without its delay: {rate, voicing, {knobs}, volumeDb, hz, dB, phase}.")
print("const ResponseCase kResponseCases[] = {")
for rate, voicing, knobs, volume, f, db, ph in RESPONSES:
    print("    {%d, %d, {%s}, %s, %s, %s, %s}," % (rate, voicing, ", ".join(num(k) + "f" for k in knobs), num(volume), num(f),
                                                 num(db), num(ph)))
print("};")
