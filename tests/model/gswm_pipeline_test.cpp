// Post-load pipeline: the choice of the polarisation basis ("Auto" rule and its texts), the
// S/P <-> X/Y conversion of stored Jones matrices, and the normal-incidence phi repair.

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

using namespace gorvane_test;
using cd = std::complex<double>;

namespace {

// Short aliases for the two sides and the two kinds of data; the tests loop over all four
// combinations, each with its own order list and far-field tensor.
constexpr GSWM::FB F = GSWM::FORWARD;
constexpr GSWM::FB B = GSWM::BACKWARD;
constexpr GSWM::RT R = GSWM::REFLECTION;
constexpr GSWM::RT T = GSWM::TRANSMISSION;

// Collects the texts of code-0 messages that carry exactly one keyword, in the order they were
// recorded. Each wide keyword is narrowed character by character, which keeps the ASCII texts
// below intact, so whole sequences can be compared with EXPECT_EQ.
std::vector<std::string> info_texts(const GSTAT& st) {
    std::vector<std::string> out;
    for (const auto& m : st.get_messages())
        if (m.code == 0 && m.keywords.size() == 1)
            out.emplace_back(m.keywords[0].begin(), m.keywords[0].end());
    return out;
}

// Spherical S/P model with one phi sample per side, orders (0,0) only.
ModelRecipe single_phi_recipe() {
    // Starts from the builder's valid model, so only the basis settings, the single-phi permission
    // and the phi axes differ from it.
    ModelRecipe s = valid_recipe();
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "Auto";
    s.allow_single_phi = true;
    s.f_PhiUyKy = vec({0.0});
    s.b_PhiUyKy = vec({0.0});
    // The phi axes just shrank to one sample, so the far-field tensors are rebuilt to match. Every
    // case below that touches an axis or an order list refills them for the same reason.
    fill_far(s, 1, tag_jones);
    return s;
}

// Texts are compared verbatim, punctuation included, so any wording change in the model's messages
// has to be made here as well.
const std::string kAutoSP = "Setting polarization_interpolation_basis to 'SP due to 'Auto' mode.";
const std::string kAutoXY = "Setting polarization_interpolation_basis to 'XY due to 'Auto' mode.";
const std::string kToXY = "Converting polarization basis from SP to XY for interpolation.";
const std::string kToSP = "Converting polarization basis from XY to SP for interpolation.";
const std::string kForce =
    "Forcing polarization_interpolation_basis to 'XY' due to angle_type being non-spherical.";
const std::string kSinglePhiF =
    "Single phi value at forward data detected. Since allow_single_phi_value flag is true, the "
    "validity check passes.";
const std::string kSinglePhiB =
    "Single phi value at backward data detected. Since allow_single_phi_value flag is true, the "
    "validity check passes.";

// One row of the Auto-rule table: a name for failure output, an edit applied to a fresh single-phi
// recipe, whether the model should end up interpolating in X/Y, and the exact info texts in their
// order.
struct BasisCase {
    const char* name;
    std::function<void(ModelRecipe&)> change;
    bool xy;
    std::vector<std::string> infos;
};

}  // namespace

