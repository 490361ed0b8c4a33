// Rotation covariance of the stored Jones matrices. A model measured at normal incidence at
// one azimuth describes one physical operator on the X/Y field: after the single-azimuth
// expansion, the S/P matrix at any azimuth, read in that azimuth's S/P basis, must give the
// same X/Y operator. Checked with basis vectors built here from the directions themselves
// (S = k x z normalised, P = k x S), against closed-form Fresnel coefficients and simple
// anisotropic structures.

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

constexpr GSWM::FB F = GSWM::FORWARD;
constexpr GSWM::FB B = GSWM::BACKWARD;
constexpr GSWM::RT R = GSWM::REFLECTION;
constexpr GSWM::RT T = GSWM::TRANSMISSION;

// X and Y components of the S and P unit vectors of direction k, as columns: maps (Es, Ep)
// to (Ex, Ey). Along the normal the azimuth the ray comes from fixes S.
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

// Fresnel amplitude coefficients, P signed for a right-handed (S, P, k) triad on every ray.
void fresnel_normal(double n1, double n2, cd& rs, cd& rp, cd& ts, cd& tp) {
    rs = (n1 - n2) / (n1 + n2);
    rp = (n2 - n1) / (n2 + n1);
    ts = tp = std::sqrt(n2 / n1) * 2 * n1 / (n1 + n2);
}

struct Scene {
    double n_low = 1.0, n_up = 1.5, wave = 0.6, period = 1.5;
    double phi0 = 0.7;
};

Eigen::Vector3d incident(GSWM::FB fb) { return Eigen::Vector3d(0, 0, fb == F ? 1.0 : -1.0); }

// Diffracted direction from the grating equation, 1-D grating along x.
Eigen::Vector3d outgoing(const Scene& su, GSWM::FB fb, GSWM::RT rt, int m1) {
    const double n_in = fb == F ? su.n_low : su.n_up;
    const double n_out = rt == R ? n_in : (fb == F ? su.n_up : su.n_low);
    const double ux = m1 * su.wave / su.period / n_out;
    const double zsign = (fb == F) == (rt == T) ? 1.0 : -1.0;
    return Eigen::Vector3d(ux, 0.0, zsign * std::sqrt(1 - ux * ux));
}

// One physical structure: its X/Y Jones matrix per side, kind and order row, and its S/P
// matrix at phi0 where it has a closed form of its own (Fresnel).
struct Structure {
    const char* name;
    std::vector<std::pair<int, int>> t_orders;
    std::function<Eigen::Matrix2cd(GSWM::FB, GSWM::RT, int row)> jones_xy;
    bool fresnel = false;
};

ModelRecipe normal_incidence_recipe(const Scene& su, const Structure& st, const std::string& interp) {
    ModelRecipe s;
    s.wave = vec({su.wave});
    s.n_lower = Eigen::VectorXcd::Constant(1, su.n_low);
    s.n_upper = Eigen::VectorXcd::Constant(1, su.n_up);
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2 * M_PI / su.period, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2 * M_PI / su.period;
    s.pol_data_basis = "SP";
    s.pol_interp_basis = interp;
    s.allow_single_phi = true;
    for (GSWM::FB fb : {F, B}) {
        s.axis1(fb) = vec({0.0});
        s.axis2(fb) = vec({su.phi0});
        s.ord(fb, R) = orders({{0, 0}});
        s.ord(fb, T) = Eigen::MatrixXi(static_cast<Eigen::Index>(st.t_orders.size()), 2);
        for (std::size_t r = 0; r < st.t_orders.size(); ++r) {
            s.ord(fb, T)(r, 0) = st.t_orders[r].first;
            s.ord(fb, T)(r, 1) = st.t_orders[r].second;
        }
        for (GSWM::RT rt : {R, T}) {
            const Eigen::MatrixXi ord = s.ord(fb, rt);
            s.far(fb, rt) = make_far(1, 1, 1, 1, static_cast<int>(ord.rows()),
                                     [&](int, int, int, int, int r) {
                const Eigen::Matrix2cd in = xy_of_sp(incident(fb), su.phi0);
                const Eigen::Matrix2cd out = xy_of_sp(outgoing(su, fb, rt, ord(r, 0)), su.phi0);
                // The file holds S/P: the X/Y operator seen in phi0's bases.
                return (out.inverse() * st.jones_xy(fb, rt, r) * in).eval();
            });
        }
    }
    return s;
}

