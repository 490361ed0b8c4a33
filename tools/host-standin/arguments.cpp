#include "arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace gorvane_host {

// Printed as it stands; the option ranges described here are checked separately in parseArguments.
const char* const kUsage =
    "usage: gorvane-host [--help]\n"
    "       gorvane-host [options] model [map]\n"
    "\n"
    "Without files: the sample trace (a small grating written to a temporary folder).\n"
    "With a model (.gswm or JSON) and an optional cell map: traces rays of one kind through\n"
    "them on all cores and prints the outgoing directions with their shares and mean energy.\n"
    "\n"
    "options:\n"
    "  --rays N            rays to trace (default 1000000)\n"
    "  --threads N         threads (default: one per core)\n"
    "  --wavelength NM     wavelength in nanometres (default 550)\n"
    "  --theta DEG         incidence angle from the surface normal, 0..90 (default 0)\n"
    "  --phi DEG           azimuth of the plane of incidence (default 0)\n"
    "  --side lower|upper  side the ray arrives from (default lower)\n"
    "  --pol s|p|circular  polarisation of the incoming light, unit power (default circular)\n"
    "  --n-in N            index of the medium the ray comes from (default 1)\n"
    "  --n-out N           index of the medium on the other side (default 1)\n"
    "  --x MM, --y MM      hit point in the cell map's frame, millimetres (default 0)\n"
    "  --help              this text\n";

namespace {

// Accepts only text that strtod consumes whole and that is finite: "1e3" gives 1000, while "12mm",
// "", "nan" and "inf" are refused.
bool number(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(out);
}

// Whole numbers in base 10 only: "1e6" stops at 'e' and is refused, and a value past long long
// sets errno to ERANGE and is refused too.
bool count(const char* text, long long& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

}  // namespace

// Command-line names arrive as bytes; the host passes wide names.
std::wstring widen(const char* text) {
    std::wstring out;
    std::mbstate_t state{};
    const char* src = text;
    // With a null destination, mbsrtowcs only counts the wide characters the current locale would
    // give, or returns -1 on an invalid sequence.
    const std::size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (n == static_cast<std::size_t>(-1)) {  // not valid in the locale: byte by byte
        // Each byte becomes the code point of equal value, so 0xE9 becomes U+00E9 and the name
        // still reaches the host.
        for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
        return out;
    }
    out.resize(n);
    src = text;
    // The second pass starts from the same initial shift state as the counting pass.
    state = std::mbstate_t{};
    std::mbsrtowcs(out.data(), &src, n, &state);
    return out;
}


bool parseArguments(int argc, const char* const* argv, HostArguments& args, std::string& error) {
    // Starts from the defaults each time, so nothing is left over from an earlier parse.
    args = HostArguments{};
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help wins over everything after it, but an error in an earlier word has already
        // returned.
        if (a == "--help" || a == "-h") {
            args.help = true;
            return true;
        }
        // Only a "--" prefix makes an option, so "-" or "-5" is taken as a file name; the first is
        // the model, the second the map and a third is an error.
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            if (files == 0) args.model = a;
            else if (files == 1) args.map = a;
            else {
                error = "too many file names (a model and at most one map): " + a;
                return false;
            }
            ++files;
            continue;
        }
        static const char* const known[] = {"--rays", "--threads", "--wavelength", "--theta",
                                            "--phi",  "--side",    "--pol",        "--n-in",
                                            "--n-out", "--x",      "--y"};
        bool isKnown = false;
        for (const char* k : known) isKnown = isKnown || a == k;
        if (!isKnown) {
            error = "unknown option " + a;
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + a + " needs a value";
            return false;
        }
        // The next word is always taken as the value, even if it looks like an option: "--rays
        // --x" fails as a bad value for --rays.
        const char* v = argv[++i];
        const std::string bad = "bad value for " + a + ": " + v;
        double d = 0.0;
        long long n = 0;
        if (a == "--rays") {
            // The comma expression stores the message and then returns false.
            if (!count(v, n) || n < 1) return error = bad + " (a whole number of at least 1)", false;
            args.rays = n;
        } else if (a == "--threads") {
            if (!count(v, n) || n < 1 || n > 4096)
                return error = bad + " (a whole number from 1 to 4096)", false;
            args.threads = static_cast<unsigned>(n);
        } else if (a == "--wavelength") {
            if (!number(v, d) || d <= 0.0) return error = bad + " (nanometres, above 0)", false;
            args.wavelength = d;
        } else if (a == "--theta") {
            // The accepted range is 0 up to but not including 90, so "--theta 90" is refused.
            if (!number(v, d) || d < 0.0 || d >= 90.0)
                return error = bad + " (degrees, from 0 to below 90)", false;
            args.theta = d;
        } else if (a == "--phi") {
            if (!number(v, d)) return error = bad + " (degrees)", false;
            args.phi = d;
        } else if (a == "--side") {
            if (std::strcmp(v, "lower") == 0) args.fromLower = true;
            else if (std::strcmp(v, "upper") == 0) args.fromLower = false;
            else return error = bad + " (lower or upper)", false;
        } else if (a == "--pol") {
            if (std::strcmp(v, "s") == 0) args.polarization = 's';
            else if (std::strcmp(v, "p") == 0) args.polarization = 'p';
            else if (std::strcmp(v, "circular") == 0) args.polarization = 'c';
            else return error = bad + " (s, p or circular)", false;
        } else if (a == "--n-in" || a == "--n-out") {
            if (!number(v, d) || d <= 0.0) return error = bad + " (an index above 0)", false;
            (a == "--n-in" ? args.nIn : args.nOut) = d;
        } else if (a == "--x" || a == "--y") {
            if (!number(v, d)) return error = bad + " (millimetres)", false;
            (a == "--x" ? args.x : args.y) = d;
        }
    }
    // Options with no file, such as "--rays 5", are refused, while an empty command line (argc of
    // 1) is accepted for the sample trace.
    if (files == 0 && argc > 1) {
        error = "ray options need a model file";
        return false;
    }
    return true;
}

}  // namespace gorvane_host