TEST(GswmBasis, AutoRuleAndItsTexts) {
    // Read together, the rows show the rule. Auto keeps S/P only while each side has one phi
    // sample and every order list holds nothing but (0,0). A second row, a non-(0,0) order or a
    // second phi sample on either side switches to X/Y. A conversion text appears only when the
    // chosen basis differs from the data basis, and non-spherical angle types force X/Y over any
    // request.
    const BasisCase cases[] = {
        {"one phi, (0,0) and empty lists", [](ModelRecipe& s) {
             // Zero rows and two columns: an empty list does not break the (0,0)-only condition.
             s.f_ordR = Eigen::MatrixXi(0, 2);
             fill_far(s, 1, tag_jones);
         }, false, {kSinglePhiF, kSinglePhiB, kAutoSP}},
        {"transmitted list of two rows", [](ModelRecipe& s) {
             s.f_ordT = orders({{0, 0}, {1, 0}});
             fill_far(s, 1, tag_jones);
         }, true, {kSinglePhiF, kSinglePhiB, kAutoXY, kToXY}},
        {"a single order that is not (0,0)", [](ModelRecipe& s) {
             s.b_ordR = orders({{0, 1}});
             fill_far(s, 1, tag_jones);
         }, true, {kSinglePhiF, kSinglePhiB, kAutoXY, kToXY}},
        {"forward phi of two samples", [](ModelRecipe& s) {
             // Only the backward single-phi text remains, so that text is emitted per side.
             s.f_PhiUyKy = vec({0.0, 1.0});
             fill_far(s, 1, tag_jones);
         }, true, {kSinglePhiB, kAutoXY, kToXY}},
        {"backward phi of two samples", [](ModelRecipe& s) {
             s.b_PhiUyKy = vec({0.0, 1.0});
             fill_far(s, 1, tag_jones);
         }, true, {kSinglePhiF, kAutoXY, kToXY}},
        {"explicit SP", [](ModelRecipe& s) { s.pol_interp_basis = "SP"; },
         false, {kSinglePhiF, kSinglePhiB}},
        {"explicit XY", [](ModelRecipe& s) { s.pol_interp_basis = "XY"; },
         true, {kSinglePhiF, kSinglePhiB, kToXY}},
        {"X/Y data, Auto choosing SP", [](ModelRecipe& s) { s.pol_data_basis = "XY"; },
         false, {kSinglePhiF, kSinglePhiB, kAutoSP, kToSP}},
        {"unit vectors force XY whatever is asked", [](ModelRecipe& s) {
             // The data are already in X/Y, so forced X/Y needs no conversion and the force text
             // stands alone.
             s.ang_type = GSWM::UNIT_VECTOR;
             s.pol_data_basis = "XY";
             s.pol_interp_basis = "SP";
         }, true, {kForce}},
        {"k-vectors force XY even with an unknown request", [](ModelRecipe& s) {
             s.ang_type = GSWM::K_VECTOR;
             // An unrecognised request does not fail here, unlike the spherical rows of the next
             // test, which reject unknown texts.
             s.pol_interp_basis = "nonsense";
         }, true, {kForce, kToXY}},
    };
    for (const BasisCase& c : cases) {
        // Each row gets a fresh recipe, so edits never carry over between rows.
        ModelRecipe s = single_phi_recipe();
        c.change(s);
        const GSWM m = make_model(s);
        // ASSERT leaves the test at the first failing row, and the rows after it are not run.
        ASSERT_TRUE(m.get_stat().is_success()) << c.name << ": " << m.get_stat().get_message();
        EXPECT_EQ(m.is_pol_interp_XY(), c.xy) << c.name;
        EXPECT_EQ(info_texts(m.get_stat()), c.infos)
            << c.name << ": " << m.get_stat().get_message();
        // The file's text is kept; only the flag says in which basis the data now are.
        EXPECT_EQ(m.get_pol_data_basis(), s.pol_data_basis) << c.name;
    }
}

// Basis names are matched case-sensitively, and the empty text is rejected. A bad data basis fails
// with code 96 and a bad interpolation basis with 97, each naming the offending text as the only
// keyword. A single message means the run stops before any Auto or conversion text.
TEST(GswmBasis, UnknownBasisTextsFailAndStopThePipeline) {
    struct Case { const char* data; const char* interp; std::size_t code; const char* keyword; };
    const Case cases[] = {{"xy", "Auto", 96, "xy"}, {"", "XY", 96, ""},
                          {"SP", "YX", 97, "YX"}, {"XY", "auto", 97, "auto"}};
    for (const Case& c : cases) {
        ModelRecipe s = valid_recipe();
        s.pol_data_basis = c.data;
        s.pol_interp_basis = c.interp;
        const GSWM m = make_model(s);
        const GSTAT& st = m.get_stat();
        EXPECT_FALSE(st.is_success());
        ASSERT_EQ(st.get_messages().size(), 1u) << st.get_message();
        EXPECT_EQ(st.get_last_code(), c.code);
        // Keywords are wide strings, so the expected one is widened with s2ws before comparing.
        EXPECT_EQ(st.get_messages()[0].keywords,
                  std::vector<std::wstring>{GSTAT::s2ws(c.keyword)});
        // Nothing converted.
        EXPECT_EQ(m.get_f_Tfar()(0, 1, 1, 2, 0, 1, 0), tag_value(0, 1, 1, 2, 0, 1, 0));
    }
}

