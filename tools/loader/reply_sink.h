#pragma once

#include <cstdint>
#include <span>

#include "wire_line.h"

// Where the loader's answers go: the outgoing side of the line.
class ReplySink {
public:
    virtual ~ReplySink() = default;

    // Queues bytes that start to leave no earlier than readyAt, after
    // everything queued before them.
    virtual void Send(std::span<const std::uint8_t> bytes, TimePoint readyAt) = 0;

    // When everything queued so far will have left.
    virtual TimePoint IdleAt() const = 0;

protected:
    ReplySink() = default;
    ReplySink(const ReplySink&) = default;
    ReplySink& operator=(const ReplySink&) = default;
};