std::vector<Structure> structures(const Scene& su) {
    std::vector<Structure> out;
    // Plain interface: the same scalar for X and Y at normal incidence.
    out.push_back({"plain interface", {{0, 0}},
                   [su](GSWM::FB fb, GSWM::RT rt, int) {
                       cd rs, rp, ts, tp;
                       const double n1 = fb == F ? su.n_low : su.n_up;
                       const double n2 = fb == F ? su.n_up : su.n_low;
                       fresnel_normal(n1, n2, rs, rp, ts, tp);
                       return ((rt == T ? ts : rs) * Eigen::Matrix2cd::Identity()).eval();
                   },
                   true});
    // Wire grid along y: X passes, Y is mostly reflected; different on each side.
    out.push_back({"wire grid", {{0, 0}}, [](GSWM::FB fb, GSWM::RT rt, int) {
                       Eigen::Matrix2cd j = Eigen::Matrix2cd::Zero();
                       const double side = fb == F ? 1.0 : 0.8;
                       if (rt == T) {
                           j(0, 0) = side * std::polar(0.95, 0.2);
                           j(1, 1) = side * std::polar(0.05, -1.1);
                       } else {
                           j(0, 0) = std::polar(0.1, 2.0);
                           j(1, 1) = side * std::polar(0.97, 3.0);
                       }
                       return j;
                   }});
    // A grating with a first transmitted order: its output leaves off the normal, so only the
    // input basis turns with the azimuth.
    out.push_back({"first order of a grating", {{0, 0}, {1, 0}, {-1, 0}},
                   [](GSWM::FB fb, GSWM::RT rt, int row) {
                       Eigen::Matrix2cd j;
                       const double a = 0.1 * (row + 1) + (fb == F ? 0.0 : 0.05) + (rt == T ? 0.0 : 0.3);
                       j << cd(0.5, a), cd(-0.1, 0.2 * a), cd(0.15, -a), cd(0.3, 0.4);
                       return j;
                   }});
    return out;
}

}  // namespace

TEST(GswmRotation, ExpandedAzimuthsGiveTheSameXYOperatorAsTheMeasuredOne) {
    const Scene su;
    for (const Structure& st : structures(su)) {
        const GSWM m = make_model(normal_incidence_recipe(su, st, "SP"));
        ASSERT_TRUE(m.get_stat().is_success()) << st.name << ": " << m.get_stat().get_message();
        ASSERT_FALSE(m.is_pol_interp_XY());
        // A surface re-runs the check after loading: the expanded model must still pass.
        EXPECT_TRUE(m.check_format_validity().is_success()) << st.name;

        for (GSWM::FB fb : {F, B}) {
            const Eigen::VectorXd& phi = m.get_PhiUyKy(fb);
            ASSERT_EQ(phi.size(), 361);
            EXPECT_DOUBLE_EQ(phi(0), -M_PI);
            EXPECT_DOUBLE_EQ(phi(360), M_PI);
            EXPECT_NEAR(phi(90), -M_PI / 2, 1e-14);
            for (GSWM::RT rt : {R, T}) {
                const Eigen::MatrixXi& ord = m.get_ord(fb, rt);
                // The measured azimuth is held once; the samples are computed when read.
                ASSERT_EQ(m.get_far(fb, rt).dimension(3), 1);
                ASSERT_TRUE(m.is_phi_expanded(fb));
                for (int r = 0; r < ord.rows(); ++r) {
                    const Eigen::Vector3d out_dir = outgoing(su, fb, rt, ord(r, 0));
                    const Eigen::Matrix2cd expected = st.jones_xy(fb, rt, r);
                    for (int k = 0; k < 361; ++k) {
                        const Eigen::Matrix2cd j_sp = m.get_WTP_JM(0, 0, 0, k, r, fb, rt);
                        const Eigen::Matrix2cd j_xy = xy_of_sp(out_dir, phi(k)) * j_sp *
                                                      xy_of_sp(incident(fb), phi(k)).inverse();
                        ASSERT_TRUE(j_xy.isApprox(expected, 1e-12))
                            << st.name << " fb " << fb << " rt " << rt << " order row " << r
                            << " phi " << phi(k) << "\n" << j_xy << "\nexpected\n" << expected;
                    }
                }
            }
        }
    }
}