// Closed-form Fresnel coefficients of a plane interface, S/P with P signed so that S, P and
// the direction form a right-handed triad for every ray (so rp = -rs at normal incidence).
struct Fresnel {
    // Amplitude coefficients for S and P, reflected and transmitted.
    cd rs, rp, ts, tp;
};

// Snell's law gives the refracted angle. cos2 assumes sin2 stays at most 1, which holds for the
// angles used here: the largest is 1.5·sin 0.6 ≈ 0.85. pf rescales the transmitted amplitudes so
// that |r|² + |t|² = 1 per polarisation. For n1 = 1, n2 = 1.5 at normal incidence: rs = -0.2, rp =
// 0.2, pf = √1.5 ≈ 1.225 and ts = tp ≈ 0.980, and 0.04 + 0.96 = 1.
Fresnel fresnel(double n1, double n2, double cos1) {
    // max guards against a slightly negative argument when cos1 is at or near 1.
    const double sin1 = std::sqrt(std::max(0.0, 1 - cos1 * cos1));
    const double sin2 = n1 * sin1 / n2;
    const double cos2 = std::sqrt(1 - sin2 * sin2);
    const double pf = std::sqrt(n2 * cos2 / (n1 * cos1));
    return {(n1 * cos1 - n2 * cos2) / (n1 * cos1 + n2 * cos2),
            (n2 * cos1 - n1 * cos2) / (n2 * cos1 + n1 * cos2),
            pf * 2 * n1 * cos1 / (n1 * cos1 + n2 * cos2),
            pf * 2 * n1 * cos1 / (n2 * cos1 + n1 * cos2)};
}

// Counter-clockwise rotation by a in the X/Y plane.
Eigen::Matrix2cd rot(double a) {
    Eigen::Matrix2cd r;
    r << std::cos(a), -std::sin(a), std::sin(a), std::cos(a);
    return r;
}

