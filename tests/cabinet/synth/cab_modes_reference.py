#!/usr/bin/python3
# Independent reference of the seeded cone modes: numpy's legacy-seeded MT19937 gives the raw
# 32-bit outputs, the draws and the mode rules are written out again here. Prints the C++
# rows embedded in CabReadTest.cpp.
import math
import numpy as np


class Draws:
    def __init__(self, seed):
        self.raw = np.random.RandomState(seed)._bit_generator
    def next(self):
        o1, o2 = (int(v) for v in self.raw.random_raw(2))
        return ((o2 << 21) + (o1 >> 11)) * 2.0 ** -53


def modes(seed, count, lo, hi, qlo, qhi, jitter, levels, share, eps, rlo=0.08, rhi=0.4, gain=1.0,
          fspread=(-1.5, 1.5), dspread=(-1.0, 1.0), sspread=(-0.5, 0.5), drivers=1):
    d = Draws(seed)
    base = []
    step = math.log(hi / lo) / max(1, count - 1)
    for i in range(count):
        u1 = d.next(); f = lo * math.exp(((2 * u1 - 1) * jitter + i) * step)
        q = qlo * (qhi / qlo) ** d.next()
        s = -1.0 if d.next() < 0.5 else 1.0
        u4 = d.next()
        radial = int(6.999 * d.next())
        u6 = d.next()
        aphase = 2 * math.pi * d.next()
        rphase = math.pi * d.next()
        if levels is not None:
            lo_db, hi_db = levels[0] if i < 3 else levels[1]
            level = lo_db + d.next() * (hi_db - lo_db)
            res = 10 ** (level / 20) - 1
            if level > 0 and d.next() < 0.3:
                res = -res
            angular = 0 if d.next() < share else 1 + int(2.999 * d.next())
            asym = -eps if d.next() < 0.5 else eps
        else:
            res = (rlo + u4 * (rhi - rlo)) * gain * s
            angular = int(3.999 * u6)
            asym = 0.0
        base.append([f, q, res, radial, angular, aphase, rphase, asym])
    out, gains = [], []
    for _ in range(drivers):
        copy = [m[:] for m in base]
        for m in copy:
            m[0] *= 1 + 0.01 * (fspread[0] + d.next() * (fspread[1] - fspread[0]))
            m[2] *= 10 ** ((dspread[0] + d.next() * (dspread[1] - dspread[0])) / 20)
        out.append(copy)
        gains.append(10 ** ((sspread[0] + d.next() * (sspread[1] - sspread[0])) / 20))
    return out, gains


def show(name, result):
    out, gains = result
    print('// %s' % name)
    for i, driver in enumerate(out):
        for m in driver:
            print('{%d, %.17g, %.17g, %.17g, %d, %d, %.17g, %.17g, %.17g},' % (i, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]))
    print('gains: ' + ', '.join('%.17g' % g for g in gains))


# residue method, two drivers
show('residues', modes(7, 3, 1000.0, 8000.0, 4.0, 16.0, 0.3, None, 0.25, 0.0, rlo=0.1, rhi=0.5, gain=2.0, drivers=2))
# level method, one driver
show('levels', modes(41214, 4, 1300.0, 7000.0, 30.0, 90.0, 0.3, ((5.0, 9.0), (-8.0, 6.0)), 0.5, 0.2,
                     fspread=(-2.0, 2.0), dspread=(-1.5, 1.5)))
