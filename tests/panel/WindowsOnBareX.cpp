#include "support/BareXServer.h"

namespace
{
// Before any test opens a window under xvfb-run.
const bool prepared = []
{
    selvaneamp::test::prepareBareXServer();
    return true;
}();
} // namespace
