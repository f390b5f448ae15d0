#!/usr/bin/env python3
"""Writes MathReference.inc: reference values of selvaneamp::math from mpmath (60 digits,
rounded to the nearest double or float), and a few exact bit patterns from a plain-double
model of the routines (Python floats are IEEE doubles without contraction).
Run: python3 tests/foundation/math_reference.py > tests/foundation/MathReference.inc"""
import random
import struct
from fractions import Fraction
from math import factorial

import mpmath

mpmath.mp.dps = 60
rng = random.Random(20261231)


def bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def inv(n):
    return float(Fraction(1, n))


# ---- plain-double model of the routines ----
def rnd(x):
    return int(x + (-0.5 if x < 0 else 0.5))


def reduce(x):
    k = rnd(x * 0.6366197723675814)
    kd = float(k)
    return x - kd * 1.5707963267341256 - kd * 6.077100506303966e-11 - kd * 2.0222662487959506e-21, k & 3


def horner(a, coeffs):
    acc = coeffs[-1]
    for c in reversed(coeffs[:-1]):
        acc = c + a * acc
    return acc


SIN_C = [(-1) ** i * inv(factorial(2 * i + 1)) for i in range(1, 8)]
COS_C = [(-1) ** i * inv(factorial(2 * i)) for i in range(1, 9)]
COS_C[4] = -2.7557319223985894e-07
LOG_C = [1.0] + [inv(2 * i + 1) for i in range(1, 11)]
EXP_C = [1.0, 1.0] + [inv(factorial(i)) for i in range(2, 14)]


def sin_kernel(r):
    a = r * r
    return r + r * a * horner(a, SIN_C)


def cos_kernel(r):
    a = r * r
    return 1.0 + a * horner(a, COS_C)


def m_sin(x):
    r, q = reduce(x)
    return [sin_kernel(r), cos_kernel(r), -sin_kernel(r), -cos_kernel(r)][q]


def split(x):
    b = bits(x)
    e = ((b >> 52) & 0x7ff) - 1022
    m = struct.unpack('<d', struct.pack('<Q', (b & 0x800fffffffffffff) | 0x3fe0000000000000))[0]
    if m < 0.7071067811865476:
        m = 2.0 * m
        e -= 1
    return (m - 1.0) / (m + 1.0), e


def log_kernel(s):
    return 2.0 * s * horner(s * s, LOG_C)


def m_log2(x):
    if x < 2.2250738585072014e-308:
        return m_log2(x * 18014398509481984.0) - 54.0
    s, e = split(x)
    return log_kernel(s) * 1.4426950408889634 + float(e)


def m_log10(x):
    if x < 2.2250738585072014e-308:
        return m_log10(x * 18014398509481984.0) - 16.255619765854984
    s, e = split(x)
    return log_kernel(s) * 0.4342944819032518 + e * 7.508597826552624e-8 + e * 0.30102992057800293


def pow2(n):
    if n >= -1022:
        return struct.unpack('<d', struct.pack('<Q', (n + 1023) << 52))[0]
    if n >= -1074:
        return struct.unpack('<d', struct.pack('<Q', 1 << (n + 1074)))[0]
    return 0.0


def m_exp2(x):
    if x >= 1024:
        return float('inf')
    if x <= -1075:
        return 0.0
    n = rnd(x)
    if n >= 1024:
        return float('inf')
    t = (x - float(n)) * 0.6931471805599453
    return pow2(n) * horner(t, EXP_C)


def veltkamp(x):
    s = x * 134217729.0
    h = s - (s - x)
    return h, x - h


def correction(d):
    return 1.0 + (d * 0.6931471805599453) * (1.0 + d * 0.34657359027997264)


def m_exp10(x):
    if x >= 308.26:
        return float('inf')
    if x <= -324:
        return 0.0
    h, l = veltkamp(x)
    lo = l * 1.0990725384979695e-8 + l * 3.321928083896637 + h * 1.0990725384979695e-8
    hi = h * 3.321928083896637
    s = lo + hi
    return m_exp2(s) * correction((hi - s) + lo)


