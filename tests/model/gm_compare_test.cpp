// Model comparison: element-wise comparisons of vectors, matrices and far-field tensors, and the
// field-by-field comparison of two models. Two different values are never called equal: a NaN
// against a number and two values of opposite sign are differences.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "model_builder.h"

namespace {

using gorvane_test::codes;
using gorvane_test::vec;
using Codes = std::vector<std::size_t>;
using Words = std::vector<std::wstring>;

// NaN against NaN is expected to compare equal with no message, while NaN against a number is a
// code 149 finding whose relative difference prints as "inf".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number as a default text stream writes it.
std::wstring streamed(double v) {
    // Expected keywords are built with a default stream so they match its six significant digits:
    // 2e-5 / 2.00002 prints as "9.9999e-06".
    std::wostringstream os;
    os << v;
    return os.str();
}

Words keywords(const GSTAT& st, std::size_t i = 0) {
    // An index past the last message gives an empty list, so a missing message fails the
    // comparison instead of reading out of range.
    return i < st.get_messages().size() ? st.get_messages()[i].keywords : Words{};
}

// One gridded parameter "width" of two values: two cell types.
gorvane_test::ModelRecipe gridded_recipe() {
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    // The gridded parameter is switched on before the far-field tensors are filled, so every model
    // built from this recipe loads with two cell types.
    s.incl_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {vec({0.1, 0.2})};
    gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
    return s;
}

// Three outcomes occur: no message at all, code 0 (success with a debug line), or code 149
// (failure with seven keywords).
struct Outcome {
    Codes codes;          // empty: exactly equal
    std::wstring detail;  // 149: the element and the relative difference; info: its text
};

// Each case compares {1, a, 3} with {1, b, 3} at tolerance 1e-6, relative to the larger magnitude.
// For example 2 against -2 gives |4| / 2 = 2, and 1e-10 against 2e-9 gives 1.9e-9 / 2e-9 = 0.95.
TEST(CompareMatrix, RelativeDifferenceOfOnePair) {
    // The second vector differs from {1, 2, 3} at index 1 only.
    struct Case {
        const char* what;
        double a, b;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"identical", 2.0, 2.0, {{}, L""}},
        {"1e-7 relative", 2.0, 2.0 * (1 + 1e-7), {{0}, L"[DebugInfo] Matrices approximately equal"}},
        {"1e-5 relative", 2.0, 2.0 * (1 + 1e-5), {{149}, streamed(2e-5 / (2.0 * (1 + 1e-5)))}},
        {"opposite signs", 2.0, -2.0, {{149}, L"2"}},
        {"NaN against a number", 2.0, kNaN, {{149}, L"inf"}},
        {"a number against NaN", kNaN, 2.0, {{149}, L"inf"}},
        {"NaN against NaN", kNaN, kNaN, {{}, L""}},
        {"infinity against a number", HUGE_VAL, 2.0, {{149}, L"inf"}},
        {"both below 1e-9", 1e-10, 0.0, {{0}, L"[DebugInfo] Matrices approximately equal"}},
        {"one below 1e-9, one above", 1e-10, 2e-9, {{149}, streamed(1.9e-9 / 2e-9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::VectorXd v1 = vec({1, c.a, 3}), v2 = vec({1, c.b, 3});
        const GSTAT st = GM::compare_matrix("wave", v1, v2, 1e-6);
        EXPECT_EQ(codes(st), c.expected.codes) << st.get_message();
        // A status fails only on code 149: a code 0 message still counts as success.
        EXPECT_EQ(st.is_success(), c.expected.codes != Codes{149});
        if (c.expected.codes == Codes{149}) {
            const Words k = keywords(st);
            // The keywords are, in order: the name, the row, the column, both values, the relative
            // difference and the tolerance, all as text.
            ASSERT_EQ(k.size(), 7u);
            EXPECT_EQ(k[0], L"wave");
            EXPECT_EQ(k[1], L"1");
            EXPECT_EQ(k[2], L"0");
            EXPECT_EQ(k[3], streamed(c.a));
            EXPECT_EQ(k[4], streamed(c.b));
            EXPECT_EQ(k[5], c.expected.detail);
            EXPECT_EQ(k[6], L"1e-06");
        } else if (!c.expected.codes.empty()) {
            // For a code 0 result the whole message is the debug line.
            EXPECT_EQ(st.get_message_ws(), c.expected.detail);
        }
    }
}

// Only the first differing element is reported, so one code 149 message results although two
// elements differ.
TEST(CompareMatrix, EveryInstanceNamesTheFirstDifferenceInRowOrder) {
    // Differences at (0, 1) and (1, 0): rows are visited first, so (0, 1) is reported.
    Eigen::MatrixXd d1(2, 2), d2(2, 2);
    d1 << 1, 2, 3, 4;
    d2 << 1, 5, 6, 4;
    GSTAT st = GM::compare_matrix("reci_lat_vec_1", d1, d2, 1e-6);
    EXPECT_EQ(codes(st), Codes{149});
    EXPECT_EQ(st.get_message(),
              "Matrix element relative diff exceeds tol for reci_lat_vec_1 at (0,1): 2 vs 5 "
              "rel_diff=0.6 tol=1e-06");

    // Integer order lists: 2 against 3 differs by 1/3 of the larger value.
    Eigen::MatrixXi o1(2, 2), o2(2, 2);
    // The integer form uses the same relative rule: |2 - 3| / 3 = 0.333333.
    o1 << 0, 0, 1, 2;
    o2 << 0, 0, 1, 3;
    st = GM::compare_matrix("f_ordT", o1, o2, 1e-6);
    EXPECT_EQ(st.get_message(),
              "Matrix element relative diff exceeds tol for f_ordT at (1,1): 2 vs 3 "
              "rel_diff=0.333333 tol=1e-06");
    EXPECT_FALSE(st.is_success());

    // Complex values: the modulus of the difference over the larger modulus.
    Eigen::VectorXcd c1(2), c2(2);
    // Moduli are used for complex values: |(0,3) - (0,-3)| = 6 over modulus 3 gives 2.
    c1 << std::complex<double>(1, 0), std::complex<double>(0, 3);
    c2 << std::complex<double>(1, 0), std::complex<double>(0, -3);
    st = GM::compare_matrix("n_lower", c1, c2, 1e-6);
    EXPECT_EQ(st.get_message(),
              "Matrix element relative diff exceeds tol for n_lower at (1,0): (0,3) vs (0,-3) "
              "rel_diff=2 tol=1e-06");
    // Here the difference has modulus 1e-7, and 1e-7 / 3 is below 1e-6, so the result is success
    // with a debug message.
    c2(1) = std::complex<double>(1e-7, 3);
    st = GM::compare_matrix("n_lower", c1, c2, 1e-6);
    EXPECT_TRUE(st.is_success());
    EXPECT_EQ(codes(st), Codes{0});
}

TEST(CompareMatrix, ShapesThatDifferVisitNoElement) {
    // The NaN fill shows that a shape mismatch is reported before any element is read.
    Eigen::MatrixXd a = Eigen::MatrixXd::Constant(3, 2, kNaN), b = Eigen::MatrixXd::Zero(2, 3);
    GSTAT st = GM::compare_matrix("reci_lat_vec_2", a, b, 1e-6);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_message(), "Matrix dimensions do not match for reci_lat_vec_2: 3x2 != 2x3");

    st = GM::compare_matrix("wave", vec({1, 2, 3}), vec({1, 2}), 1e-6);
    EXPECT_EQ(st.get_message(), "Matrix dimensions do not match for wave: 3x1 != 2x1");

    // With zero rows and equal shapes no element is visited, and the result has no message at all,
    // not even the code 0 line.
    st = GM::compare_matrix("f_ordR", Eigen::MatrixXi(0, 2), Eigen::MatrixXi(0, 2), 1e-6);
    EXPECT_TRUE(st.is_success());
    EXPECT_TRUE(st.get_messages().empty());
}

TEST(CompareTensor, DimensionsElementsAndTolerance) {
    using T = GSWM::FarTensor;
    const T base = gorvane_test::make_far(1, 2, 2, 3, 2, gorvane_test::tag_jones);
    const std::complex<double> at = base(0, 1, 0, 2, 1, 1, 0);
    struct Case {
        const char* what;
        std::complex<double> changed;
        Codes expected;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"unchanged", at, {}, ""},
        {"below the absolute tolerance", at + std::complex<double>(0, 5e-7), {0},
         "[DebugInfo] compare done for f_Tfar: Tensors are approximately the same within "
         "tolerance = 0.000001."},
        {"above it", at + std::complex<double>(0.5, 0), {150},
         "compare failed for f_Tfar: Tensor element (0,1,0,2,1,1,0) = (102.1,0.03) != "
         "(102.6,0.03) with difference = (-0.5,0) is larger than tolerance = 1e-06"},
        {"NaN against a number", std::complex<double>(kNaN, 0.03), {150},
         "compare failed for f_Tfar: Tensor element (0,1,0,2,1,1,0) = (102.1,0.03) != "
         "(nan,0.03) with difference = (nan,0) is larger than tolerance = 1e-06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T other = base;
        other(0, 1, 0, 2, 1, 1, 0) = c.changed;
        const GSTAT st = GM::compare_7dtensor("f_Tfar", base, other, 1e-6);
        EXPECT_EQ(codes(st), c.expected);
        // Only code 150 means failure.
        EXPECT_EQ(st.is_success(), c.expected != Codes{150});
        if (!c.text.empty()) {
            EXPECT_EQ(st.get_message(), c.text);
        }
    }

    // Only the fifth extent differs, 2 against 1, and the message prints all seven extents of both
    // tensors.
    const T fewer = gorvane_test::make_far(1, 2, 2, 3, 1, gorvane_test::tag_jones);
    GSTAT st = GM::compare_7dtensor("b_Rfar", base, fewer, 1e-6);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_message(),
              "compare failed for b_Rfar: Tensor dimensions do not match: 1x2x2x3x2x2x2 != "
              "1x2x2x3x1x2x2");
    // A zero first extent leaves no elements, so the compare succeeds without any message.
    st = GM::compare_7dtensor("b_Rfar", T(0, 2, 2, 3, 1, 2, 2), T(0, 2, 2, 3, 1, 2, 2), 1e-6);
    EXPECT_TRUE(st.is_success());
    EXPECT_TRUE(st.get_messages().empty());
}

TEST(CompareModels, AModelEqualsItselfExactly) {
    const GSWM m = gorvane_test::make_model(gridded_recipe());
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // Comparing a model with itself or with a fresh build from the same recipe yields no message,
    // not even a code 0 line.
    const GSTAT st = GM::compare_gswm(m, m);
    EXPECT_TRUE(st.is_success());
    EXPECT_TRUE(st.get_messages().empty()) << st.get_message();
    const GSWM copy = gorvane_test::make_model(gridded_recipe());
    EXPECT_TRUE(GM::compare_gswm(m, copy).get_messages().empty());
}

TEST(CompareModels, OneChangeGivesOneFinding) {
    const GSWM base = gorvane_test::make_model(gridded_recipe());
    // Each case changes one field of the recipe. The changed model must still load, and then
    // exactly one finding is expected: 147 for a flag or value, 149 for a matrix element, 150 for
    // a tensor element, or 0 when within tolerance.
    struct Case {
        const char* what;
        std::function<void(gorvane_test::ModelRecipe&)> change;
        Codes expected;
        Words first_keywords;  // of the first message
    };
    const std::vector<Case> cases = {
        {"wavelength changed by 1e-7 relative", [](auto& s) { s.wave(1) *= 1 + 1e-7; }, {0},
         {L"Matrices approximately equal"}},
        {"wavelength changed by 1e-5 relative", [](auto& s) { s.wave(1) *= 1 + 1e-5; }, {149},
         {L"wave", L"1", L"0", L"0.6", L"0.600006", streamed(0.6e-5 / (0.6 * (1 + 1e-5))),
          L"1e-06"}},
        {"track id", [](auto& s) { s.track_id = "other"; }, {147},
         {L"track_id", L"20240101-000000-TESTMODL", L"other"}},
        {"lossless flag", [](auto& s) { s.lossless = true; }, {147},
         {L"is_lossless", L"false", L"true"}},
        {"a forward transmitted element beyond the tolerance",
         [](auto& s) { s.f_Tfar(1, 0, 1, 2, 0, 0, 1) += 1e-3; }, {150}, {}},
        {"a backward reflected element within it",
         [](auto& s) { s.b_Rfar(0, 1, 1, 0, 0, 1, 1) += 1e-8; }, {0},
         {L"compare done for b_Rfar: Tensors are approximately the same within tolerance = "
          L"0.000001."}},
        {"another order list", [](auto& s) {
             // The far-field tensors are filled again after the order list is replaced. The
             // finding is at row 0, column 1, where 0 against 1 gives a relative difference of 1.
             s.b_ordT = gorvane_test::orders({{0, 1}});
             gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
         },
         {149}, {L"b_ordT", L"0", L"1", L"0", L"1", L"1", L"1e-06"}},
        {"another parameter name", [](auto& s) { s.grid_names = {"height"}; }, {147},
         {L"grid_name[0]", L"width", L"height"}},
        {"another parameter value", [](auto& s) { s.grid_values[0](1) = 0.3; }, {149},
         {L"grid_values 0", L"1", L"0", L"0.2", L"0.3", streamed(0.1 / 0.3), L"1e-06"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gorvane_test::ModelRecipe s = gridded_recipe();
        c.change(s);
        const GSWM other = gorvane_test::make_model(s);
        ASSERT_TRUE(other.get_stat().is_success()) << other.get_stat().get_message();
        const GSTAT st = GM::compare_gswm(base, other);
        EXPECT_EQ(codes(st), c.expected) << st.get_message();
        // The compare succeeds only when its single finding is the code 0 debug message.
        EXPECT_EQ(st.is_success(), c.expected == Codes{0});
        if (!c.first_keywords.empty()) {
            EXPECT_EQ(keywords(st), c.first_keywords);
        }
    }
}

TEST(CompareModels, AngularTypesAreNamedByTheirTexts) {
    const GSWM a = gorvane_test::make_model(gridded_recipe());
    GSWM b = gorvane_test::make_model(gridded_recipe());
    // The angular type is reported by its text, not by its numeric value.
    GSWMTestAccess::set_ang_type(b, GSWM::K_VECTOR);
    const GSTAT st = GM::compare_gswm(a, b);
    EXPECT_EQ(st.get_message(), "GSWM flag/value 'ang_type' mismatch: spherical != k_vector");
}

TEST(CompareModels, DifferencesAreListedInTheComparisonOrder) {
    // Four fields differ in the second model: version, interp_ang, wave(0) and the parameter-name
    // count. Four findings are expected, listed in comparison order.
    gorvane_test::ModelRecipe s = gridded_recipe();
    s.version = "2.9";
    s.interp_ang = false;
    s.wave(0) = 0.45;
    s.grid_names = {"width", "height"};
    s.grid_values = {vec({0.1, 0.2}), vec({1.0})};
    const GSWM a = gorvane_test::make_model(gridded_recipe());
    const GSWM b = gorvane_test::make_model(s);
    ASSERT_TRUE(b.get_stat().is_success()) << b.get_stat().get_message();
    const GSTAT st = GM::compare_gswm(a, b);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(codes(st), (Codes{147, 147, 149, 147}));
    EXPECT_EQ(keywords(st, 0)[0], L"version");
    EXPECT_EQ(keywords(st, 1)[0], L"interp_ang");
    EXPECT_EQ(keywords(st, 2)[0], L"wave");
    // Once the name counts differ (1 against 2), no per-name or per-value finding follows.
    EXPECT_EQ(keywords(st, 3), (Words{L"grid_name_size", L"1", L"2"}));
}

TEST(CompareModels, ParameterValueListsOfAnotherCount) {
    // The first model has no value list for its parameter: nothing to compare element-wise, but
    // the difference in count is a finding.
    // Neither model is post-processed: the second would not pass its check.
    gorvane_test::ModelRecipe s = gridded_recipe();
    // Post-processing is skipped for both models. Only the second model's value list is cleared,
    // so the finding reads 1 against 0.
    const GSWM a = gorvane_test::make_model(s, /*postprocess=*/false);
    s.grid_values.clear();
    const GSWM b = gorvane_test::make_model(s, /*postprocess=*/false);
    const GSTAT st = GM::compare_gswm(a, b);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(codes(st), Codes{147});
    EXPECT_EQ(keywords(st), (Words{L"grid_values_size", L"1", L"0"}));
}

TEST(CompareModels, AModelThatFailedItsLoadIsNotCompared) {
    GSWM good = gorvane_test::make_model(gridded_recipe());
    GSWM bad = gorvane_test::make_model(gridded_recipe());
    // The failed status replaces the load result. The compare then returns that status's code 57
    // message, followed by code 146, whose keyword names which input is invalid.
    GSWMTestAccess::stat(bad) = GSTAT(false, 57, Words{});
    GSTAT st = GM::compare_gswm(bad, good);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(codes(st), (Codes{57, 146}));
    EXPECT_EQ(st.get_message(), "Order lists are empty.\nGSWM input object 1 is not valid.");
    st = GM::compare_gswm(good, bad);
    EXPECT_EQ(codes(st), (Codes{57, 146}));
    EXPECT_EQ(keywords(st, 1), Words{L"2"});
    // When both inputs are invalid, only input 1 is named.
    st = GM::compare_gswm(bad, bad);
    EXPECT_EQ(keywords(st, 1), Words{L"1"});
}

}  // namespace
