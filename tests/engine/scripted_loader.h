#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pty_device.h"
#include "recording_owner.h"
#include "reference_frames.h"

// The device's loader, step by step from its side of the line.

// Reads the wake-up byte and answers 'E' 'L'.
void AnswerHandshake(PtyDevice& device);

// Reads the size announcement and answers 0x02, then 'Z'. Returns the frame.
Bytes AcceptSize(PtyDevice& device);

struct LoaderScript {
    // The answer to the n-th data frame received (0-based, resends counted).
    std::function<Bytes(std::size_t)> answer = [](std::size_t) { return Ack(); };
    Bytes confirmation = Reply({'Z', 'E', 'L'});
};

struct LoaderLog {
    Bytes sizeFrame;
    std::vector<Bytes> dataFrames;
    // The owner's status line at the moment each data frame arrived.
    std::vector<std::string> statusAtDataFrame;
};

// A whole conversation: handshake, size, then data frames answered by the
// script until the chunk that ends the announced image is acknowledged, when
// the confirmation goes out. Ends early when the host closes the port.
void PlayLoader(PtyDevice& device, const LoaderScript& script, const RecordingOwner& owner, LoaderLog& log);

// Offset and length of a data frame's chunk.
struct ChunkInfo {
    std::uint32_t offset = 0;
    std::size_t length = 0;
};
ChunkInfo DescribeChunk(const Bytes& dataFrame);
