#pragma once

#include "cabinet/library/State.h"

#include <ostream>

namespace cabir
{
// gtest shows a State as its document, which names every field that differs.
inline void PrintTo(const State& state, std::ostream* os)
{
    *os << "\n" << state.toToml();
}
} // namespace cabir
