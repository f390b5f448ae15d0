/*
 * Collects per-model lags, polarities and matches from a model set and turns them into delays that
 * line the models up. The constructor fills separate maps keyed by file name, and the query
 * methods look a model up in them and convert between sample rates. compensationSamples gives a
 * model's own latency, whereas lagDelay and inputLagDelay give how long it must wait for the
 * slowest one.
 */
#include "capture/rigplayer/DelayTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::rigplayer
{
namespace
{
constexpr std::int32_t kMaxMatchLag = 48000;

int saturatedRound(double value)
{
    const double r = std::round(value);
    if (std::isnan(r))
        return 0;
    // Converting an out-of-range double to int is undefined, so the limits are tested before the
    // cast.
    if (r >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (r <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

bool usableMatch(const selvaneamp::device::CleanMatchSettings& m)
{
    if (m.lag_samples < 0 || m.lag_samples > kMaxMatchLag || (m.polarity != -1 && m.polarity != 1))
        return false;
    // CleanMatch has room for two corners. A description failing these tests is skipped, while the
    // entry's other fields still count.
    if (m.allpass_hz.size() > 2)
        return false;
    return std::all_of(m.allpass_hz.begin(), m.allpass_hz.end(), [](double f) { return std::isfinite(f) && f >= 1.0; });
}
} // namespace

DelayTable::DelayTable(const selvaneamp::device::ModelSet& models)
{
    bool allLag = true, allInputLag = true, anyNamed = false;
    for (const auto& f : models.files)
    {
        if (f.file.empty())
            continue;
        // The first named file becomes the reference that relative delays are measured from.
        if (! anyNamed)
            reference = f.file;
        anyNamed = true;
        if (f.input_lag_samples)
            inputLags[f.file] = *f.input_lag_samples;
        if (f.polarity && *f.polarity == -1)
            inverted[f.file] = true;
        if (f.clean_match && usableMatch(*f.clean_match))
        {
            CleanMatch m;
            m.lag = static_cast<std::uint32_t>(f.clean_match->lag_samples);
            m.inverted = f.clean_match->polarity == -1 ? 1u : 0u;
            for (std::size_t j = 0; j < f.clean_match->allpass_hz.size(); ++j)
                m.allpassHz[j] = f.clean_match->allpass_hz[j];
            matches[f.file] = m;
        }
        allLag = allLag && f.lag_samples.has_value();
        allInputLag = allInputLag && f.input_lag_samples.has_value();
    }
    // Plain lags are used only when every named file states one, because a partial set could not
    // be compared. Otherwise a complete set of input lags takes their place.
    if (anyNamed && allLag)
    {
        for (const auto& f : models.files)
            if (! f.file.empty())
                delays[f.file] = *f.lag_samples;
    }
    else if (anyNamed && allInputLag)
    {
        fromInputLags = true;
        const std::int64_t base = inputLags[reference];
        for (const auto& f : models.files)
        {
            if (f.file.empty())
                continue;
            // Input lags of 10 and 25 become delays of 0 and 15. The subtraction is done in 64
            // bits, and one difference beyond int discards all the delays, though the input lags
            // stay.
            const std::int64_t d = static_cast<std::int64_t>(*f.input_lag_samples) - base;
            if (d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
            {
                delays.clear();
                break;
            }
            delays[f.file] = static_cast<int>(d);
        }
    }
    // With nothing recorded the table returns to its default state, which also clears the
    // reference name.
    if (delays.empty() && inputLags.empty() && inverted.empty() && matches.empty())
        *this = DelayTable();
    else
        valid = true;
}

int DelayTable::compensationSamples(const std::string& model, double hostRate, double fallbackRate, int plainOffset,
                                    int commonOffset) const
{
    double base = 0.0;
    // An input lag takes precedence over a plain delay, and plainOffset is added to the latter
    // alone.
    if (const auto it = inputLags.find(model); it != inputLags.end())
        base = it->second;
    else
    {
        const auto d = delays.find(model);
        base = static_cast<double>(d != delays.end() ? d->second : 0) + plainOffset;
    }
    const double tableRate = rate > 0.0 ? rate : fallbackRate;
    const double ratio = hostRate > 0.0 && tableRate > 0.0 ? hostRate / tableRate : 1.0;
    const auto m = matches.find(model);
    if (m == matches.end())
        return saturatedRound((commonOffset + base) * ratio);
    // A match replaces the base value entirely. A fitted one is scaled from its own rate, a stated
    // one from the table's: lag 30 fitted at 48000 with a common offset of 5 at the same table
    // rate gives 60 + 10 = 70 at a 96000 host.
    double own = ratio;
    if (m->second.rate > 0.0)
        own = hostRate > 0.0 ? hostRate / m->second.rate : 1.0;
    return saturatedRound(static_cast<double>(m->second.lag) * own + commonOffset * ratio);
}

int DelayTable::lagDelay(const std::string& model) const
{
    const auto it = delays.find(model);
    if (it == delays.end())
        return 0;
    int largest = std::numeric_limits<int>::min();
    for (const auto& [name, d] : delays)
        largest = std::max(largest, d);
    // With delays of 0 and 15 the first model waits 15 samples and the second none. The 64-bit
    // difference cannot overflow before it is limited to int.
    const std::int64_t diff = static_cast<std::int64_t>(largest) - it->second;
    return diff < 1 ? 0 : static_cast<int>(std::min<std::int64_t>(diff, std::numeric_limits<int>::max()));
}

double DelayTable::inputLagDelay(const std::string& model, double hostRate,
                                 const std::function<double(const std::string&)>& rateOf) const
{
    const auto it = inputLags.find(model);
    if (it == inputLags.end() || ! (hostRate > 0.0))
        return 0.0;
    // Models may run at different rates, so lags are compared in seconds; a model without a known
    // rate counts at the host rate.
    auto seconds = [&](const std::string& name, int lag)
    {
        const double r = rateOf ? rateOf(name) : 0.0;
        return lag / (r > 0.0 ? r : hostRate);
    };
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto& [name, lag] : inputLags)
        largest = std::max(largest, seconds(name, lag));
    // Lags of 48 at 48000 and 48 at 96000 are 1 ms and 0.5 ms, so at a 48000 host the second waits
    // 24 samples. The result may be fractional and is left unrounded.
    return (largest - seconds(model, it->second)) * hostRate;
}
} // namespace vantrel::rigplayer
