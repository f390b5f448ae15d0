#pragma once

namespace selvaneamp
{
// The cabinet views' side of the program look.
class CabWindow
{
public:
    // Gives the cabinet code's host look the program palette, the theme font and its letter-spaced
    // text; calling it again sets the same values.
    static void useOurLook();
};
} // namespace selvaneamp
