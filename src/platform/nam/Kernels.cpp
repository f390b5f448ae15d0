/*
 * Compiles one kernel body twice, first with macros naming 4-lane SSE intrinsics and then, where
 * the compiler allows it, with macros naming 8-lane AVX2 ones, each set in its own namespace. The
 * public functions at the end forward to one of the two sets. One atomic flag makes that choice:
 * it starts from CPU detection, setAvx2Enabled changes it, and usesAvx2 reads it afresh on each
 * call. Without AVX2 support in the build, avx2 is an alias of sse, so the forwarding code
 * compiles unchanged.
 */
#include "platform/nam/Kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <immintrin.h>

// The AVX2 kernels are built from target attributes and chosen at run time; other compilers get
// the baseline ones only.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SELVANE_NAM_AVX2 1
#endif
#if defined(__GNUC__) || defined(__clang__)
#define KERNEL_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KERNEL_NOINLINE __declspec(noinline)
#else
#define KERNEL_NOINLINE
#endif

namespace nam::kernels
{
namespace
{
// Baseline x86-64: SSE2, multiply then add.
#define KERNEL_NS sse
#define KERNEL_TARGET
#define V __m128
#define VW 4
#define VLOAD _mm_loadu_ps
#define VSTORE _mm_storeu_ps
#define VSET1 _mm_set1_ps
#define VZERO _mm_setzero_ps
#define VADD _mm_add_ps
#define VSUB _mm_sub_ps
#define VMUL _mm_mul_ps
#define VDIV _mm_div_ps
#define VFUSED false
// Rounds twice, after the product and after the sum, while the fused AVX2 form rounds once, so the
// two sets can differ in the last bits.
#define VMADD(a, b, c) _mm_add_ps(_mm_mul_ps(a, b), c)
#define VNMADD(a, b, c) _mm_sub_ps(c, _mm_mul_ps(a, b))
// An approximate reciprocal, good to about 12 bits; the AVX2 counterpart has the same precision.
#define VRCP _mm_rcp_ps
// When either operand is NaN, the SSE and AVX min and max return the second one, so the argument
// order matters.
#define VMIN _mm_min_ps
#define VMAX _mm_max_ps
#define VAND _mm_and_ps
// Inverts the first operand, not the second: (~a) & b.
#define VANDNOT _mm_andnot_ps
#define VOR _mm_or_ps
#define VLT _mm_cmplt_ps
// Bitwise select: each lane of m must be all ones or all zeros, as VLT produces, or bits of a and
// b get mixed.
#define VSELECT(m, a, b) _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b))
// Goes through int32, so it holds only for values in that range. Under the default rounding mode
// ties go to even: 2.5 becomes 2.
#define VROUND(a) _mm_cvtepi32_ps(_mm_cvtps_epi32(a))
// Builds 2^n by writing the biased exponent straight into the float's bits: n = 3 gives 130 << 23,
// which is 8.0. It is valid for n from -126 to 127 only; beyond that the exponent field is no
// longer that of a normal number.
#define VPOW2(n) _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23))
#include "platform/nam/KernelBody.inc"
#undef KERNEL_NS
#undef KERNEL_TARGET
#undef V
#undef VW
#undef VLOAD
#undef VSTORE
#undef VSET1
#undef VZERO
#undef VADD
#undef VSUB
#undef VMUL
#undef VDIV
#undef VFUSED
#undef VMADD
#undef VNMADD
#undef VRCP
#undef VMIN
#undef VMAX
#undef VAND
#undef VANDNOT
#undef VOR
#undef VLT
#undef VSELECT
#undef VROUND
#undef VPOW2

#if defined(SELVANE_NAM_AVX2)
// AVX2 with fused multiply-add, chosen at run time.
#define KERNEL_NS avx2
// Lets these functions use AVX2 and FMA instructions while the rest of the program is built for
// the baseline.
#define KERNEL_TARGET __attribute__((target("avx2,fma")))
#define V __m256
#define VW 8
#define VLOAD _mm256_loadu_ps
#define VSTORE _mm256_storeu_ps
#define VSET1 _mm256_set1_ps
#define VZERO _mm256_setzero_ps
#define VADD _mm256_add_ps
#define VSUB _mm256_sub_ps
#define VMUL _mm256_mul_ps
#define VDIV _mm256_div_ps
#define VFUSED true
#define VMADD(a, b, c) _mm256_fmadd_ps(a, b, c)
#define VNMADD(a, b, c) _mm256_fnmadd_ps(a, b, c)
#define VRCP _mm256_rcp_ps
#define VMIN _mm256_min_ps
#define VMAX _mm256_max_ps
#define VAND _mm256_and_ps
#define VANDNOT _mm256_andnot_ps
#define VOR _mm256_or_ps
// An ordered compare: a NaN in either operand gives false, as _mm_cmplt_ps does.
#define VLT(a, b) _mm256_cmp_ps(a, b, _CMP_LT_OQ)
// blendv takes the value for a clear mask first, hence b before a, and looks only at each mask
// lane's sign bit.
#define VSELECT(m, a, b) _mm256_blendv_ps(b, a, m)
#define VROUND(a) _mm256_cvtepi32_ps(_mm256_cvtps_epi32(a))
#define VPOW2(n)                                                                                                       \
    _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23))