// A plane interface in S/P at every grid point. Converted to X/Y, its Jones matrices must
// turn with the azimuth like any physical operator in the plane, and at normal incidence be
// the plain Fresnel scalar in X and Y.
TEST(GswmBasis, FresnelInterfaceConvertedToXYRotatesWithAzimuth) {
    ModelRecipe s = valid_recipe();
    const double n_low = 1.0, n_up = 1.5;
    s.wave = vec({0.55});
    s.n_lower = Eigen::VectorXcd::Constant(1, n_low);
    s.n_upper = Eigen::VectorXcd::Constant(1, n_up);
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "XY";
    // Nine samples from -π to π in steps of π/4, so both ends of the azimuth range are included.
    const int nphi = 9;
    for (GSWM::FB fb : {F, B}) {
        s.axis1(fb) = vec({0.0, 0.3, 0.6});
        s.axis2(fb) = Eigen::VectorXd::LinSpaced(nphi, -M_PI, M_PI);
    }
    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T}) {
            // Forward light comes from the lower medium and backward light from the upper, so n1
            // is the index of the incident side.
            const double n1 = fb == F ? n_low : n_up, n2 = fb == F ? n_up : n_low;
            // The matrix depends only on the theta index a. Every azimuth therefore holds the same
            // diagonal S/P matrix, as a rotationally symmetric interface should.
            s.far(fb, rt) = make_far(1, 1, 3, nphi, 1, [&](int, int, int a, int, int) {
                const Fresnel f = fresnel(n1, n2, std::cos(s.axis1(fb)(a)));
                Eigen::Matrix2cd j = Eigen::Matrix2cd::Zero();
                j(0, 0) = rt == T ? f.ts : f.rs;
                j(1, 1) = rt == T ? f.tp : f.rp;
                return j;
            });
        }
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    ASSERT_TRUE(m.is_pol_interp_XY());

    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T}) {
            const double n1 = fb == F ? n_low : n_up, n2 = fb == F ? n_up : n_low;
            // At normal incidence rp = -rs and tp = ts under this sign convention, so in X/Y every
            // azimuth must give the scalar times the identity. On the forward side that is -0.2
            // reflected and about 0.980 transmitted.
            const Fresnel f0 = fresnel(n1, n2, 1.0);
            const cd scalar = rt == T ? f0.ts : f0.rs;
            for (int k = 0; k < nphi; ++k)
                EXPECT_TRUE(m.get_WTP_JM(0, 0, 0, k, 0, fb, rt)
                                .isApprox(scalar * Eigen::Matrix2cd::Identity(), 1e-12))
                    << "fb " << fb << " rt " << rt << " phi " << k << "\n"
                    << m.get_WTP_JM(0, 0, 0, k, 0, fb, rt);
            // For oblique samples, the matrix at azimuth k must equal the one at the first azimuth
            // turned by their difference, R J Rᵀ. Rᵀ serves as the inverse because R is
            // orthogonal.
            for (int a = 1; a < 3; ++a) {
                const double phi_ref = s.axis2(fb)(0);
                const Eigen::Matrix2cd j_ref = m.get_WTP_JM(0, 0, a, 0, 0, fb, rt);
                for (int k = 1; k < nphi; ++k) {
                    const Eigen::Matrix2cd r = rot(s.axis2(fb)(k) - phi_ref);
                    EXPECT_TRUE(m.get_WTP_JM(0, 0, a, k, 0, fb, rt)
                                    .isApprox(r * j_ref * r.transpose(), 1e-12))
                        << "fb " << fb << " rt " << rt << " theta " << a << " phi " << k;
                }
            }
        }

    // At Brewster's angle light polarised in the plane of incidence is not reflected: the
    // X/Y matrix sends the in-plane field (cos phi, sin phi) to zero.
    ModelRecipe b = s;
    // tan θ = n2/n1 = 1.5 gives θ ≈ 0.983 rad. There the numerator of rp, n2 cos1 - n1 cos2,
    // vanishes.
    const double brewster = std::atan(n_up / n_low);
    b.f_TheUxKx = vec({0.0, brewster});
    b.b_TheUxKx = vec({0.0, brewster});
    // The backward side gets empty order lists and tensors with zero order rows, so only forward
    // reflection needs real data. Forward transmission is set to the identity only to fill it.
    b.b_ordR = Eigen::MatrixXi(0, 2);
    b.b_ordT = Eigen::MatrixXi(0, 2);
    b.f_Rfar = make_far(1, 1, 2, nphi, 1, [&](int, int, int a, int, int) {
        const Fresnel f = fresnel(n_low, n_up, std::cos(b.f_TheUxKx(a)));
        Eigen::Matrix2cd j = Eigen::Matrix2cd::Zero();
        j(0, 0) = f.rs;
        j(1, 1) = f.rp;
        return j;
    });
    b.f_Tfar = make_far(1, 1, 2, nphi, 1, [](int, int, int, int, int) {
        return Eigen::Matrix2cd::Identity().eval();
    });
    b.b_Rfar = make_far(1, 1, 2, nphi, 0, tag_jones);
    b.b_Tfar = make_far(1, 1, 2, nphi, 0, tag_jones);
    const GSWM mb = make_model(b);
    ASSERT_TRUE(mb.get_stat().is_success()) << mb.get_stat().get_message();
    for (int k = 0; k < nphi; ++k) {
        const double phi = b.f_PhiUyKy(k);
        // in_plane points along the azimuth, which is the X/Y projection of the P direction.
        // across is perpendicular to it, the S direction up to sign. At this angle across still
        // reflects with |rs| ≈ 0.385, well above the 0.1 checked.
        const Eigen::Vector2cd in_plane(std::cos(phi), std::sin(phi));
        const Eigen::Vector2cd across(std::sin(phi), -std::cos(phi));
        EXPECT_LT((mb.get_WTP_JM(0, 0, 1, k, 0, F, R) * in_plane).norm(), 1e-12);
        EXPECT_GT((mb.get_WTP_JM(0, 0, 1, k, 0, F, R) * across).norm(), 0.1);
    }
}

