#pragma once

#include <functional>

namespace selvaneamp
{
// Work for the message thread that another thread waits for, up to a bound. The host's own thread
// gets its answer from where the editor and the timer run, so nothing it asks for races them;
// a message thread that does not answer (held by the host that is calling) costs the bound, not a
// deadlock.
struct MessageThreadCall
{
    static constexpr int kWaitMs = 2000;

    enum Outcome
    {
        ran,
        // It did not start within the wait: it runs later only when runLate (the work must then
        // guard what it touches itself), otherwise never.
        abandoned,
        // No message loop takes messages (none yet, or it is shutting down): nothing runs.
        notPosted
    };

    // Posts work and waits until it has run, at most about waitMs for it to start.
    static Outcome run(std::function<void()> work, bool runLate, int waitMs = kWaitMs);
};
} // namespace selvaneamp
