// Walks a host conversation through every out-of-memory path it has: the conversation is played
// once on a host that refuses nothing, to count the allocations it makes, then once more for each
// of them, on a fresh host that refuses that one.
#pragma once

#include <cstdint>
#include <functional>

#include "host/recording_host.h"

namespace norv::devhost {

// Plays the conversation, on a host made for this run alone: `refused` is the allocation the host
// refuses (1 is the first the conversation makes; 0, the counting run, refuses none), and `of` the
// allocations the counting run made (0 during it). Answers false to end the sweep.
using RefusalRun =
    std::function<bool(RecordingHost& host, std::uint64_t refused, std::uint64_t of)>;

// Plays `run` refusing none, then refusing each allocation of that run in turn, until `run`
// answers false. Answers the allocations of the counting run (0 when it answered false).
std::uint64_t SweepRefusals(const RefusalRun& run);

}  // namespace norv::devhost
