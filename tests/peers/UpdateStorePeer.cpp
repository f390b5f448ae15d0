// A second process for the update store tests.
//   update_store_peer set <store file> <key> <value>
//   update_store_peer remove <store file> <key>
#include "foundation/UpdateStore.h"

int main(int argc, char** argv)
{
    const juce::StringArray args(argv + 1, argc - 1);
    if (args.size() < 3)
        return 64;
    selvaneamp::prefs::UpdateStore store{juce::File(args[1])};
    auto& properties = store.properties();
    if (args[0] == "set" && args.size() == 4)
        properties.setValue(args[2], args[3]);
    else if (args[0] == "remove" && args.size() == 3)
        properties.removeValue(args[2]);
    else
        return 64;
    return properties.saveIfNeeded() ? 0 : 1;
}