TEST(GswmBasis, ConversionThereAndBackRestoresTheData) {
    ModelRecipe s = valid_recipe();
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "XY";
    s.f_ordT = orders({{0, 0}, {1, 0}, {0, -1}, {2, 0}});  // (2,0) is evanescent
    s.f_ordR = orders({{0, 0}, {-1, 0}});
    // Oblique incidence only: at normal incidence the X/Y data get their azimuths repaired.
    for (GSWM::FB fb : {F, B}) s.axis1(fb) = vec({0.05, 0.3, 1.2});
    fill_far(s, 1, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    ASSERT_TRUE(m.is_pol_interp_XY());

    // The converted data, read as an X/Y file and asked for S/P, come back as they started.
    ModelRecipe back = s;
    back.pol_data_basis = "XY";
    back.pol_interp_basis = "SP";
    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T}) back.far(fb, rt) = m.get_far(fb, rt);
    const GSWM mb = make_model(back);
    ASSERT_TRUE(mb.get_stat().is_success()) << mb.get_stat().get_message();
    ASSERT_FALSE(mb.is_pol_interp_XY());
    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T}) {
            const GSWM::FarTensor& a = mb.get_far(fb, rt);
            const GSWM::FarTensor& o = s.far(fb, rt);
            ASSERT_EQ(a.dimensions(), o.dimensions());
            // The tolerance is relative to each original element, with 1 added so that elements
            // near zero are judged absolutely.
            for (Eigen::Index i = 0; i < a.size(); ++i)
                EXPECT_LT(std::abs(a.data()[i] - o.data()[i]), 1e-9 * (1 + std::abs(o.data()[i])))
                    << "fb " << fb << " rt " << rt << " element " << i;
        }
}

// Unit-vector incidence outside the unit circle is left as it is; everything else is converted.
TEST(GswmBasis, NonPropagatingIncidenceIsLeftUnconverted) {
    ModelRecipe s = valid_recipe();
    s.ang_type = GSWM::UNIT_VECTOR;
    s.pol_data_basis = "SP";
    for (GSWM::FB fb : {F, B}) {
        // Of the grid points, (0.8, 0.6) has 0.64 + 0.36 = 1 and lies on the unit circle, so it is
        // expected untouched. (0.8, 0) lies inside the circle and is expected converted.
        s.axis1(fb) = vec({0.0, 0.8});
        s.axis2(fb) = vec({0.0, 0.6});
    }
    fill_far(s, 1, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // Exact equality: the non-propagating sample must be bit-for-bit the stored tag.
            EXPECT_EQ(m.get_f_Tfar()(0, 0, 1, 1, 0, i, j), tag_value(0, 0, 1, 1, 0, i, j));
            EXPECT_NE(m.get_f_Tfar()(0, 0, 1, 0, 0, i, j), tag_value(0, 0, 1, 0, 0, i, j));
        }
}

// ---------------------------------------------------------------------------------------
// Phi repair at normal incidence for X/Y data.

namespace {

// X/Y spherical model: theta (0, 0.3) on both sides, the given phi axis, Jones elements
// from jones(phi index) at theta 0 and tag values at theta 0.3.
ModelRecipe repair_recipe(const Eigen::VectorXd& phi, const std::function<cd(int k)>& at_theta0,
                      double theta0 = 0.0) {
    ModelRecipe s = valid_recipe();
    // Both sides share the same phi axis, which expect_repaired relies on.
    for (GSWM::FB fb : {F, B}) {
        s.axis1(fb) = vec({theta0, 0.3});
        s.axis2(fb) = phi;
    }
    fill_far(s, 1, [&](int c, int w, int a, int b, int r) {
        if (a != 0) return tag_jones(c, w, a, b, r);
        Eigen::Matrix2cd j;
        // The four elements are fixed multiples of one value v, namely [v, 2v; -v, iv], so the
        // repaired result can be checked against a single expected scalar with the same pattern.
        j << at_theta0(b), 2.0 * at_theta0(b), -at_theta0(b), cd(0, 1) * at_theta0(b);
        return j;
    });
    return s;
}

// Checks every phi sample of all four blocks at the first theta index against the [v, 2v; -v, iv]
// pattern of the expected value.
void expect_repaired(const GSWM& m, cd expected, const char* what) {
    // The loop is sized from the forward axis only; repair_recipe gives both sides the same phi.
    const int nphi = static_cast<int>(m.get_f_PhiUyKy().size());
    for (GSWM::FB fb : {F, B})
        for (GSWM::RT rt : {R, T})
            for (int k = 0; k < nphi; ++k) {
                const Eigen::Matrix2cd j = m.get_WTP_JM(0, 1, 0, k, 0, fb, rt);
                EXPECT_LT(std::abs(j(0, 0) - expected), 1e-12) << what << " phi " << k << " " << j(0, 0);
                EXPECT_LT(std::abs(j(0, 1) - 2.0 * expected), 1e-12) << what;
                EXPECT_LT(std::abs(j(1, 0) + expected), 1e-12) << what;
                EXPECT_LT(std::abs(j(1, 1) - cd(0, 1) * expected), 1e-12) << what;
                // Oblique samples are untouched.
                EXPECT_EQ(m.get_WTP_JM(0, 1, 1, k, 0, fb, rt), tag_jones(0, 1, 1, k, 0)) << what;
            }
}

}  // namespace

