#pragma once
// GM: stateless operations shared by the model, the cell map and the ray interaction
// (sample-axis searches, the grating equation, S/P <-> X/Y basis changes, and the checks
// and look-ups that need both a model and a map). A class of static functions, used
// like a namespace. Every function is pure unless it says otherwise, so any number of
// threads may call them at once.

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

#include "gstat.h"

// gswm.h includes this header, never the other way round.
class GSWM;
class GMAP;

class GM {
public:
    GM() = delete;

    // ---- Sample vectors -------------------------------------------------------------

    // False as soon as some element is smaller than its predecessor; equal neighbours
    // and vectors shorter than two elements pass.
    static bool isMonotonicallyIncreasing(const Eigen::VectorXd& data);
    // Every step equals the first one within a relative tolerance (|d - s| / |s| <= tol);
    // a NaN or infinite sample fails. Vectors of at most two elements pass.
    static bool isEvenlySpaced(const Eigen::VectorXd& data, double tol);

    // Nearest sample of an increasing array (a tie goes to the lower index). An empty
    // array gives 0, which the caller must not use as an index.
    static int findIndex(double value, const Eigen::VectorXd& array);

    // Bracketing samples p1 <= p2 of x0 and linear weights (w1 of p1, w2 of p2,
    // w1 + w2 = 1); clamps at both ends and never returns an index past the last sample.
    // Fails (message 138) on an empty axis, (139) on a zero-width bracket.
    static GSTAT findIndex2(double x0, const Eigen::VectorXd& x, int& p1, int& p2, double& w1,
                            double& w2);
    // The same on a uniform grid of N samples from x1 to x2 with step dx.
    static GSTAT findIndex2(double x0, double x1, double x2, double dx, int N, int& p1, int& p2,
                            double& w1, double& w2);

    // ---- Grating equation -----------------------------------------------------------
    //
    // outRT takes a GSWM::RT value (REFLECTION = 0, TRANSMISSION = 1); it is an int here
    // because this header cannot see the model's class. Directions are unit vectors in the
    // grating frame, wave is in micrometres, T1/T2 are reciprocal lattice vectors (x, y)
    // in radians per micrometre. An evanescent order comes back as (ux, uy, 0).

    static void diffractRay(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave,
                            int m1, int m2, const Eigen::Vector2d& T1, const Eigen::Vector2d& T2,
                            int outRT, Eigen::Vector3d& out_dir);
    // One row of out_dir per row (m1, m2) of order; out_dir must already hold order.rows()
    // rows and at least 3 columns (it is not resized), order must have 2 columns.
    static void diffractRay(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave,
                            const Eigen::MatrixXi& order, const Eigen::Vector2d& T1,
                            const Eigen::Vector2d& T2, int outRT, Eigen::MatrixXd& out_dir);

    // ---- Directions -------------------------------------------------------------------

    // A vector scaled to unit length, in place: hosts may hand ray directions of any finite,
    // non-zero length. One whose squared length is 1 within a few rounding steps is kept bit
    // for bit (the usual case costs five flops and two compares); lengths whose squares would
    // overflow or underflow are scaled by the largest component first. False, with the values
    // unspecified, when there is no unit vector (zero or not finite).
    static bool toUnitVector(double& x, double& y, double& z) {
        const double s = x * x + y * y + z * z;
        if (s >= 1.0 - kUnitSlack && s <= 1.0 + kUnitSlack) return true;
        if (s >= 0x1p-900 && s <= 0x1p900) {
            const double n = std::sqrt(s);
            x /= n, y /= n, z /= n;
            return true;
        }
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
        const double m = std::max(std::abs(x), std::max(std::abs(y), std::abs(z)));
        if (!(m > 0.0)) return false;
        x /= m, y /= m, z /= m;  // the largest component is now 1
        const double n = std::sqrt(x * x + y * y + z * z);
        x /= n, y /= n, z /= n;
        return true;
    }
    // The same for the incident direction at a surface: also false when the unit vector's z is
    // 0, so that the ray runs along the surface (also when only the scaling made z vanish).
    static bool toUnitDirection(double& x, double& y, double& z) {
        return toUnitVector(x, y, z) && z != 0.0;
    }
    // Squared lengths within this of 1 count as unit: rounding of a unit vector's components.
    static constexpr double kUnitSlack = 8 * 2.220446049250313e-16;

