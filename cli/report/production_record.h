#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// One finished download, as the production record keeps it: a line of the
// --log file, a row of a records database. `runId` and `sequence` together
// name the record, so a record stored twice can be told from a new one.
struct ProductionRecord {
    std::string runId;          // one per command, shared by all its records
    std::uint64_t sequence = 0; // 1, 2, ... within the run
    std::string host;
    std::string version;        // of the tool that wrote the record
    std::string port;
    std::string device;
    std::string usbSerial;      // of the adapter, empty when not known
    std::string image;          // absolute path
    std::uint64_t size = 0;
    std::string sha256;
    std::uint32_t baud = 0;
    std::string outcome;        // JSON name
    int exit = 0;
    std::string reason;         // why it failed; empty on success
    std::uint64_t bytes = 0;    // acknowledged by the device
    unsigned attempt = 1;       // of this board, counted from 1
    double seconds = 0;         // since the command started
    double jobSeconds = 0;      // this job, from its start to its end
    double transferSeconds = 0; // from the first chunk to the end; 0 when none was sent
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
};
