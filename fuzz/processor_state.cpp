// Host state blobs into the processor: arbitrary bytes, arbitrary text in a correct header, and
// edits of a valid blob (its XML, its embedded impulse, its numbers and counts, its header). Nothing
// may crash, hang or grow without bound, and a blob the processor refuses leaves its state as it was.
#include "ProcessorFuzzing.h"
#include "processor/AmpProcessor.h"
#include "support/ImpulseFiles.h"
#include "support/Signals.h"
#include "support/TempUserFolders.h"

#include <cstdint>
#include <cstdlib>
#include <juce_events/juce_events.h>

namespace
{
using selvaneamp::AmpProcessor;
using selvaneamp::fuzzing::deliverMessages;
using selvaneamp::fuzzing::fuzzedProduct;

struct Harness
{
    std::unique_ptr<AmpProcessor> processor;
    juce::MemoryBlock baseline; // the state every accepted input is followed by
    juce::String validText;     // the XML of a blob with every kind of content

    Harness()
    {
        selvaneamp::test::redirectUserFolders();
        juce::MessageManager::getInstance();
        processor = std::make_unique<AmpProcessor>(fuzzedProduct());
        processor->prepareToPlay(48000.0, 256);

        // Four slots, one naming a user impulse, one a device.
        auto& p = *processor;
        auto& w = p.getWorkspace();
        const auto wav = selvaneamp::test::monoWav(selvaneamp::test::decayingNoise(64, 5, 0.5f), 48000,
                                                   selvaneamp::test::SampleFormat::pcm16);
        const auto key = p.irBank().add(juce::MemoryBlock(wav.data(), wav.size()));
        for (int slot = 3; slot >= 0; --slot)
        {
            w.switchSlot(slot);
            p.getParameterTree().getParameter("preamp_gain")->setValueNotifyingHost(0.2f * slot);
            if (slot == 2)
                AmpProcessor::setCabIrProperties(p.getParameterTree().state, juce::File("/irs/Cab/a.wav"),
                                                 juce::File("/irs"), key);
            if (slot == 1)
                p.getParameterTree().state.setProperty("preamp_device_dev", "Somewhere Amp", nullptr);
        }
        juce::MemoryBlock valid;
        p.getStateInformation(valid);
        validText = juce::String::fromUTF8(static_cast<const char*>(valid.getData()) + 8,
                                           static_cast<int>(valid.getSize()) - 9);
        load(valid);
        deliverMessages();
        baseline = save();
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor->getStateInformation(blob);
        return blob;
    }

    void load(const juce::MemoryBlock& blob)
    {
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    }
};

Harness& harness()
{
    static Harness* h = new Harness(); // never destroyed: its JUCE objects outlive the fuzzer's exit
    return *h;
}

juce::MemoryBlock withHeader(const juce::String& text, std::int32_t length)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(length);
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock withHeader(const juce::String& text)
{
    return withHeader(text, static_cast<std::int32_t>(text.getNumBytesAsUTF8()) + 1);
}

// Edits of the valid text, each taking a few bytes of the input.
juce::String edited(const juce::String& valid, const std::uint8_t* data, std::size_t size)
{
    std::string text = valid.toStdString();
    std::size_t i = 0;
    const auto next = [&]() -> std::uint32_t { return i < size ? data[i++] : 0u; };
    while (i + 3 <= size && ! text.empty())
    {
        const std::uint32_t op = next() % 6;
        const std::size_t at = ((next() << 8) | next()) * (text.size() / 65536 + 1) % text.size();
        switch (op)
        {
        case 0: // overwrite one byte
            text[at] = static_cast<char>(next());
            break;
        case 1: // insert a few bytes
        {
            const std::size_t n = next() % 8;
            std::string bytes;
            for (std::size_t k = 0; k < n; ++k)
                bytes.push_back(static_cast<char>(next()));
            text.insert(at, bytes);
            break;
        }
        case 2: // remove a stretch
            text.erase(at, next() * 4);
            break;
        case 3: // repeat a stretch, as a count or a child list grows
        {
            const auto piece = text.substr(at, next() * 8);
            for (std::uint32_t k = next() % 16; k > 0; --k)
                text.insert(at, piece);
            break;
        }
        case 4: // a number where a number stands
        {
            static const char* const numbers[] = {"-1", "0", "7", "4294967296", "1e308", "nan", "-0", "99999999999"};
            const auto quote = text.find('"', at);
            if (quote != std::string::npos)
            {
                const auto end = text.find('"', quote + 1);
                if (end != std::string::npos)
                    text.replace(quote + 1, end - quote - 1, numbers[next() % 8]);
            }
            break;
        }
        default: // corrupt the embedded impulse's base64
        {
            const auto data64 = text.find("base64:data=\"");
            if (data64 != std::string::npos)
            {
                const auto where = data64 + 13 + at % 64;
                if (where < text.size())
                    text[where] = static_cast<char>(next());
            }
            break;
        }
        }
    }
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}
} // namespace

// The processor and the valid blob are made once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0] % 4;
    ++data;
    --size;
    juce::MemoryBlock blob;
    switch (mode)
    {
    case 0:
        blob.append(data, size);
        break;
    case 1:
        blob = withHeader(juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
        break;
    case 2:
        blob = withHeader(edited(h.validText, data, size));
        break;
    default: // a header that lies about the length, over a valid or cut text
    {
        const std::int32_t length = size >= 4 ? static_cast<std::int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                                          static_cast<std::uint32_t>(data[3]) << 24)
                                              : 0;
        auto text = h.validText;
        if (size > 4)
            text = text.substring(0, static_cast<int>(data[4]) * 256 + (size > 5 ? data[5] : 0));
        blob = withHeader(text, length);
        break;
    }
    }

    deliverMessages();
    const auto before = h.save();
    const int restores = h.processor->restoreCount();
    h.load(blob);
    if (h.processor->restoreCount() == restores)
    {
        // Refused: nothing may have changed (no hand-over is delivered in between).
        if (h.save() != before)
            std::abort();
        return 0;
    }
    deliverMessages();
    h.load(h.baseline);
    return 0;
}
