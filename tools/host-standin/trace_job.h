#pragma once
// A sample trace as the optical-simulation host runs one: writes a small grating model, loads it
// through LoadFile, traces rays through the exported Interaction_V2 on all cores, and prints
// the order histogram beside the model's power fractions, the mean energy and the speed.

#include <cstdio>
#include <string>

#include "arguments.h"
#include "host_plugin.h"

namespace gorvane_host {

struct TraceJobOptions {
    long long rays = 1000000;
    unsigned threads = 0;  // 0: one per core
    std::string folder;    // where the model is written; empty: a fresh temporary folder
};

// Returns 0 when the model loaded and every ray was traced; otherwise prints why to `out` and
// returns a non-zero value.
int runTraceJob(const HostPlugin& plugin, const TraceJobOptions& options, std::FILE* out);

// The same trace through the user's own model (and map) with rays of the kind `args` names.
// Orders are not known without the grating, so outcomes are told apart by outgoing direction.
// Returns 0 when the files loaded and every ray was traced.
int runUserTrace(const HostPlugin& plugin, const HostArguments& args, std::FILE* out);

}  // namespace gorvane_host
