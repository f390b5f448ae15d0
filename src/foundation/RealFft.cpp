/*
 * Wraps a pair of FFTW plans, real to complex and back, bound to buffers the object owns. prepare
 * creates both; forward and inverse copy the caller's data through those buffers, so caller
 * pointers need no special alignment. The two transforms share the work buffer, so one object must
 * not run them at the same time. While n is 0 they return without touching their output.
 */
#include "foundation/RealFft.h"

#include <cstring>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <utility>

namespace vantrel::dsp
{
namespace
{
constexpr std::size_t kAlignment = 64;

// FFTW's planner is not thread-safe: every plan creation and destruction goes through here.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

bool isPowerOfTwo(int v)
{
    // Subtracting 1 flips the lowest set bit and the zeros below it: 64 & 63 is 0, while 96 & 95
    // leaves 64.
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

struct RealFft::Plans
{
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    // Takes the planner mutex itself, so a Plans object must not be destroyed by a thread that
    // already holds it.
    ~Plans()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan(forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan(inversePlan);
    }
};

void RealFft::AlignedDeleter::operator()(float* p) const
{
    ::operator delete[](p, std::align_val_t(kAlignment));
}

RealFft::Buffer RealFft::allocateBuffer(std::size_t count)
{
    auto* p = static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(kAlignment)));
    std::memset(p, 0, count * sizeof(float));
    return Buffer(p);
}

RealFft::RealFft() = default;
RealFft::~RealFft() = default;
// A moved-from object must read as unprepared, not keep its size with no buffers.
RealFft::RealFft(RealFft&& other) noexcept
    : plans(std::move(other.plans)), input(std::move(other.input)), output(std::move(other.output)),
      work(std::move(other.work)), n(std::exchange(other.n, 0))
{
}

RealFft& RealFft::operator=(RealFft&& other) noexcept
{
    if (this != &other)
    {
        release();
        plans = std::move(other.plans);
        input = std::move(other.input);
        output = std::move(other.output);
        work = std::move(other.work);
        n = std::exchange(other.n, 0);
    }
    return *this;
}

bool RealFft::prepare(int newSize)
{
    // The old state goes first, so a refused size leaves the object unprepared and not at its
    // former size.
    release();
    if (! isPowerOfTwo(newSize) || newSize < kMinSize || newSize > kMaxSize)
        return false;

    try
    {
        auto in = allocateBuffer(static_cast<std::size_t>(newSize));
        auto out = allocateBuffer(static_cast<std::size_t>(newSize));
        // Complex half spectrum: n/2 + 1 bins.
        auto scratch = allocateBuffer(static_cast<std::size_t>(newSize) + 2);
        // Declared outside the locked block: on a later early return its destructor locks the same
        // mutex, which would deadlock if it were still held.
        auto p = std::make_unique<Plans>();
        {
            std::lock_guard<std::mutex> lock(plannerMutex());
            auto* complex = reinterpret_cast<fftwf_complex*>(scratch.get());
            p->forwardPlan = fftwf_plan_dft_r2c_1d(newSize, in.get(), complex, FFTW_ESTIMATE);
            p->inversePlan = fftwf_plan_dft_c2r_1d(newSize, complex, out.get(), FFTW_ESTIMATE);
        }
        if (p->forwardPlan == nullptr || p->inversePlan == nullptr)
            return false;
        // Moving a Buffer keeps its heap address, so the plans, made for these raw pointers, stay
        // valid. The same holds when a whole RealFft is moved.
        input = std::move(in);
        output = std::move(out);
        work = std::move(scratch);
        plans = std::move(p);
        n = newSize;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }
}

void RealFft::release()
{
    plans.reset();
    input.reset();
    output.reset();
    work.reset();
    n = 0;
}

void RealFft::forward(const float* in, float* out)
{
    if (n == 0)
        return;
    std::memcpy(input.get(), in, sizeof(float) * static_cast<std::size_t>(n));
    fftwf_execute(plans->forwardPlan);
    // DC and Nyquist have no imaginary part, so both fit in the first two floats. For n = 32,
    // c[32] is the real part of bin 16 and goes to out[1], while c[2] to c[31] keep their places.
    const float* c = work.get();
    out[0] = c[0];
    out[1] = c[n];
    std::memcpy(out + 2, c + 2, sizeof(float) * static_cast<std::size_t>(n - 2));
}

void RealFft::inverse(const float* spectrum, float* out)
{
    if (n == 0)
        return;
    // The complex-to-real transform may overwrite its input, so work is filled afresh on each
    // call.
    float* c = work.get();
    c[0] = spectrum[0];
    c[1] = 0.0f;
    std::memcpy(c + 2, spectrum + 2, sizeof(float) * static_cast<std::size_t>(n - 2));
    c[n] = spectrum[1];
    c[n + 1] = 0.0f;
    fftwf_execute(plans->inversePlan);
    const float scale = 1.0f / static_cast<float>(n);
    const float* o = output.get();
    for (int i = 0; i < n; ++i)
        out[i] = scale * o[i];
}

void RealFft::convolveAccumulate(const float* a, const float* b, float* acc) const
{
    if (n == 0)
        return;
    // These two slots are separate real bins; a complex product would mix DC with Nyquist.
    acc[0] += a[0] * b[0];
    acc[1] += a[1] * b[1];
    for (int i = 2; i < n; i += 2)
    {
        // Ordinary complex product: (1 + 2i)(3 + 4i) adds -5 to the real and 10 to the imaginary
        // part.
        const float ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        acc[i] += ar * br - ai * bi;
        acc[i + 1] += ar * bi + ai * br;
    }
}
} // namespace vantrel::dsp
