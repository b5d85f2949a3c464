// One pelmora-loader serving several devices, each downloaded into by its own
// pelmora-cli at the same time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "platform/com_names.h"
#include "ports_folder.h"

namespace fs = std::filesystem;

namespace {

// Splits text at each newline, dropping the newline itself. A final newline adds no empty entry,
// so back() is the last line printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One loader serves COM4 to COM6. Three clients are all started before any is waited on, so their
// downloads overlap. Each device must end with its own file and its own fault report.
TEST(LoaderDevices, EachTakesItsOwnDownloadAtTheSameTime) {
    PortsFolder dir;
    // A real line speed, so that the downloads overlap, and one chunk answered
    // 'E' 'X' per device, so that each must keep its own count of faults.
    ChildProcess loader({PELMORA_LOADER, "--com", "4", "--devices", "3", "--out",
                         (dir.Path() / "received.bin").string(), "--baud", "230400", "--ack-ex", "1"},
                        {"PELMORA_PORTS=" + dir.Ports().string()});
    // The first stdout line is the signal that the loader is up. An empty result means it never
    // came, so its stderr is shown.
    ASSERT_FALSE(loader.FirstLine(10000).empty()) << loader.Stderr();
    // With --devices, stdout holds one pseudo-terminal path per device. Line i is later matched
    // against devices[i], so the order must be COM4, COM5, COM6.
    const std::vector<std::string> paths = Lines(loader.Stdout());
    ASSERT_EQ(paths.size(), 3U) << loader.Stdout();

    // Per-device state. cli is a unique_ptr so the array can be built first and each ChildProcess
    // started later, inside the loop.
    struct Device {
        int com;
        std::size_t imageSize;
        fs::path image;
        std::unique_ptr<ChildProcess> cli;
    };
    // The image sizes differ, so a received file can only equal the image of the device that wrote
    // it.
    Device devices[] = {{4, 10000, {}, {}}, {5, 4097, {}, {}}, {6, 20000, {}, {}}};
    for (std::size_t i = 0; i < std::size(devices); ++i) {
        Device& device = devices[i];
        const std::string com = "COM" + std::to_string(device.com);
        // The COM name must resolve, through the ports folder given in PELMORA_PORTS, to the same
        // path the loader printed for that device.
        const std::optional<plat::ComPortInfo> info = plat::ResolveComPort(device.com);
        ASSERT_TRUE(info.has_value()) << com;
        EXPECT_EQ(info->device, paths[i]);
        device.image = dir.WriteFile("image-" + com + ".bin", VariedBytes(device.imageSize));
        // Started without waiting, so all three clients talk to the loader at the same time. Each
        // uses the same ports folder as the loader, so its COM name finds the loader's link.
        device.cli = std::make_unique<ChildProcess>(
            std::vector<std::string>{PELMORA_CLI, "--port", com, "--baud", "230400", device.image.string()},
            std::vector<std::string>{"PELMORA_PORTS=" + dir.Ports().string()});
    }
    // Waiting starts only after every client is running. Any client may finish first; the checks
    // below run in array order regardless.
    for (Device& device : devices) {
        const std::string com = "COM" + std::to_string(device.com);
        SCOPED_TRACE(com);
        // A nonzero exit shows the client's output and the loader's stderr together, since either
        // side may have failed.
        ASSERT_EQ(device.cli->Wait(30000), 0) << device.cli->Stdout() << device.cli->Stderr() << loader.Stderr();
        EXPECT_EQ(Lines(device.cli->Stdout()).back(), "APP DownLoad Success !");
        EXPECT_EQ(FileContents(dir.Path() / ("received-" + com + ".bin")), FileContents(device.image));
        // Each device's report carries its own COM name. So with --ack-ex 1, every device must
        // have answered its own first chunk with 'E' 'X', not just the first device to get one.
        EXPECT_NE(loader.Stderr().find(com + ": chunk at offset 0 answered 'E' 'X' (--ack-ex)"), std::string::npos)
            << loader.Stderr();
    }
    // With several devices, the --out name itself is never written; each device writes
    // received-COMN.bin instead.
    EXPECT_FALSE(fs::exists(dir.Path() / "received.bin"));

    // Per the help text, a loader stopped by SIGTERM exits with 0.
    loader.Signal(SIGTERM);
    EXPECT_EQ(loader.Wait(5000), 0);
    // symlink_status is used, not a plain exists, so a link whose target is already gone still
    // counts as present. After the loader exits, all three links must be removed.
    for (const char* com : {"COM4", "COM5", "COM6"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Ports() / com))) << com;
    }
}

