// The host stand-in's command line: help, the values a user chooses, and clear refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"

using gorvane_host::HostArguments;
using gorvane_host::parseArguments;

namespace {

// The word list is taken by value, so putting the program name in front of it leaves the caller's
// list untouched. parseArguments then sees argc and argv the way main would, with argv[0] as the
// program name and the test's words as the arguments after it.
bool parse(std::vector<const char*> words, HostArguments& args, std::string& error) {
    words.insert(words.begin(), "gorvane-host");
    return parseArguments(static_cast<int>(words.size()), words.data(), args, error);
}

}  // namespace

// The same HostArguments is reused for every parse here, so each check reads what the latest call
// left in it.
TEST(HostArguments, NoArgumentsIsTheSampleTraceAndHelpIsNotAFileName) {
    HostArguments a;
    std::string error;
    ASSERT_TRUE(parse({}, a, error));
    EXPECT_FALSE(a.help);
    EXPECT_TRUE(a.model.empty());
    for (const char* h : {"--help", "-h"}) {
        ASSERT_TRUE(parse({h}, a, error)) << h;
        EXPECT_TRUE(a.help) << h;
        EXPECT_TRUE(a.model.empty()) << h;
    }
    // --help still wins when a model name comes before it, and the parse succeeds instead of
    // reporting the name.
    ASSERT_TRUE(parse({"m.gswm", "--help"}, a, error));
    EXPECT_TRUE(a.help);
    // The usage text has to mention the options a user can set; --wavelength stands in for them.
    EXPECT_NE(std::string(gorvane_host::kUsage).find("--wavelength"), std::string::npos);
}

TEST(HostArguments, EveryChosenValueArrives) {
    HostArguments a;
    std::string error;
    ASSERT_TRUE(parse({"--rays", "500", "--threads", "3", "--wavelength", "633", "--theta", "30",
                       "--phi", "-45", "--side", "upper", "--pol", "p", "--n-in", "1.5",
                       "--n-out", "1.33", "--x", "-0.25", "--y", "2", "model.gswm", "cells.gmap"},
                      a, error))
        << error;
    EXPECT_EQ(a.model, "model.gswm");
    EXPECT_EQ(a.map, "cells.gmap");
    EXPECT_EQ(a.rays, 500);
    EXPECT_EQ(a.threads, 3u);
    EXPECT_EQ(a.wavelength, 633.0);
    EXPECT_EQ(a.theta, 30.0);
    EXPECT_EQ(a.phi, -45.0);
    // "--side upper" is stored as fromLower being false, not as a separate side field.
    EXPECT_FALSE(a.fromLower);
    EXPECT_EQ(a.polarization, 'p');
    EXPECT_EQ(a.nIn, 1.5);
    EXPECT_EQ(a.nOut, 1.33);
    EXPECT_EQ(a.x, -0.25);
    EXPECT_EQ(a.y, 2.0);
}

TEST(HostArguments, BadArgumentsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<const char*> words;
        const char* says;  // part of the message
    };
    // A value is refused in several ways: it is missing, out of range (0 rays, 90 degrees, a
    // negative wavelength, index 0), not a whole number ("12x"), NaN, or empty. An unknown option
    // is refused whether or not a value follows it, a third file name is refused, and options with
    // no model name are refused too.
    const Case cases[] = {
        {{"m.gswm", "--rays"}, "needs a value"},
        {{"m.gswm", "--rays", "0"}, "--rays"},
        {{"m.gswm", "--rays", "12x"}, "--rays"},
        {{"m.gswm", "--threads", "-1"}, "--threads"},
        {{"m.gswm", "--wavelength", "-550"}, "--wavelength"},
        {{"m.gswm", "--wavelength", "nan"}, "--wavelength"},
        {{"m.gswm", "--theta", "90"}, "--theta"},
        {{"m.gswm", "--side", "left"}, "lower or upper"},
        {{"m.gswm", "--pol", "q"}, "s, p or circular"},
        {{"m.gswm", "--n-in", "0"}, "--n-in"},
        {{"m.gswm", "--x", ""}, "--x"},
        {{"m.gswm", "--colour", "red"}, "unknown option --colour"},
        {{"m.gswm", "--colour"}, "unknown option --colour"},
        {{"a", "b", "c"}, "too many file names"},
        {{"--rays", "10"}, "need a model file"},
    };
    // Each case gets a fresh HostArguments, so no value from an earlier successful parse can carry
    // over into it.
    for (const Case& c : cases) {
        HostArguments a;
        std::string error;
        EXPECT_FALSE(parse(c.words, a, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
