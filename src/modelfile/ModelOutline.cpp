/*
 * Checks size and nesting before parsing, then leaves the work to the parser's callback: two depth
 * markers, kept between calls, tell it whether a value belongs to a weights array. Such values are
 * counted and dropped, while others are kept and counted against a separate limit. Exceptions
 * thrown in the callback end the parse and reach the caller.
 */
#include "modelfile/ModelOutline.h"

#include "modelfile/ModelFile.h"
#include "platform/nam/ModelConfig.h"

#include <stdexcept>
#include <string>

namespace vantrel::nam
{
ModelOutline readModelOutline(const char* begin, const char* end)
{
    const auto size = static_cast<std::size_t>(end - begin);
    if (size > kMaxModelJsonBytes)
        throw std::runtime_error("Model file is too large.");
    // The walks over the parsed model recurse.
    if (! jsonDepthWithin(begin, end, kJsonMaxDepth))
        throw std::runtime_error("Model file is nested too deeply.");

    using Event = nlohmann::json::parse_event_t;
    ModelOutline outline;
    std::size_t values = 0;
    int weightsKey = -1; // depth of a "weights" key whose value comes next
    int elements = -1;   // depth of the elements of the weights array being read
    const auto callback = [&](int depth, Event event, nlohmann::json& parsed)
    {
        if (elements >= 0)
        {
            if (event == Event::array_end && depth == elements - 1)
                elements = -1;
            else if (event == Event::value)
            {
                if (++outline.weights > kMaxModelWeights)
                    throw ::nam::ModelLimitError("Model file holds too many weights.");
                return false;
            }
            return true;
        }
        if (event == Event::key)
        {
            weightsKey = parsed.get_ref<const std::string&>() == "weights" ? depth : -1;
            return true;
        }
        // In {"weights":[1,2]} the key and the array both report depth 1 and the numbers depth 2,
        // so `elements` becomes 2 and the array_end at depth 1 ends the count.
        if (event == Event::array_start && depth == weightsKey)
            elements = depth + 1;
        // Cleared by whatever follows the key, so an integer tensor index under "weights" counts
        // as an ordinary value.
        weightsKey = -1;
        if ((event == Event::value || event == Event::array_start || event == Event::object_start) &&
            ++values > kMaxOutlineValues)
            throw std::runtime_error("Model file holds too many values.");
        return true;
    };
    outline.model = nlohmann::json::parse(begin, end, callback, true, false);
    return outline;
}
} // namespace vantrel::nam
