// gorvane-host: loads the plug-in as the optical-simulation host would and reports what it
// offers. Without file names it runs the sample trace (a small grating, a million rays on every
// core); with file names it loads a surface from them and reports the outcome.
//   gorvane-host [model [map]]
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <cwchar>

#include "host_plugin.h"
#include "trace_job.h"

namespace {

// Command-line names arrive as bytes; the host passes wide names.
std::wstring widen(const char* text) {
    std::wstring out;
    std::mbstate_t state{};
    const char* src = text;
    const std::size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (n == static_cast<std::size_t>(-1)) {  // not valid in the locale: byte by byte
        for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
        return out;
    }
    out.resize(n);
    src = text;
    state = std::mbstate_t{};
    std::mbsrtowcs(out.data(), &src, n, &state);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        gorvane_host::HostPlugin plugin;
        using gorvane_host::toUtf8;
        std::printf("library:     %s\n", plugin.path().c_str());
        std::printf("type:        %s\n", toUtf8(plugin.type()).c_str());
        std::printf("GUID:        %s\n", toUtf8(plugin.guid()).c_str());
        std::printf("description: %s\n", toUtf8(plugin.description()).c_str());
        if (argc < 2) {
            std::printf("\n");
            return gorvane_host::runTraceJob(plugin, gorvane_host::TraceJobOptions{}, stdout);
        }

        const gorvane_host::LoadResult r =
            argc < 3 ? plugin.load(widen(argv[1])) : plugin.load(widen(argv[1]), widen(argv[2]));
        if (r.code != 0) {
            std::printf("load failed (code %d):\n%s\n", r.code, toUtf8(r.text).c_str());
            return 1;
        }
        std::printf("loaded %s\n", argv[1]);
        plugin.Release(r.instance);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gorvane-host: %s\n", e.what());
        return 2;
    }
}
