// A model measured at one azimuth at normal incidence answers all samples of its expanded phi
// axis while holding only the measured azimuth. Many cell types with their own lattices and
// X/Y operators: every sample, read directly or through the interpolation, must give the
// cell's own X/Y operator in the bases of the sample's azimuth (S = k x z normalised,
// P = k x S, built here from the directions).

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

using namespace gorvane_test;
using cd = std::complex<double>;

namespace {

constexpr GSWM::FB F = GSWM::FORWARD;
constexpr GSWM::FB B = GSWM::BACKWARD;
constexpr GSWM::RT R = GSWM::REFLECTION;
constexpr GSWM::RT T = GSWM::TRANSMISSION;

constexpr int kCells = 2000;
constexpr double kPhi0 = 0.7;
constexpr double kNLow = 1.0, kNUp = 1.5;
const double kWaves[2] = {0.55, 0.6};
// Cells cycle through three periods along x; all share one period along y.
const double kPeriods[3] = {1.2, 1.5, 2.0};

double period_of(int cell) { return kPeriods[cell % 3]; }

// Columns: X/Y components of the S and P unit vectors of direction k (maps (Es, Ep) to
// (Ex, Ey)); along the normal the azimuth fixes S.
Eigen::Matrix2cd xy_of_sp(const Eigen::Vector3d& k, double phi_along_normal) {
    Eigen::Vector3d s = k.cross(Eigen::Vector3d::UnitZ());
    if (s.norm() < 1e-9)
        s = Eigen::Vector3d(std::sin(phi_along_normal), -std::cos(phi_along_normal), 0.0);
    else
        s.normalize();
    const Eigen::Vector3d p = k.cross(s);
    Eigen::Matrix2cd m;
    m << s.x(), p.x(), s.y(), p.y();
    return m;
}

Eigen::Vector3d incident(GSWM::FB fb) { return Eigen::Vector3d(0, 0, fb == F ? 1.0 : -1.0); }

// Grating equation at normal incidence for order (m1, 0) of a cell.
Eigen::Vector3d outgoing(GSWM::FB fb, GSWM::RT rt, int cell, int w, int m1) {
    const double n_in = fb == F ? kNLow : kNUp;
    const double n_out = rt == R ? n_in : (fb == F ? kNUp : kNLow);
    const double ux = m1 * kWaves[w] / period_of(cell) / n_out;
    const double zsign = (fb == F) == (rt == T) ? 1.0 : -1.0;
    return Eigen::Vector3d(ux, 0.0, zsign * std::sqrt(1 - ux * ux));
}

// A wire grid turned by a cell's own angle, with a little cross-talk per order and side.
Eigen::Matrix2cd jones_xy(GSWM::FB fb, GSWM::RT rt, int cell, int w, int row) {
    const double a = 0.0007 * cell;
    Eigen::Matrix2cd rot;
    rot << std::cos(a), -std::sin(a), std::sin(a), std::cos(a);
    Eigen::Matrix2cd d;
    const double side = fb == F ? 1.0 : 0.8;
    d << side * std::polar(rt == T ? 0.9 : 0.1, 0.2 + w), cd(0.01 * row, 0.02),
        cd(-0.03, 0.01 * row), std::polar(rt == T ? 0.05 : 0.95, -1.1 + 0.1 * row);
    return rot * d * rot.transpose();
}

Eigen::MatrixXi t_orders() { return orders({{0, 0}, {1, 0}, {-1, 0}}); }

// Data at the one azimuth kPhi0, in the basis the file declares.
ModelRecipe many_cells_recipe(const std::string& data_basis, int n_cells = kCells) {
    ModelRecipe s;
    s.wave = vec({kWaves[0], kWaves[1]});
    s.n_lower = Eigen::VectorXcd::Constant(2, kNLow);
    s.n_upper = Eigen::VectorXcd::Constant(2, kNUp);
    s.incl_scattered = true;
    s.scat_names = {"radius"};
    s.scat_values = Eigen::VectorXd::LinSpaced(n_cells, 0.05, 0.2);
    s.lat_vec_varies = true;
    s.reci_lat_vec_1 = Eigen::MatrixXd(n_cells, 2);
    s.reci_lat_vec_2 = Eigen::MatrixXd(n_cells, 2);
    for (int c = 0; c < n_cells; ++c) {
        s.reci_lat_vec_1.row(c) << 2 * M_PI / period_of(c), 0.0;
        s.reci_lat_vec_2.row(c) << 0.0, 2 * M_PI / 1.0;
    }
    s.pol_data_basis = data_basis;
    s.pol_interp_basis = "SP";
    s.allow_single_phi = true;
    for (GSWM::FB fb : {F, B}) {
        s.axis1(fb) = vec({0.0});
        s.axis2(fb) = vec({kPhi0});
        s.ord(fb, R) = orders({{0, 0}});
        s.ord(fb, T) = t_orders();
        for (GSWM::RT rt : {R, T}) {
            const Eigen::MatrixXi ord = s.ord(fb, rt);
            s.far(fb, rt) = make_far(n_cells, 2, 1, 1, static_cast<int>(ord.rows()),
                                     [&](int c, int w, int, int, int r) {
                const Eigen::Matrix2cd j = jones_xy(fb, rt, c, w, r);
                if (data_basis == "XY") return j;
                const Eigen::Matrix2cd in = xy_of_sp(incident(fb), kPhi0);
                const Eigen::Matrix2cd out = xy_of_sp(outgoing(fb, rt, c, w, ord(r, 0)), kPhi0);
                return (out.inverse() * j * in).eval();
            });
        }
    }
    return s;
}

// Cells spread over the list, all three periods among them.
std::vector<int> sampled_cells() { return {0, 1, 2, 457, 1000, 1333, kCells - 1}; }

}  // namespace

