#pragma once
// Pieces shared by the fuzz targets: a scratch folder of the process, writing one input under a
// fixed name so that the plug-in sees a changed file every time, and a few rays through a
// loaded surface.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sub-wavelength-halcyne.h"

namespace fuzz {

// A folder of this process, removed at exit.
inline const std::string& scratch() {
    static const std::string dir = [] {
        char templ[] = "/tmp/gorvane-fuzz-XXXXXX";
        const char* d = ::mkdtemp(templ);
        if (!d) std::abort();
        std::string s(d);
        static std::string to_remove = s;
        std::atexit([] { std::system(("rm -rf '" + to_remove + "'").c_str()); });
        return s;
    }();
    return dir;
}

// Writes the input to `name` in the scratch folder and gives the file a modification time of its
// own: the plug-in skips a reload of failed files whose size and time did not change.
inline std::string put(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static long stamp = 1000000000;
    const std::string path = scratch() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Loads the surface as the optical-simulation host does (a .gswm pairs with its .gmap) or as
// the lens-design host does (a JSON model); a surface that loads traces a handful of rays from
// both sides, at several angles, wavelengths and points of the map.
inline void loadAndTrace(const std::string& model, bool lentara) {
    GratingSurface* surface = nullptr;
    try {
        surface = new GratingSurface(wide(model).c_str(), nullptr, false, false, lentara, 0);
    } catch (int) {
        return;
    }
    const double dirs[][3] = {{0.0, 0.0, 1.0}, {0.3, 0.1, 0.948683}, {-0.5, 0.4, -0.768115},
                              {0.0, 0.0, -1.0}, {0.9, 0.0, 0.435890}};
    const double lambdas[] = {450.0, 550.0, 620.0};
    const double points[][2] = {{0.0, 0.0}, {0.4, -0.3}, {-1.2, 0.7}, {5.0, 5.0}};
    int k = 0;
    for (const auto& d : dirs)
        for (double lambda : lambdas) {
            double dir[3] = {d[0], d[1], d[2]};
            BsdfPluginInteraction_V2 ray{};
            ray.direction = dir;
            ray.lambda = lambda;
            ray.esr = 1.0;
            ray.epi = 0.5;
            ray.n1 = 1.0;
            ray.n2 = 1.5;
            ray.x = points[k % 4][0];
            ray.y = points[k % 4][1];
            ++k;
            TraceSettings settings;
            settings.check_index = 0;
            try {
                surface->Interaction_V2(&ray, settings);
            } catch (int) {
            }
        }
    delete surface;
}

}  // namespace fuzz
