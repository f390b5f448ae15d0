/*
 * Turns filter parameters into frequency-domain behaviour, along two separate routes. designBiquad
 * works out normalised digital coefficients for a sample rate, and Biquad::response evaluates them
 * at one frequency. The prototype functions skip coefficients and give an analog filter's complex
 * response directly from the ratio of frequency to corner. Nothing here keeps state between calls,
 * so calls may come in any order.
 */
#include "cabinet/synth/Biquad.h"

namespace cabir::synth
{
using math::Complex;

Complex Biquad::response(double f, double sampleRate) const
{
    // One sample of delay at frequency f. At a quarter of the sample rate the angle is -pi/2, so
    // z1 is -j and z2 is -1.
    const Complex z1 = math::cis(-math::kTwoPi * f / sampleRate);
    const Complex z2 = z1 * z1;
    return math::div(b0 + b1 * z1 + b2 * z2, 1.0 + a1 * z1 + a2 * z2);
}

Biquad designBiquad(std::string_view type, double f0, double Q, double gainDb, double sampleRate)
{
    // Dividing by 40 makes A the square root of the linear gain. The peak reaches (alpha * A) /
    // (alpha / A) = A squared at f0, so 12 dB gives A of about 2 and a gain of about 4.
    const double A = math::exp10(gainDb / 40.0);
    const double w0 = math::kTwoPi * f0 / sampleRate;
    double s, c;
    math::sinCos(w0, s, c);
    const double alpha = s / (2.0 * Q);
    double b0, b1, b2, a0, a1, a2;
    if (type == "hp")
    {
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else if (type == "lp")
    {
        b0 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
        b2 = (1.0 - c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else if (type == "peak")
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / A;
    }
    else if (type == "lowshelf" || type == "highshelf")
    {
        const double k = 2.0 * math::sqrt(A) * alpha;
        // Flipping the sign mirrors the low shelf into the high shelf. With +1 the gain at 0 Hz is
        // A squared.
        const double sign = type == "lowshelf" ? 1.0 : -1.0;
        b0 = A * ((A + 1.0) - sign * (A - 1.0) * c + k);
        b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * c);
        b2 = A * ((A + 1.0) - sign * (A - 1.0) * c - k);
        a0 = (A + 1.0) + sign * (A - 1.0) * c + k;
        a1 = -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * c);
        a2 = (A + 1.0) + sign * (A - 1.0) * c - k;
    }
    else
    {
        // Must leave before the division below, because no branch has assigned the coefficients.
        return {};
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

Complex resonanceResponse(double f, double f0, double Q)
{
    const double x = f / f0;
    // The numerator equals the denominator's imaginary part, so the real part vanishing at x = 1
    // leaves exactly 1.
    const Complex num(0.0, x / Q);
    return math::div(num, Complex(1.0 - x * x, x / Q));
}

Complex highPass2Response(double f, double f0, double Q)
{
    const double x = f / f0;
    // At x = 1 this is -1 / (j / Q) = jQ, so Q is the magnitude at the corner.
    return math::div(Complex(-x * x, 0.0), Complex(1.0 - x * x, x / Q));
}

Complex lowPass2Response(double f, double f0, double Q)
{
    const double x = f / f0;
    return math::inv(Complex(1.0 - x * x, x / Q));
}

Complex lowPass1Response(double f, double fc)
{
    return math::inv(Complex(1.0, f / fc));
}

double besselJ1(double x)
{
    const double ax = x < 0.0 ? -x : x;
    if (ax < 8.0)
    {
        const double y = x * x;
        const double num =
            x * (72362614232.0 +
                 y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.4826 + y * (-30.16036606))))));
        const double den =
            144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        return num / den;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double t = ax - 2.356194491;
    const double p = 1.0 + y * (0.00183105 + y * (-3.516396496e-5 + y * (2.457520174e-6 + y * (-2.40337019e-7))));
    const double q =
        0.04687499995 + y * (-2.002690873e-4 + y * (8.449199096e-6 + y * (-8.8228987e-7 + y * 1.05787412e-7)));
    double s, c;
    math::sinCos(t, s, c);
    // Computed for |x|; the function is odd, so the sign is restored on return. The branch below 8
    // gets it from its factor x.
    const double j1 = math::sqrt(0.636619772 / ax) * (c * p - z * s * q);
    return x < 0.0 ? -j1 : j1;
}
} // namespace cabir::synth
