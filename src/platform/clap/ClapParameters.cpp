/*
 * Presents a JUCE processor's parameters to a CLAP host and carries edits made in the plug-in back
 * to it. ClapParameters::build makes one entry per parameter plus two index tables; the lookups by
 * id, cookie or JUCE index all end in a pointer into that one vector, so such pointers last only
 * until the next build. Values pass through toPlain and toNormalised: JUCE works with 0..1, the
 * host sees 0..1 or a step number. The event queue runs the other way, filled by push and emptied
 * by drainTo.
 */
#include "platform/clap/ClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace selvaneamp::clap
{
namespace
{
// Beyond this a discrete parameter is shown as a continuous one.
constexpr int kMaxSteppedValues = 1 << 20;

juce::String parameterIdOf(juce::AudioProcessorParameter& parameter)
{
    // A parameter without a string id falls back to its index, such as "3", so its CLAP id changes
    // when parameters are added before it.
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return juce::String(parameter.getParameterIndex());
}

void copyText(const juce::String& text, char* out, size_t capacity)
{
    if (capacity == 0)
        return;
    std::memset(out, 0, capacity);
    text.copyToUTF8(out, capacity);
}

juce::String withLabel(const juce::String& text, const juce::String& label)
{
    return label.isEmpty() ? text : text + " " + label;
}
} // namespace

clap_id clapIdForParameterId(const juce::String& parameterId)
{
    uint32_t hash = 2166136261u;
    for (auto* p = parameterId.toRawUTF8(); *p != 0; ++p)
    {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would give other ids for the same text.
        hash ^= static_cast<uint8_t>(*p);
        hash *= 16777619u;
    }
    // The reserved value moves down by one, from 0xFFFFFFFF to 0xFFFFFFFE. Hosts store these ids
    // with their automation, so the result for a given text has to stay the same.
    return hash == CLAP_INVALID_ID ? hash - 1 : hash;
}

bool ClapParameters::build(juce::AudioProcessor& processor)
{
    entries.clear();
    byId.clear();
    tree = &processor.getParameterTree();

    const auto& parameters = processor.getParameters();
    auto* bypass = processor.getBypassParameter();
    byParameterIndex.assign(static_cast<size_t>(parameters.size()), -1);

    for (auto* parameter : parameters)
    {
        Entry entry;
        entry.parameter = parameter;
        entry.id = clapIdForParameterId(parameterIdOf(*parameter));
        entry.isBypass = parameter == bypass;
        const int numSteps = parameter->getNumSteps();
        if ((parameter->isDiscrete() || parameter->isBoolean() || entry.isBypass) && numSteps >= 2 &&
            numSteps <= kMaxSteppedValues)
            entry.steps = numSteps;
        // A bypass that reports, say, JUCE's default step count of 0x7fffffff was left at 0 above;
        // it still goes out as a two-state switch with the values 0 and 1.
        if (entry.isBypass && entry.steps != 2)
            entry.steps = 2;
        entry.isEnum = entry.steps != 0 && dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr;

        byParameterIndex[static_cast<size_t>(parameter->getParameterIndex())] = static_cast<int>(entries.size());
        byId.emplace_back(entry.id, static_cast<int>(entries.size()));
        entries.push_back(entry);
    }

    // Sorting lets find use a binary search and puts equal ids next to each other, so one pass
    // over neighbours finds a collision.
    std::sort(byId.begin(), byId.end());
    return std::adjacent_find(byId.begin(), byId.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }) == byId.end();
}

const ClapParameters::Entry* ClapParameters::find(clap_id id) const noexcept
{
    auto it = std::lower_bound(byId.begin(), byId.end(), id, [](const auto& p, clap_id v) { return p.first < v; });
    if (it == byId.end() || it->first != id)
        return nullptr;
    return &entries[static_cast<size_t>(it->second)];
}

const ClapParameters::Entry* ClapParameters::fromCookie(const void* cookie) const noexcept
{
    // The address is compared as an integer and must fall on an entry boundary, so a cookie from
    // elsewhere is turned down without being read; applyParameterEvent then looks up by id.
    if (cookie == nullptr || entries.empty())
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(cookie);
    auto first = reinterpret_cast<uintptr_t>(entries.data());
    auto end = reinterpret_cast<uintptr_t>(entries.data() + entries.size());
    if (address < first || address >= end || (address - first) % sizeof(Entry) != 0)
        return nullptr;
    return static_cast<const Entry*>(cookie);
}

const ClapParameters::Entry* ClapParameters::forParameterIndex(int parameterIndex) const noexcept
{
    if (parameterIndex < 0 || parameterIndex >= static_cast<int>(byParameterIndex.size()))
        return nullptr;
    const int index = byParameterIndex[static_cast<size_t>(parameterIndex)];
    return index < 0 ? nullptr : &entries[static_cast<size_t>(index)];
}

