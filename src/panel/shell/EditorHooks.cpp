/*
 * Hands every caller the same hook table, built on first use.
 */
#include "panel/shell/EditorHooks.h"

namespace selvaneamp
{
EditorHooks& editorHooks()
{
    static EditorHooks hooks;
    return hooks;
}
} // namespace selvaneamp