TEST(GswmPhiRepair, NormalIncidenceTakesTheValueInterpolatedToPhiZero) {
    // Nearest to 0 is 0.1 (index 1), then -0.2 (index 0): weights 2/3 and 1/3.
    const Eigen::VectorXd phi = vec({-0.2, 0.1, 0.5});
    // The sample at 0.5 holds 9+9i and must get no weight, because only the two nearest samples
    // count.
    const GSWM m = make_model(repair_recipe(phi, [](int k) {
        return k == 1 ? std::polar(1.0, 0.3) : k == 0 ? std::polar(2.0, 0.6) : cd(9, 9);
    }));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // Magnitudes are averaged in squares and phases linearly. That gives √(2/3·1² + 1/3·2²) = √2 ≈
    // 1.414 and a phase of 2/3·0.3 + 1/3·0.6 = 0.4.
    expect_repaired(m, std::polar(std::sqrt(2.0 / 3 + 4.0 / 3), 2.0 / 3 * 0.3 + 1.0 / 3 * 0.6),
                    "weights 2/3, 1/3");
}

TEST(GswmPhiRepair, EdgeCasesOfThePhaseAverageAndTheWeights) {
    struct Case {
        const char* name;
        Eigen::VectorXd phi;
        std::function<cd(int)> value;
        cd expected;
    };
    // In the first row both neighbours sit 0.1 from zero, so each weighs 1/2. Their phases π-0.1
    // and -π+0.1, taken on the circle, meet at π with magnitude 1; a plain average of the phases
    // would give 0.
    const Case cases[] = {
        // Neighbours on both sides of the -pi/pi cut average to about -1, not +1.
        {"phase across the cut", vec({-0.1, 0.1, 1.0}),
         [](int k) { return k == 0 ? std::polar(1.0, M_PI - 0.1) : k == 1 ? std::polar(1.0, -M_PI + 0.1) : cd(5, 0); },
         cd(-1, 0)},
        // Two samples exactly at phi 0: no 0/0, the first one is taken.
        {"two samples at zero", vec({0.0, 0.0, 1.0}),
         [](int k) { return k == 0 ? cd(0.5, 0.5) : cd(3, 0); }, cd(0.5, 0.5)},
        // A sample at 0 takes all the weight.
        {"sample at zero", vec({-1.0, 0.0, 1.0}),
         [](int k) { return k == 1 ? cd(0, -2) : cd(7, 7); }, cd(0, -2)},
    };
    for (const Case& c : cases) {
        const GSWM m = make_model(repair_recipe(c.phi, c.value));
        ASSERT_TRUE(m.get_stat().is_success()) << c.name << ": " << m.get_stat().get_message();
        expect_repaired(m, c.expected, c.name);
    }
}

TEST(GswmPhiRepair, OnlyWhenTheThetaAxisStartsAtNormalIncidence) {
    const Eigen::VectorXd phi = vec({-0.2, 0.1, 0.5});
    const auto value = [](int k) { return cd(k + 1.0, -k); };
    // With the theta axis starting at 0.05 instead of 0, no sample counts as normal incidence, so
    // every value stays exactly as stored.
    const GSWM m = make_model(repair_recipe(phi, value, 0.05));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(m.get_WTP_JM(0, 0, 0, k, 0, F, T)(0, 0), value(k)) << k;

    // S/P models are never repaired (their azimuths are expanded instead).
    ModelRecipe sp = repair_recipe(phi, value);
    // Only the basis changes here; the phi axis and the values are those of the X/Y case.
    sp.pol_data_basis = "SP";
    sp.pol_interp_basis = "SP";
    const GSWM msp = make_model(sp);
    ASSERT_TRUE(msp.get_stat().is_success()) << msp.get_stat().get_message();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(msp.get_WTP_JM(0, 0, 0, k, 0, F, T)(0, 0), value(k)) << k;
}
