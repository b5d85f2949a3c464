/*
 * Builds one device's setup from the loader options: its COM number counts up from the first one
 * by index, and its options come from an own entry for that number, or else from the shared ones.
 * Only a lone device gets the links and the plain out path.
 */
#include "device_setup.h"

DeviceSetup SetupOfDevice(const LoaderOptions& options, int index) {
    DeviceSetup setup;
    if (options.comNumber) {
        setup.comNumber = *options.comNumber + index;
        setup.name = "COM" + std::to_string(*setup.comNumber);
    }
    setup.options = options.device;
    for (const auto& [com, own] : options.own) {
        // When several entries match, the last one wins.
        if (com == setup.comNumber) {
            setup.options = own;
        }
    }
    const std::filesystem::path& out = options.device.protocol.outPath;
    setup.outPath = out;
    if (options.devices == 1) {
        setup.links = options.links;
        return setup;
    }
    // Example: out "received.bin" and name "COM3" give "received-COM3.bin"; with no COM name it is
    // "received-.bin".
    std::filesystem::path name = out.stem();
    name += "-" + setup.name;
    name += out.extension();
    setup.outPath = out.parent_path() / name;
    return setup;
}
