#include "scripted_loader.h"

void AnswerHandshake(PtyDevice& device) {
    device.Read(1);
    device.Write(Bytes{0x45, 0x4C});
}

Bytes AcceptSize(PtyDevice& device) {
    Bytes frame = device.ReadFrame();
    device.Write(Concat({Reply({0x02}), Reply({'Z'})}));
    return frame;
}

ChunkInfo DescribeChunk(const Bytes& dataFrame) {
    if (dataFrame.size() < 10) {
        return {};
    }
    const std::size_t length = (std::size_t{dataFrame[3]} << 8) | dataFrame[4];
    return {(std::uint32_t{dataFrame[6]} << 16) | (std::uint32_t{dataFrame[7]} << 8) | dataFrame[8], length - 5};
}

void PlayLoader(PtyDevice& device, const LoaderScript& script, const RecordingOwner& owner, LoaderLog& log) {
    AnswerHandshake(device);
    log.sizeFrame = AcceptSize(device);
    if (log.sizeFrame.size() != 10) {
        return;
    }
    const std::uint32_t size =
        (std::uint32_t{log.sizeFrame[5]} << 16) | (std::uint32_t{log.sizeFrame[6]} << 8) | log.sizeFrame[7];
    for (std::size_t send = 0;; ++send) {
        Bytes frame = device.ReadFrame();
        if (frame.size() < 10) {
            return;
        }
        log.statusAtDataFrame.push_back(owner.LastStatus());
        const ChunkInfo chunk = DescribeChunk(frame);
        log.dataFrames.push_back(std::move(frame));
        const Bytes answer = script.answer(send);
        device.Write(answer);
        if (answer == Ack() && chunk.offset + chunk.length >= size) {
            device.Write(script.confirmation);
            return;
        }
    }
}