#include "platform/nam/KernelBody.inc"

bool detectAvx2()
{
    __builtin_cpu_init();
    // FMA is a separate CPU feature from AVX2, and the kernels above are compiled for both.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
namespace avx2 = sse; // never chosen: cpuHasAvx2 is false

bool detectAvx2()
{
    return false;
}
#endif

// Must stay above haveAvx2: objects in one source file are initialized from top to bottom.
const bool cpuHasAvx2 = detectAvx2();
std::atomic<bool> haveAvx2{cpuHasAvx2};
} // namespace

bool usesAvx2()
{
    // Relaxed order is enough, since the flag publishes no other data.
    return haveAvx2.load(std::memory_order_relaxed);
}

void setAvx2Enabled(bool enabled)
{
    haveAvx2.store(enabled && cpuHasAvx2, std::memory_order_relaxed);
}

void gemm(float* out, int ldo, int rows, const float* base, int ldb, const float* bias, const Term* terms, int numTerms,
          int n)
{
    if (usesAvx2())
        avx2::gemm(out, ldo, rows, base, ldb, bias, terms, numTerms, n);
    else
        sse::gemm(out, ldo, rows, base, ldb, bias, terms, numTerms, n);
}

void gemmFrames(float* out, int ldo, int rows, const float* base, int ldb, const float* bias, const FrameTerm* terms,
                int numTerms, int n)
{
    if (usesAvx2())
        avx2::gemmFrames(out, ldo, rows, base, ldb, bias, terms, numTerms, n);
    else
        sse::gemmFrames(out, ldo, rows, base, ldb, bias, terms, numTerms, n);
}

void lstmRun(const LstmLayer* layers, int numLayers, float* gates, float* hidden, float* scratch, int n)
{
    // The flag is read once per call, so all layers and frames of one run go through the same
    // instruction set.
    if (usesAvx2())
        avx2::lstmRun(layers, numLayers, gates, hidden, scratch, n);
    else
        sse::lstmRun(layers, numLayers, gates, hidden, scratch, n);
}

void reluInPlace(float* x, std::size_t n)
{
    if (usesAvx2())
        avx2::reluInPlace(x, n);
    else
        sse::reluInPlace(x, n);
}

void leakyReluInPlace(float* x, std::size_t n, float slope)
{
    if (usesAvx2())
        avx2::leakyReluInPlace(x, n, slope);
    else
        sse::leakyReluInPlace(x, n, slope);
}

void clampInPlace(float* x, std::size_t n, float lo, float hi)
{
    if (usesAvx2())
        avx2::clampInPlace(x, n, lo, hi);
    else
        sse::clampInPlace(x, n, lo, hi);
}

void leakyClampInPlace(float* x, std::size_t n, float lo, float hi, float loSlope, float hiSlope)
{
    if (usesAvx2())
        avx2::leakyClampInPlace(x, n, lo, hi, loSlope, hiSlope);
    else
        sse::leakyClampInPlace(x, n, lo, hi, loSlope, hiSlope);
}

void tanhInPlace(float* x, std::size_t n)
{
    if (usesAvx2())
        avx2::tanhInPlace(x, n);
    else
        sse::tanhInPlace(x, n);
}

void sigmoidInPlace(float* x, std::size_t n)
{
    if (usesAvx2())
        avx2::sigmoidInPlace(x, n);
    else
        sse::sigmoidInPlace(x, n);
}
} // namespace nam::kernels
