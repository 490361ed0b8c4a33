// gorvane-host: loads the plug-in as the optical-simulation host would and reports what it
// offers. Without file names it runs the sample trace (a small grating, a million rays on every
// core); with file names it traces rays of one chosen kind through them (see --help).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <cwchar>

#include "arguments.h"
#include "host_plugin.h"
#include "trace_job.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    gorvane_host::HostArguments args;
    std::string error;
    if (!gorvane_host::parseArguments(argc, argv, args, error)) {
        std::fprintf(stderr, "gorvane-host: %s\n\n%s", error.c_str(), gorvane_host::kUsage);
        return 2;
    }
    if (args.help) {
        std::fputs(gorvane_host::kUsage, stdout);
        return 0;
    }
    try {
        gorvane_host::HostPlugin plugin;
        using gorvane_host::toUtf8;
        std::printf("library:     %s\n", plugin.path().c_str());
        std::printf("type:        %s\n", toUtf8(plugin.type()).c_str());
        std::printf("GUID:        %s\n", toUtf8(plugin.guid()).c_str());
        std::printf("description: %s\n\n", toUtf8(plugin.description()).c_str());
        if (args.model.empty())
            return gorvane_host::runTraceJob(plugin, gorvane_host::TraceJobOptions{}, stdout);
        return gorvane_host::runUserTrace(plugin, args, stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gorvane-host: %s\n", e.what());
        return 2;
    }
}
