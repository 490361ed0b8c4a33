// The pieces of the per-ray path that need no model: the walk that draws an order by its power,
// and the classification of a failed far-field look-up (which failures stop a ray).
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sub-wavelength-halcyne_ray.h"

namespace {

constexpr GSWM::RT R = GSWM::REFLECTION;
constexpr GSWM::RT T = GSWM::TRANSMISSION;

struct DrawCase {
    const char* name;
    std::vector<double> powR, powT;
    double threshold;
    GSWM::RT rt;
    int index;  // -1: nothing drawn
};

TEST(DrawOrder, WalksReflectedThenTransmittedOrdersByPower) {
    // One step above 6, the total power of all orders, so the running sum can never reach it.
    const double justAbove = std::nextafter(6.0, 7.0);
    // The walk adds reflected powers first, then transmitted, and picks the first order with power
    // whose running total reaches the threshold; for powR {2, 1}, powT {0.5, 2.5} and threshold
    // 3.2 the totals are 2, 3, 3.5, giving transmitted index 0. An unreached threshold picks the
    // last order with power, and -1 means none has any.
    const std::vector<DrawCase> cases = {
        {"threshold 0 takes the first order with power", {0.0, 2.0, 1.0}, {3.0}, 0.0, R, 1},
        {"inside the first reflected order", {2.0, 1.0}, {3.0}, 1.5, R, 0},
        {"exactly at an order's upper edge takes that order", {2.0, 1.0}, {3.0}, 2.0, R, 0},
        {"just past it takes the next", {2.0, 1.0}, {3.0}, std::nextafter(2.0, 3.0), R, 1},
        {"the walk continues into the transmitted orders", {2.0, 1.0}, {0.5, 2.5}, 3.2, T, 0},
        {"last transmitted order", {2.0, 1.0}, {0.5, 2.5}, 5.9, T, 1},
        {"zero-power orders are stepped over", {1.0, 0.0}, {0.0, 0.0, 1.0}, 1.5, T, 2},
        {"no reflected orders", {}, {1.0, 1.0}, 1.5, T, 1},
        {"no transmitted orders", {1.0, 1.0}, {}, 0.5, R, 0},
        {"rounding short of the threshold: last order with power", {2.0, 1.0}, {3.0, 0.0},
         justAbove, T, 0},
        {"... which may be a reflected one", {2.0, 1.0}, {0.0}, 3.5, R, 1},
        {"no order has power", {0.0, 0.0}, {0.0}, 0.0, R, -1},
        {"no orders at all", {}, {}, 0.0, R, -1},
        {"a NaN threshold is never reached: last order with power", {1.0}, {1.0, 0.0},
         std::numeric_limits<double>::quiet_NaN(), T, 0},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderPick pick =
            drawOrder(c.powR.data(), c.powR.size(), c.powT.data(), c.powT.size(), c.threshold);
        EXPECT_EQ(pick.index, c.index);
        // The kind is only checked when an order was drawn.
        if (c.index >= 0) {
            EXPECT_EQ(pick.rt, c.rt);
        }
    }
}

// Whether the status's text begins with "Error", as a reader of the text would decide it.
bool textBeginsWithError(const GSTAT& st) { return st.get_message().compare(0, 5, "Error") == 0; }

struct StatusCase {
    const char* name;
    GSTAT status;
    bool stops;
};

// A failed status carrying a message row code and its keywords.
GSTAT row(std::size_t code, std::vector<std::wstring> keywords = {}) {
    return GSTAT(false, code, keywords);
}
// Row 150 with a single keyword; the cases below rely on its text starting with that keyword.
GSTAT text(const std::wstring& t) { return row(150, {t}); }

TEST(LookUpFailure, OnlyATextBeginningWithErrorStopsTheRay) {
    // Only the first message's text counts: + joins statuses, an empty message is left out so the
    // next becomes first, a short first message ends in a line break so Err and or never join, and
    // the match is case-sensitive on the whole word; the debug row and the out-of-range row do not
    // stop the ray.
    const std::vector<StatusCase> cases = {
        {"success without messages", GSTAT(), false},
        {"cell the model lacks", row(101, {L"7"}), false},
        {"order the model lacks", row(49, {L"5", L"5"}), false},
        {"empty axis", row(138), false},
        {"row that begins with Error", row(102), true},
        {"row that begins with Error and a keyword",
         row(117, {L"x"}), true},
        {"keyword at the start that begins with Error", text(L"Error: bad"), true},
        {"keyword that is exactly the word", text(L"Error"), true},
        {"keyword that is shorter than the word", text(L"Err"), false},
        {"keyword that differs in case", text(L"error: bad"), false},
        {"an empty message is left out of the text", text(L"") + row(102), true},
        {"the second message does not count", row(101) + row(102),
         false},
        {"a short first message is followed by a line break", text(L"Err") + text(L"or"), false},
        {"debug row", GSTAT(std::wstring(L"Error inside")), false},
        {"row out of range", row(100000, {L"Error"}), false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stopsTheRay(c.status), c.stops);
        // The flag must also agree with the textual rule, case by case.
        EXPECT_EQ(stopsTheRay(c.status), textBeginsWithError(c.status));
    }
}

}  // namespace