TEST(GswmPhiExpansion, ManyCellsHoldOnlyTheMeasuredAzimuth) {
    for (const char* basis : {"SP", "XY"}) {
        const GSWM m = make_model(many_cells_recipe(basis));
        ASSERT_TRUE(m.get_stat().is_success()) << basis << ": " << m.get_stat().get_message();
        ASSERT_FALSE(m.is_pol_interp_XY());
        // The surface checks the model again after loading.
        EXPECT_TRUE(m.check_format_validity().is_success())
            << basis << ": " << m.check_format_validity().get_message();
        EXPECT_EQ(m.get_num_cell_types(), kCells);
        for (GSWM::FB fb : {F, B}) {
            EXPECT_TRUE(m.is_phi_expanded(fb));
            ASSERT_EQ(m.get_PhiUyKy(fb).size(), GSWM::kExpandedPhiSamples);
            for (GSWM::RT rt : {R, T}) {
                const GSWM::FarTensor& t = m.get_far(fb, rt);
                // One azimuth per cell, wavelength and order: no copy per phi sample.
                EXPECT_EQ(t.dimension(3), 1);
                EXPECT_EQ(t.size(), Eigen::Index(kCells) * 2 * m.get_ord(fb, rt).rows() * 4)
                    << basis << " fb " << fb << " rt " << rt;
            }
        }
    }
}

TEST(GswmPhiExpansion, EverySampleGivesTheCellsXYOperator) {
    for (const char* basis : {"SP", "XY"}) {
        const GSWM m = make_model(many_cells_recipe(basis));
        ASSERT_TRUE(m.get_stat().is_success()) << basis << ": " << m.get_stat().get_message();
        for (GSWM::FB fb : {F, B}) {
            const Eigen::VectorXd& phi = m.get_PhiUyKy(fb);
            for (GSWM::RT rt : {R, T}) {
                const Eigen::MatrixXi& ord = m.get_ord(fb, rt);
                for (int c : sampled_cells())
                    for (int w = 0; w < 2; ++w)
                        for (int r = 0; r < ord.rows(); ++r) {
                            const Eigen::Vector3d out = outgoing(fb, rt, c, w, ord(r, 0));
                            const Eigen::Matrix2cd want = jones_xy(fb, rt, c, w, r);
                            for (int k = 0; k < phi.size(); ++k) {
                                const Eigen::Matrix2cd got =
                                    xy_of_sp(out, phi(k)) * m.get_WTP_JM(c, w, 0, k, r, fb, rt) *
                                    xy_of_sp(incident(fb), phi(k)).inverse();
                                ASSERT_TRUE(got.isApprox(want, 1e-12))
                                    << basis << " fb " << fb << " rt " << rt << " cell " << c
                                    << " wave " << w << " row " << r << " sample " << k << "\n"
                                    << got << "\nexpected\n" << want;
                            }
                        }
            }
        }
    }
}