// A plain interface keeps its Fresnel coefficients in S/P at every azimuth, from both sides.
TEST(GswmRotation, PlainInterfaceStaysFresnelAtEveryAzimuth) {
    const Scene su;
    const Structure plain = structures(su)[0];
    const GSWM m = make_model(normal_incidence_recipe(su, plain, "Auto"));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    ASSERT_FALSE(m.is_pol_interp_XY());
    for (GSWM::FB fb : {F, B}) {
        cd rs, rp, ts, tp;
        fresnel_normal(fb == F ? su.n_low : su.n_up, fb == F ? su.n_up : su.n_low, rs, rp, ts, tp);
        ASSERT_EQ(m.get_PhiUyKy(fb).size(), 361);
        for (int k = 0; k < 361; ++k) {
            Eigen::Matrix2cd t_expected = Eigen::Matrix2cd::Zero(), r_expected = t_expected;
            t_expected.diagonal() << ts, tp;
            r_expected.diagonal() << rs, rp;
            EXPECT_TRUE(m.get_WTP_JM(0, 0, 0, k, 0, fb, T).isApprox(t_expected, 1e-12))
                << "fb " << fb << " phi index " << k;
            EXPECT_TRUE(m.get_WTP_JM(0, 0, 0, k, 0, fb, R).isApprox(r_expected, 1e-12))
                << "fb " << fb << " phi index " << k << "\n" << m.get_WTP_JM(0, 0, 0, k, 0, fb, R);
        }
    }
}

// In X/Y interpolation the single azimuth is converted once and holds for every azimuth.
TEST(GswmRotation, XYBasisHoldsTheMeasuredOperator) {
    const Scene su;
    for (const Structure& st : structures(su)) {
        const GSWM m = make_model(normal_incidence_recipe(su, st, "XY"));
        ASSERT_TRUE(m.get_stat().is_success()) << st.name << ": " << m.get_stat().get_message();
        ASSERT_TRUE(m.is_pol_interp_XY());
        for (GSWM::FB fb : {F, B}) {
            EXPECT_EQ(m.get_PhiUyKy(fb).size(), 1);
            for (GSWM::RT rt : {R, T})
                for (int r = 0; r < m.get_ord(fb, rt).rows(); ++r)
                    EXPECT_TRUE(m.get_WTP_JM(0, 0, 0, 0, r, fb, rt)
                                    .isApprox(st.jones_xy(fb, rt, r), 1e-12))
                        << st.name << " fb " << fb << " rt " << rt << " row " << r;
        }
    }
}

TEST(GswmRotation, ExpansionTextsSidesAndTheMeasuredSample) {
    Scene su;
    su.phi0 = 0.0;
    const Structure grid = structures(su)[1];
    ModelRecipe s = normal_incidence_recipe(su, grid, "SP");
    // Backward data on a full grid: only the forward side is expanded.
    s.b_TheUxKx = vec({0.0, 0.4});
    s.b_PhiUyKy = vec({-1.0, 1.0});
    fill_far(s, 1, tag_jones);
    s.f_Tfar = normal_incidence_recipe(su, grid, "SP").f_Tfar;
    s.f_Rfar = normal_incidence_recipe(su, grid, "SP").f_Rfar;
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    const auto& msgs = m.get_stat().get_messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().code, 0u);
    EXPECT_EQ(msgs.back().keywords, std::vector<std::wstring>{
        L"Detected phi has only one value 0.000000 in forward data. Expanded to 361 values from "
        L"-pi to pi."});
    EXPECT_EQ(m.get_f_PhiUyKy().size(), 361);
    EXPECT_EQ(m.get_b_PhiUyKy().size(), 2);
    EXPECT_EQ(m.get_b_Tfar().dimension(3), 2);

    // Sample 180 is phi = 0, the measured azimuth: the data there are the file's.
    ASSERT_NEAR(m.get_f_PhiUyKy()(180), 0.0, 1e-15);
    for (GSWM::RT rt : {R, T}) {
        const Eigen::Matrix2cd got = m.get_WTP_JM(0, 0, 0, 180, 0, F, rt);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR(std::abs(got(i, j) - s.far(F, rt)(0, 0, 0, 0, 0, i, j)), 0.0, 1e-14);
    }
}

