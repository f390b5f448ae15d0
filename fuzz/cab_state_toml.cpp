// Whatever the cabinet reader accepts must write back; the written text must read to the same cabinet,
// up to the places the writer keeps, and from then on read and write without change.
#include "cabinet/library/State.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// Within half a unit of the last written place (integers for rounded fields).
bool near(double a, double b, int places)
{
    const double unit = std::pow(10.0, -places);
    return std::fabs(a - b) <= 0.5 * unit + 1e-9 * std::fmax(1.0, std::fabs(a));
}

bool nearSpot(const cabir::MicSpot& a, const cabir::MicSpot& b)
{
    return a.on == b.on && a.model == b.model && near(a.x, b.x, 3) && near(a.y, b.y, 3) &&
           near(a.distance, b.distance, 3) && near(a.angle, b.angle, 1);
}

bool nearEq(const cabir::Eq& a, const cabir::Eq& b)
{
    if (a.on != b.on || a.highPassSlope != b.highPassSlope || a.lowPassSlope != b.lowPassSlope ||
        ! near(a.highPass, b.highPass, 0) || ! near(a.lowPass, b.lowPass, 0))
        return false;
    for (std::size_t i = 0; i < a.bells.size(); ++i)
        if (! near(a.bells[i].hz, b.bells[i].hz, 0) || ! near(a.bells[i].db, b.bells[i].db, 1) ||
            ! near(a.bells[i].q, b.bells[i].q, 2))
            return false;
    return true;
}

bool nearState(const cabir::State& a, const cabir::State& b)
{
    return a.box == b.box && a.back == b.back && a.speaker == b.speaker && a.wall == b.wall && a.cone == b.cone &&
           a.room == b.room && a.horn == b.horn && a.hornDb == b.hornDb && nearSpot(a.micA, b.micA) &&
           nearSpot(a.micB, b.micB) && near(a.blend, b.blend, 3) && a.align == b.align && a.invert == b.invert &&
           near(a.shift, b.shift, 3) && nearEq(a.eq, b.eq);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto first = cabir::State::fromToml(std::string_view(reinterpret_cast<const char*>(data), size));
    if (! first)
        return 0;
    const auto text = first->toToml();
    if (text.empty())
        std::abort();
    const auto second = cabir::State::fromToml(text);
    if (! second || ! nearState(*first, *second))
        std::abort();
    const auto again = second->toToml();
    const auto third = cabir::State::fromToml(again);
    if (! third || ! (*third == *second) || third->toToml() != again)
        std::abort();
    return 0;
}