// With --once and two devices, the loader must outlive the first device's download and exit on its
// own after the second.
TEST(LoaderDevices, OnceEndsWhenEveryDeviceHasHadItsDownload) {
    PortsFolder dir;
    ChildProcess loader(
        {PELMORA_LOADER, "--com", "8", "--devices", "2", "--once", "--out", (dir.Path() / "received.bin").string()},
        {"PELMORA_PORTS=" + dir.Ports().string()});
    ASSERT_FALSE(loader.FirstLine(10000).empty()) << loader.Stderr();
    const fs::path image = dir.WriteFile("image.bin", VariedBytes(5000));
    // Runs one client to completion and returns its exit status, so each call blocks until that
    // download ends.
    auto download = [&](const char* com) {
        ChildProcess cli({PELMORA_CLI, "--port", com, image.string()}, {"PELMORA_PORTS=" + dir.Ports().string()});
        return cli.Wait(30000);
    };

    ASSERT_EQ(download("COM8"), 0) << loader.Stderr();
    // COM8 has had its download and closes; COM9 still waits for its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (fs::exists(fs::symlink_status(dir.Ports() / "COM8")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Ports() / "COM8"))) << loader.Stderr();
    // COM9's link still existing shows that one finished device did not end the loader.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.Ports() / "COM9")));
    ASSERT_EQ(download("COM9"), 0) << loader.Stderr();
    // No signal is sent: the exit with 0 must come from --once once every device has had its
    // download.
    EXPECT_EQ(loader.Wait(5000), 0) << loader.Stderr();
    EXPECT_EQ(FileContents(dir.Path() / "received-COM8.bin"), FileContents(image));
    EXPECT_EQ(FileContents(dir.Path() / "received-COM9.bin"), FileContents(image));
}

// --for COM5 --bad-crc gives the fault to COM5 only. COM4, downloading at the same time, must
// still succeed.
TEST(LoaderDevices, ADeviceShowsTheFaultsGivenForItAlone) {
    PortsFolder dir;
    ChildProcess loader({PELMORA_LOADER, "--com", "4", "--devices", "2", "--out",
                         (dir.Path() / "received.bin").string(), "--for", "COM5", "--bad-crc"},
                        {"PELMORA_PORTS=" + dir.Ports().string()});
    ASSERT_FALSE(loader.FirstLine(10000).empty()) << loader.Stderr();
    const fs::path image = dir.WriteFile("image.bin", VariedBytes(5000));
    ChildProcess good({PELMORA_CLI, "--port", "COM4", image.string()}, {"PELMORA_PORTS=" + dir.Ports().string()});
    ChildProcess bad({PELMORA_CLI, "--port", "COM5", image.string()}, {"PELMORA_PORTS=" + dir.Ports().string()});

    // COM4 must succeed while COM5 fails, so the fault stayed with the device it was given to.
    EXPECT_EQ(good.Wait(30000), 0) << good.Stdout() << loader.Stderr();
    // The good device's file is complete even though the other device's download failed alongside
    // it.
    EXPECT_EQ(FileContents(dir.Path() / "received-COM4.bin"), FileContents(image));
    // Its size replies carry a wrong CRC.
    EXPECT_EQ(bad.Wait(30000), 9) << bad.Stdout() << loader.Stderr();
    // The failing client's last stdout line reports that its receive failed.
    EXPECT_EQ(Lines(bad.Stdout()).back(), "Receive failed!");
}

}  // namespace
