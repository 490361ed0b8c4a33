#pragma once
// Command line of the host stand-in. Without file names it runs the sample trace; with a model
// (and a map) it traces rays of one chosen kind through the user's own files.

#include <string>

namespace gorvane_host {

struct HostArguments {
    bool help = false;
    std::string model;  // empty: the sample trace
    std::string map;    // optional second file
    long long rays = 1000000;
    unsigned threads = 0;       // 0: one per core
    double wavelength = 550.0;  // nanometres
    double theta = 0.0;         // incidence angle from the normal, degrees
    double phi = 0.0;           // azimuth of the incidence plane, degrees
    bool fromLower = true;      // the ray arrives from the lower side, travelling towards +z
    char polarization = 'c';    // 's', 'p' or 'c' (circular)
    double nIn = 1.0;           // index of the medium the ray comes from
    double nOut = 1.0;          // index on the other side
    double x = 0.0, y = 0.0;    // hit point, millimetres
};

extern const char* const kUsage;

// Command-line names arrive as bytes in the locale's encoding; the host passes wide names.
std::wstring widen(const char* text);

// Fills `args` from argv; on a bad argument returns false and says why in `error`.
bool parseArguments(int argc, const char* const* argv, HostArguments& args, std::string& error);

}  // namespace gorvane_host
