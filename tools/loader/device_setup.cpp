#include "device_setup.h"

DeviceSetup SetupOfDevice(const LoaderOptions& options, int index) {
    DeviceSetup setup;
    if (options.comNumber) {
        setup.comNumber = *options.comNumber + index;
        setup.name = "COM" + std::to_string(*setup.comNumber);
    }
    setup.outPath = options.protocol.outPath;
    if (options.devices == 1) {
        setup.links = options.links;
        return setup;
    }
    const std::filesystem::path& out = options.protocol.outPath;
    std::filesystem::path name = out.stem();
    name += "-" + setup.name;
    name += out.extension();
    setup.outPath = out.parent_path() / name;
    return setup;
}