    // ---- Polarisation basis -----------------------------------------------------------
    //
    // S = (sin phi, -cos phi, 0), P = (cos phi uz, sin phi uz, -sin theta), so that S, P
    // and the direction form a right-handed triad. Within 1e-6 of the pole phi is taken
    // as 0.

    // S/P amplitudes in, X/Y out (in place).
    static void SPtoXY_u(std::complex<double>& SinXout, std::complex<double>& PinYout, double ux,
                         double uy, double uz);
    // X/Y amplitudes in, S/P out (in place); uz == 0 gives zeros.
    static void XYtoSP_u(std::complex<double>& XinSout, std::complex<double>& YinPout, double ux,
                         double uy, double uz);
    static void SPtoXYZ_a(const std::complex<double>& Es, const std::complex<double>& Ep,
                          std::complex<double>& Ex, std::complex<double>& Ey,
                          std::complex<double>& Ez, double cosTheta2, double cosPhi,
                          double sinPhi);
    // Ez is not used; cosTheta2 == 0 gives a non-finite P.
    static void XYZtoSP_a(const std::complex<double>& Ex, const std::complex<double>& Ey,
                          const std::complex<double>& Ez, std::complex<double>& Es,
                          std::complex<double>& Ep, double cosTheta2, double cosPhi,
                          double sinPhi);
    static void SPtoXYZ_u(const std::complex<double>& Es, const std::complex<double>& Ep,
                          std::complex<double>& Ex, std::complex<double>& Ey,
                          std::complex<double>& Ez, double ux, double uy, double uz);
    static void XYZtoSP_u(const std::complex<double>& Ex, const std::complex<double>& Ey,
                          const std::complex<double>& Ez, std::complex<double>& Es,
                          std::complex<double>& Ep, double ux, double uy, double uz);

    // ---- Model and map together (defined with the cell map) ------------------------------
    //
    // Types below are the model's own (GSWM::CellList, GSWM::FarTensor); fb and rt take
    // GSWM::FB and GSWM::RT values.

    using CellList = std::vector<std::pair<int, double>>;
    using FarTensor = Eigen::Tensor<std::complex<double>, 7, Eigen::RowMajor>;

    // Does the map belong to the model (track id, cell-type range, parameter names)?
    static GSTAT check_format_validity_general(const GSWM& gswm, const GMAP& gmap);
    // Writes the plain-text verification report "<model path>.log".
    static GSTAT export_verify_data(const GSWM& gswm);

    // Cells under a point of the surface (mm, map frame), appended to cell_weight.
    static GSTAT findcell_xy(double x_mm, double y_mm, CellList& cell_weight, const GSWM& gswm,
                             const GMAP& gmap);
    static GSTAT findcell_xyindex(int irow, int icol, CellList& cell_weight, const GSWM& gswm,
                                  const GMAP& gmap);
    static int findCellType(int idx_x, int idx_y, const GSWM& gswm, const GMAP& gmap);
    static int findCellType(double x, double y, const GSWM& gswm, const GMAP& gmap);
    static std::complex<double> get_far0_v2(double x, double y, int idx_wave, int idx_theta,
                                            int idx_phi, int fb, int rt,
                                            const std::string& pol_code, const GSWM& gswm,
                                            const GMAP& gmap);
    static std::complex<double> get_far0_v3(int idx_x, int idx_y, int idx_wave, int idx_theta,
                                            int idx_phi, int fb, int rt,
                                            const std::string& pol_code, const GSWM& gswm,
                                            const GMAP& gmap);
    static Eigen::VectorXd get_xGrid(const GMAP& gmap);
    static Eigen::VectorXd get_yGrid(const GMAP& gmap);

    static GSTAT check_format_validity_metalens(const GSWM& gswm, const GMAP& gmap);
    static GSTAT check7DTensorAbsRange(const FarTensor& data, double min, double max);

    static GSTAT compare_gswm(const GSWM& gswm1, const GSWM& gswm2);
    // Defined out of line for VectorXcd, MatrixXd, MatrixXi and VectorXd (same type twice).
    template <typename T1, typename T2>
    static GSTAT compare_matrix(const std::string& name, const Eigen::MatrixBase<T1>& mat1,
                                const Eigen::MatrixBase<T2>& mat2, double tol);
    static GSTAT compare_7dtensor(const std::string& name, const FarTensor& tensor1,
                                  const FarTensor& tensor2, double tol);

    static GSTAT unwrap_phase(Eigen::VectorXd& phase);
    static void get_2pi_range(Eigen::VectorXd& ref_phase);
};