def m_dark(p):
    a = f32(f32(p) * f32(0.01))
    if a == 0:
        return 16000.0
    ah, al = veltkamp(a)
    bh, bl = veltkamp(m_log2(f32(0.05)))
    lo = al * bl + al * bh + ah * bl
    hi = ah * bh
    s = lo + hi
    return f32(f32(m_exp2(s) * correction((hi - s) + lo)) * 16000.0)


# ---- reference grid ----
def near(x):
    return float(mpmath.mpf(x))


def log_uniform(lo_exp, hi_exp):
    return 2.0 ** rng.uniform(lo_exp, hi_exp)


grids = {}
grids['sinKernel'] = [rng.uniform(-0.7853981633974483, 0.7853981633974483) for _ in range(150)]
grids['cosKernel'] = list(grids['sinKernel'])
sin_x = [rng.choice([-1, 1]) * log_uniform(-20, 16.6) for _ in range(250)]
sin_x += [near(k * mpmath.pi / 2) for k in range(-40, 41) if k != 0]
grids['sin'] = sin_x
grids['log2'] = [log_uniform(-1074, 1023.9) for _ in range(200)] + [1.0 + rng.uniform(-1e-3, 1e-3) for _ in range(50)]
grids['log10'] = list(grids['log2'])
grids['exp2'] = [rng.uniform(-1074, 1023.5) for _ in range(200)] + [rng.uniform(-1, 1) for _ in range(50)]
grids['exp10'] = [rng.uniform(-323, 308.2) for _ in range(200)] + [rng.uniform(-1, 1) for _ in range(50)]

exact = {
    'sinKernel': mpmath.sin, 'cosKernel': mpmath.cos, 'sin': mpmath.sin,
    'log2': lambda x: mpmath.log(x, 2), 'log10': mpmath.log10,
    'exp2': lambda x: mpmath.power(2, x), 'exp10': lambda x: mpmath.power(10, x),
}
model = {'sinKernel': sin_kernel, 'cosKernel': cos_kernel, 'sin': m_sin, 'log2': m_log2, 'log10': m_log10,
         'exp2': m_exp2, 'exp10': m_exp10}


def ordered(x):
    b = bits(x)
    return -(b & 0x7fffffffffffffff) if b >> 63 else b


def ulps(a, b):
    return abs(ordered(a) - ordered(b))


print('// Generated by tests/foundation/math_reference.py; do not edit.')
print('// Reference values: mpmath at 60 digits rounded to the nearest double (float for dark).')
import sys
for name, xs in grids.items():
    worst = 0
    print('const ReferencePoint k%sReference[] = {' % (name[0].upper() + name[1:]))
    for x in xs:
        ref = float(exact[name](mpmath.mpf(x)))
        worst = max(worst, ulps(model[name](x), ref))
        print('    {%s, %s},' % (x.hex(), ref.hex()))
    print('};')
    print('%s: worst model error %d ulp' % (name, worst), file=sys.stderr)

worst = 0
print('const ReferencePoint kDarkReference[] = {')
for i in range(0, 201):
    p = f32(i * 0.5)
    a = f32(f32(p) * f32(0.01))
    ref = f32(float(16000 * mpmath.power(mpmath.mpf(f32(0.05)), mpmath.mpf(a))))
    worst = max(worst, abs(struct.unpack('<i', struct.pack('<f', m_dark(p)))[0] - struct.unpack('<i', struct.pack('<f', ref))[0]))
    print('    {%s, %s},' % (p.hex(), ref.hex()))
print('};')
print('dark: worst model error %d float ulp' % worst, file=sys.stderr)

golden = [('sin', 1.0), ('sin', -3.0), ('sin', 1234567.8), ('sinKernel', 0.5), ('cosKernel', -0.7),
          ('log2', 3.0), ('log2', 1e-310), ('log10', 2.0), ('log10', 0.3), ('exp2', 0.3), ('exp2', -1050.25),
          ('exp10', -0.7), ('exp10', 300.5)]
print('const GoldenPoint kGolden[] = {')
for name, x in golden:
    print('    {"%s", %s, 0x%016xULL},' % (name, x.hex(), bits(model[name](x))))
print('};')
print('const std::uint32_t kDarkGolden50 = 0x%08xU;' % struct.unpack('<I', struct.pack('<f', m_dark(50.0)))[0])
