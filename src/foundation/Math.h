#pragma once

namespace selvaneamp::math
{
// Double-precision routines of our own, so filter design, tuning and gain conversion
// give the same bits in every build: no platform maths library, no tables, no state.

// r = x - k*pi/2 with k = round(x * 2/pi); quadrant = k mod 4.
double reduceQuarterTurns(double x, int& quadrant);
double sinKernel(double r); // |r| <= pi/4
double cosKernel(double r); // |r| <= pi/4
double sin(double x);       // NaN for |x| >= 2^24, infinities and NaN

double logKernel(double s); // 2*atanh(s) for small s
double log2(double x);
double log10(double x);
double exp2(double x);
double exp10(double x);

// Delay damping: 16000 * 0.05^(percent/100) Hz.
float darkPercentToHz(float percent);
} // namespace selvaneamp::math
