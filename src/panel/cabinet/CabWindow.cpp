/*
 * Copies the program's palette, font and letter-spaced text functions into the shared cabir::Look,
 * from which CabPicker::useHostLook takes its colours.
 */
#include "panel/cabinet/CabWindow.h"

#include "panel/cabinet/CabLook.h"
#include "panel/shell/Theme.h"

namespace selvaneamp
{
void CabWindow::useOurLook()
{
    auto& look = cabir::Look::get();
    look.orange = palette::orange;
    look.violet = palette::violet;
    look.lilac = palette::lilac;
    look.panel = palette::panel;
    look.panel2 = palette::panel2;
    look.bezel = palette::bezel;
    look.hair = palette::hair;
    look.hair2 = palette::hair2;
    look.tx = palette::tx;
    look.txDim = palette::txDim;
    look.txFaint = palette::txFaint;
    // Wrapped in a lambda, so theme::font runs at each request and not once here.
    look.font = [](float height) { return theme::font(height); };
    look.drawText = &cabir::Look::trackedText;
    look.textWidth = &cabir::Look::trackedWidth;
}
} // namespace selvaneamp