// The per-ray look-up on a sample's azimuth: the outgoing X/Y field is the cell's operator
// applied to the incoming X/Y field, in both look-up variants and the scalar one.
TEST(GswmPhiExpansion, InterpolationOnSamplesGivesTheCellsXYField) {
    const GSWM m = make_model(many_cells_recipe("SP"));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    const Eigen::Vector2cd in_sp(cd(0.6, 0.1), cd(-0.3, 0.7));
    for (GSWM::FB fb : {F, B}) {
        const Eigen::VectorXd& phi = m.get_PhiUyKy(fb);
        for (GSWM::RT rt : {R, T}) {
            const Eigen::MatrixXi& ord = m.get_ord(fb, rt);
            for (int c : sampled_cells())
                for (int k : {0, 1, 90, 180, 181, 271, 359}) {
                    for (bool accurate : {false, true}) {
                        const Eigen::MatrixXi* order = nullptr;
                        Eigen::MatrixXcd data;
                        const GSTAT st =
                            m.get_far_WTP(kWaves[1], 0.0, phi(k), c, order, in_sp, fb, rt, data,
                                          accurate);
                        ASSERT_TRUE(st.is_success()) << st.get_message();
                        ASSERT_EQ(data.rows(), ord.rows());
                        const Eigen::Vector2cd in_xy = xy_of_sp(incident(fb), phi(k)) * in_sp;
                        for (int r = 0; r < ord.rows(); ++r) {
                            const Eigen::Vector3d out = outgoing(fb, rt, c, 1, ord(r, 0));
                            const Eigen::Vector2cd got =
                                xy_of_sp(out, phi(k)) * data.row(r).transpose();
                            const Eigen::Vector2cd want = jones_xy(fb, rt, c, 1, r) * in_xy;
                            EXPECT_LT((got - want).norm(), 1e-12)
                                << "fb " << fb << " rt " << rt << " cell " << c << " sample "
                                << k << " row " << r << " accurate " << accurate;
                        }
                    }
                    // The scalar look-up reads element (P out, S in) of the same matrices.
                    Eigen::VectorXcd ps;
                    ASSERT_TRUE(m.get_far_WTP_scalar(kWaves[1], 0.0, phi(k), c, nullptr, "SP",
                                                     fb, rt, ps)
                                    .is_success());
                    for (int r = 0; r < ord.rows(); ++r)
                        EXPECT_EQ(ps(r), m.get_WTP_JM(c, 1, 0, k, r, fb, rt)(1, 0));
                }
        }
    }
}

// Asking for X/Y interpolation after the expansion turns every sample into X/Y data: each
// one must then hold the cell's operator itself.
TEST(GswmPhiExpansion, ConversionAfterTheExpansionConvertsEverySample) {
    const int n_cells = 12;
    ModelRecipe s = many_cells_recipe("SP", n_cells);
    s.pol_interp_basis = "Auto";  // S/P while the phi axis has one sample, X/Y once expanded
    s.ord(F, T) = orders({{0, 0}});
    s.ord(B, T) = orders({{0, 0}});
    for (GSWM::FB fb : {F, B})
        s.far(fb, T) = GSWM::FarTensor(s.far(fb, T).slice(
            Eigen::array<Eigen::Index, 7>{0, 0, 0, 0, 0, 0, 0},
            Eigen::array<Eigen::Index, 7>{n_cells, 2, 1, 1, 1, 2, 2}));
    GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    ASSERT_FALSE(m.is_pol_interp_XY());
    ASSERT_TRUE(m.is_phi_expanded(F));

    ASSERT_TRUE(m.check_XYSP().is_success());
    ASSERT_TRUE(m.is_pol_interp_XY());
    EXPECT_TRUE(m.check_format_validity().is_success()) << m.check_format_validity().get_message();
    for (GSWM::FB fb : {F, B}) {
        EXPECT_FALSE(m.is_phi_expanded(fb));
        for (GSWM::RT rt : {R, T}) {
            ASSERT_EQ(m.get_far(fb, rt).dimension(3), GSWM::kExpandedPhiSamples);
            for (int c = 0; c < n_cells; ++c)
                for (int k = 0; k < GSWM::kExpandedPhiSamples; ++k)
                    EXPECT_TRUE(m.get_WTP_JM(c, 0, 0, k, 0, fb, rt)
                                    .isApprox(jones_xy(fb, rt, c, 0, 0), 1e-12))
                        << "fb " << fb << " rt " << rt << " cell " << c << " sample " << k;
        }
    }
}