double ClapParameters::toPlain(const Entry& entry, float normalised) noexcept
{
    const double v = std::clamp(static_cast<double>(normalised), 0.0, 1.0);
    if (entry.steps == 0)
        return v;
    // With 5 steps, 0.5 becomes round(0.5 * 4) = 2, and toNormalised turns 2 back into 2 / 4 =
    // 0.5.
    return std::round(v * (entry.steps - 1));
}

float ClapParameters::toNormalised(const Entry& entry, double plain) noexcept
{
    if (! std::isfinite(plain))
        plain = 0.0;
    if (entry.steps == 0)
        return static_cast<float>(std::clamp(plain, 0.0, 1.0));
    const double index = std::clamp(std::round(plain), 0.0, static_cast<double>(entry.steps - 1));
    // build sets steps to 0 or at least 2, so the divisor is 1 or more.
    return static_cast<float>(index / (entry.steps - 1));
}

void ClapParameters::fillInfo(const Entry& entry, clap_param_info_t& info) const
{
    std::memset(&info, 0, sizeof(info));
    auto& parameter = *entry.parameter;
    info.id = entry.id;
    info.cookie = const_cast<Entry*>(&entry);
    if (parameter.isAutomatable())
        info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (entry.steps != 0)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (entry.isEnum)
        info.flags |= CLAP_PARAM_IS_ENUM;
    if (entry.isBypass)
        info.flags |= CLAP_PARAM_IS_BYPASS;

    copyText(parameter.getName(static_cast<int>(CLAP_NAME_SIZE) - 1), info.name, sizeof(info.name));

    juce::StringArray groups;
    if (tree != nullptr)
        for (auto* group : tree->getGroupsForParameter(&parameter))
            groups.add(group->getName());
    copyText(groups.joinIntoString("/"), info.module, sizeof(info.module));

    info.min_value = 0.0;
    info.max_value = entry.steps == 0 ? 1.0 : static_cast<double>(entry.steps - 1);
    info.default_value = toPlain(entry, parameter.getDefaultValue());
}

bool ClapParameters::valueToText(const Entry& entry, double plain, char* out, uint32_t capacity) const
{
    if (out == nullptr || capacity == 0)
        return false;
    auto& parameter = *entry.parameter;
    const auto text = parameter.getText(toNormalised(entry, plain), static_cast<int>(capacity) - 1);
    copyText(withLabel(text, parameter.getLabel()), out, capacity);
    return true;
}

bool ClapParameters::textToValue(const Entry& entry, const char* text, double& plain) const
{
    if (text == nullptr)
        return false;
    auto& parameter = *entry.parameter;
    auto s = juce::String::fromUTF8(text).trim();
    const auto label = parameter.getLabel();
    // Undoes withLabel: "12 dB" with the label "dB" is read as "12".
    if (label.isNotEmpty() && s.endsWith(label))
        s = s.dropLastCharacters(label.length()).trimEnd();
    plain = toPlain(entry, parameter.getValueForText(s));
    return true;
}

OutgoingParameterEvents::OutgoingParameterEvents() : slots(std::make_unique<Event[]>(kCapacity))
{
}

bool OutgoingParameterEvents::push(const Event& event)
{
    const juce::SpinLock::ScopedLockType lock(producerLock);
    const auto scope = fifo.write(1);
    // JUCE's AbstractFifo keeps one slot free, so 4095 events fit. The slot asked for lies in
    // either the first or the second block, and the scope publishes it to the reader when it ends,
    // after the assignment below.
    if (scope.blockSize1 + scope.blockSize2 != 1)
        return false;
    slots[static_cast<size_t>(scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = event;
    return true;
}

void OutgoingParameterEvents::drainTo(const clap_output_events_t* out)
{
    const int ready = fifo.getNumReady();
    if (ready == 0)
        return;
    const auto scope = fifo.read(ready);
    auto send = [out](const Event& event)
    {
        if (out == nullptr || out->try_push == nullptr)
            return;
        if (event.type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t e{};
            e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_IS_LIVE};
            e.param_id = event.id;
            e.cookie = event.cookie;
            // -1 is CLAP's wildcard: the value applies to the parameter as a whole, not to one
            // note, port, channel or key.
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = event.value;
            out->try_push(out, &e.header);
        }
        else
        {
            clap_event_param_gesture_t e{};
            e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, event.type, CLAP_EVENT_IS_LIVE};
            e.param_id = event.id;
            out->try_push(out, &e.header);
        }
    };
    // Ready events may wrap round the end of the buffer: with 4 ready from slot 4094, the first
    // block holds 4094 and 4095 and the second holds 0 and 1.
    for (int i = 0; i < scope.blockSize1; ++i)
        send(slots[static_cast<size_t>(scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i)
        send(slots[static_cast<size_t>(scope.startIndex2 + i)]);
}

void OutgoingParameterEvents::clear()
{
    // The returned scope is a temporary that ends with this statement, and its end marks the
    // events as read.
    fifo.read(fifo.getNumReady());
}
} // namespace selvaneamp::clap