// Oblique directions of unit-vector and k-vector data: the conversion to X/Y must match the
// bases of the incident and diffracted directions built here.
TEST(GswmRotation, ObliqueConversionMatchesTheDirectionsBases) {
    const Scene su;
    for (GSWM::ANG_TYPE type : {GSWM::UNIT_VECTOR, GSWM::K_VECTOR, GSWM::SPHERICAL}) {
        ModelRecipe s = normal_incidence_recipe(su, structures(su)[2], "XY");
        s.ang_type = type;
        for (GSWM::FB fb : {F, B}) {
            const double k0 = 2 * M_PI / su.wave * (fb == F ? su.n_low : su.n_up);
            if (type == GSWM::SPHERICAL) {
                s.axis1(fb) = vec({0.2, 0.5});
                s.axis2(fb) = vec({-2.0, 0.3, 1.0});
            } else {
                const double scale = type == GSWM::K_VECTOR ? k0 : 1.0;
                s.axis1(fb) = vec({-0.3 * scale, 0.2 * scale});
                s.axis2(fb) = vec({0.1 * scale, 0.4 * scale, 0.5 * scale});
            }
        }
        fill_far(s, 1, tag_jones);
        const GSWM m = make_model(s);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        ASSERT_TRUE(m.is_pol_interp_XY());

        for (GSWM::FB fb : {F, B}) {
            const double n_in = fb == F ? su.n_low : su.n_up;
            const double k0 = 2 * M_PI / su.wave * n_in;
            for (int a = 0; a < s.axis1(fb).size(); ++a)
                for (int b = 0; b < s.axis2(fb).size(); ++b) {
                    Eigen::Vector3d kin;
                    if (type == GSWM::SPHERICAL) {
                        const double th = s.axis1(fb)(a), ph = s.axis2(fb)(b);
                        kin << std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                            std::cos(th);
                    } else {
                        const double scale = type == GSWM::K_VECTOR ? k0 : 1.0;
                        kin << s.axis1(fb)(a) / scale, s.axis2(fb)(b) / scale, 0.0;
                        kin.z() = std::sqrt(1 - kin.head<2>().squaredNorm());
                    }
                    if (fb == B) kin.z() = -kin.z();
                    for (GSWM::RT rt : {R, T}) {
                        const double n_out = rt == R ? n_in : (fb == F ? su.n_up : su.n_low);
                        const Eigen::MatrixXi& ord = m.get_ord(fb, rt);
                        for (int r = 0; r < ord.rows(); ++r) {
                            Eigen::Vector3d kout;
                            kout.x() = (n_in * kin.x() + ord(r, 0) * su.wave / su.period) / n_out;
                            kout.y() = (n_in * kin.y() + ord(r, 1) * su.wave / su.period) / n_out;
                            const double s2 = kout.head<2>().squaredNorm();
                            if (s2 >= 1) continue;  // no far field for an evanescent order
                            kout.z() = std::sqrt(1 - s2) *
                                       ((kin.z() > 0) == (rt == T) ? 1.0 : -1.0);
                            const Eigen::Matrix2cd expected = xy_of_sp(kout, 0.0) *
                                                              tag_jones(0, 0, a, b, r) *
                                                              xy_of_sp(kin, 0.0).inverse();
                            EXPECT_TRUE(m.get_WTP_JM(0, 0, a, b, r, fb, rt).isApprox(expected, 1e-12))
                                << m.get_ang_type_str() << " fb " << fb << " rt " << rt << " ("
                                << a << "," << b << ") row " << r;
                        }
                    }
                }
        }
    }
}
