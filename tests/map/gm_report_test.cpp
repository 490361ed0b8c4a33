// The verification report: its whole text for two small models, written out by hand from the
// report's layout rules (widths, precisions, the matrix text format), and how the file is
// replaced: a report is swapped in whole or not at all, and nothing that is not a regular file
// is ever overwritten.
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "model_builder.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;
using gorvane_test::ModelRecipe;
using gorvane_test::orders;
using gorvane_test::vec;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// A report's text with its line ends as line feeds, after checking that every line ends with
// the platform's line end and that no other carriage return or line feed is in it.
std::string readReport(const fs::path& p) {
    const std::string bytes = readFile(p);
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, kLineEnd.size(), kLineEnd) == 0) {
            text += '\n';
            at += kLineEnd.size();
            continue;
        }
        if (bytes[at] == '\r' || bytes[at] == '\n') {
            ADD_FAILURE() << "stray line break byte " << int(bytes[at]) << " at " << at;
            return text;
        }
        text += bytes[at++];
    }
    return text;
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A symbolic link at `at`. Wine cannot make one, so on Windows a refusal leaves the case out;
// elsewhere it is a failure.
bool makeLink(const fs::path& target, const fs::path& at) {
    std::error_code ec;
    fs::create_symlink(target, at, ec);
#ifdef _WIN32
    return !ec;
#else
    EXPECT_FALSE(ec) << ec.message();
    return true;
#endif
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

Eigen::Matrix2cd jones(cd e00, cd e10, cd e01, cd e11) {
    Eigen::Matrix2cd j;
    j << e00, e01, e10, e11;
    return j;
}

// Model A: one cell, wavelengths 0.5 and 0.6 um, theta 0 and 30 degrees, phi 0 and 180
// degrees, data from the forward side only (the backward side is empty), order (0, 0) in
// reflection and transmission, S/P data interpolated in S/P. The same two Jones matrices at
// every incidence point, chosen for the number formats they show: parts below 1e-12 become 0,
// 1e-12 itself stays, a power of 2.5e-9 has phase 0 although its atan2 is 90 degrees.
ModelRecipe recipeA(const std::string& path) {
    ModelRecipe s;
    s.filepath = path;
    s.track_id = "report-fixture-A";
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.wave = vec({0.5, 0.6});
    s.n_lower = Eigen::VectorXcd::Constant(2, cd(1.0, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(2, cd(1.5, 0.001));
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2.0 * M_PI, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, 2.0 * M_PI;
    s.f_TheUxKx = vec({0.0, M_PI / 6});
    s.f_PhiUyKy = vec({0.0, M_PI});
    s.f_ordR = orders({{0, 0}});
    s.f_ordT = orders({{0, 0}});
    const Eigen::Matrix2cd R = jones(1.0, 0.0, cd(0.0, 5e-5), 0.25);
    const Eigen::Matrix2cd T =
        jones(cd(-1e-15, 0.5), cd(1e-12, 1e-4), cd(0.70710678, 0.70710678), -0.5);
    s.f_Rfar = gorvane_test::make_far(1, 2, 2, 2, 1, [&](int, int, int, int, int) { return R; });
    s.f_Tfar = gorvane_test::make_far(1, 2, 2, 2, 1, [&](int, int, int, int, int) { return T; });
    return s;
}

// Model B: gridded parameters "w" (0.1, 0.2 um) and "height_param" (0.35 um), so two cells;
// unit-vector axes ux (0, 0.5), uy (0); one wavelength, 0.8 um; X/Y data; forward side only.
// Periods 1 um along x and 2 um along y. Orders: reflected (0, 0) and (2, 0), the second
// evanescent (its direction has z = 0, so its powers enter the totals unchanged); transmitted
// (0, 0) and (1, 0), whose longitudinal fields enter the totals.
ModelRecipe recipeB(const std::string& path) {
    ModelRecipe s;
    s.filepath = path;
    s.track_id = "report-fixture-B";
    s.ang_type = GSWM::UNIT_VECTOR;
    s.pol_data_basis = "XY";
    s.pol_interp_basis = "Auto";
    s.incl_gridded = true;
    s.grid_names = {"w", "height_param"};
    s.grid_values = {vec({0.1, 0.2}), vec({0.35})};
    s.wave = vec({0.8});
    s.n_lower = Eigen::VectorXcd::Constant(1, cd(1.0, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(1, cd(1.5, 0.0));
    s.reci_lat_vec_1 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_1 << 2.0 * M_PI, 0.0;
    s.reci_lat_vec_2 = Eigen::MatrixXd(1, 2);
    s.reci_lat_vec_2 << 0.0, M_PI;
    s.f_TheUxKx = vec({0.0, 0.5});
    s.f_PhiUyKy = vec({0.0});
    s.f_ordR = orders({{0, 0}, {2, 0}});
    s.f_ordT = orders({{0, 0}, {1, 0}});
    const Eigen::Matrix2cd R[2] = {jones(0.2, 0.0, 0.0, -0.2),
                                   jones(cd(0, 0.1), 0.0, 0.0, cd(0, 0.1))};
    const Eigen::Matrix2cd T[2] = {jones(0.8, 0.1, -0.1, cd(0, 0.8)),
                                   jones(cd(0.3, 0.3), 0.0, 0.2, 0.25)};
    s.f_Rfar = gorvane_test::make_far(2, 1, 2, 1, 2, [&](int, int, int, int, int r) { return R[r]; });
    s.f_Tfar = gorvane_test::make_far(2, 1, 2, 1, 2, [&](int, int, int, int, int r) { return T[r]; });
    return s;
}

// Everything after the first line ("grating file path: " and the model path).
const char* const kGoldenA = R"(    wavelength   n_upper(+z)   n_lower(-z)    (size = 2)
           0.5    (1.5,0.001)         (1,0)
           0.6    (1.5,0.001)         (1,0)

reciprocal lattice vector 1 (2pi/um) (size = 1): 
6.28
   0
reciprocal lattice vector 2 (2pi/um) (size = 1): 
   0
6.28
lattice vectors norm 1 (= period 1 (um)): 1	
lattice vectors norm 2 (= period 2 (um)): 1	

=== gridded parameter sweep ===
gridded parameter sweep is not included.
=== flags ===
track_id:                          report-fixture-A
interpolate_over_parameters:       true
include_gridded_parameter_sweep:   false
include_scattered_parameter_sweep: false
angular_data_type:                 spherical
lattice_vectors_vary:              false
polarization_data_basis:           SP
polarization_interpolation_basis:  SP
poarization basis actually used:   SP
interpolate_over_incident_angles:  true
interpolate_over_wavelengths:      false
is lossless:                       false

=== Cheat sheet for debug ===
forward transmission sheet range:0 0 0 0
forward transmission sheet:
0
backward transmission sheet range:1 0 1 0
backward transmission sheet:

forward reflection sheet range:   0 0 0 0
forward reflection sheet:
0
backward reflection sheet range:  1 0 1 0
backward reflection sheet:


=== Data overview for forward propagation ===
Theta (degree, size = 2):  0 30
Phi (degree, size = 2):   0 180

Ref Order, size = 1:
0
0

Trn Order, size = 1:
0
0

Data dimension (     Cell type,    Wavelength,       TheUxKx,       PhiUyKy,   list_orders,       out_pol,        in_pol):
Ref:                         1,             2,             2,             2,             1,             2,             2,
Trn:                         1,             2,             2,             2,             1,             2,             2,

=== Data overview for backward propagation ===
Theta (degree, size = 0): 
Phi (degree, size = 0): 

Ref Order, size = 0:


Trn Order, size = 0:


Data dimension (     Cell type,    Wavelength,       TheUxKx,       PhiUyKy,   list_orders,       out_pol,        in_pol):
Ref:                         0,             0,             0,             0,             0,             0,             0,
Trn:                         0,             0,             0,             0,             0,             0,             0,

=== Efficiency for forward propagation ===
 Cell#       Wave    Theta      Phi   Order(x,y)  Pow[     S>S,      S>P,      P>S,      P>P]  Ang[     S>S,      S>P,      P>S,      P>P]  RE[     S>S,      S>P,      P>S,      P>P]  IM[     S>S,      S>P,      P>S,      P>P]
     0        0.5        0        0   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.5        0        0   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.5        0      180   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.5        0      180   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.5       30        0   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.5       30        0   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.5       30      180   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.5       30      180   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.6        0        0   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.6        0        0   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.6        0      180   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.6        0      180   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.6       30        0   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.6       30        0   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999

     0        0.6       30      180   R(  0,  0)     [       1,        0,  2.5e-09,   0.0625]     [       0,        0,        0,        0]    [       1,        0,        0,     0.25]    [       0,        0,    5e-05,        0]
     0        0.6       30      180   T(  0,  0)     [    0.25,    1e-08,        1,     0.25]     [      90,       90,       45,      180]    [       0,    1e-12,    0.707,     -0.5]    [     0.5,   0.0001,    0.707,        0]
Total output for S input: 1.25000001
Total output for P input: 1.312499999


=== Efficiency for backward propagation ===
 Cell#       Wave    Theta      Phi   Order(x,y)  Pow[     S>S,      S>P,      P>S,      P>P]  Ang[     S>S,      S>P,      P>S,      P>P]  RE[     S>S,      S>P,      P>S,      P>P]  IM[     S>S,      S>P,      P>S,      P>P]

)";

// Totals of model B worked out from the rows: at ux = 0 the transmitted order (1, 0) leaves at
// ux' = 0.8 / 1.5 and adds |ux' E / uz'|^2; at ux = 0.5 every propagating order adds its
// longitudinal field and the X input is divided by 1 + 0.5^2 / 0.75.
const char* const kGoldenB = R"(    wavelength   n_upper(+z)   n_lower(-z)    (size = 1)
           0.8       (1.5,0)         (1,0)

reciprocal lattice vector 1 (2pi/um) (size = 1): 
6.28
   0
reciprocal lattice vector 2 (2pi/um) (size = 1): 
   0
3.14
lattice vectors norm 1 (= period 1 (um)): 1	
lattice vectors norm 2 (= period 2 (um)): 2	

=== gridded parameter sweep ===
Number of parameters: 2
Parameter 1 (w, size = 2): 0.1 0.2
Parameter 2 (height_param, size = 1): 0.35

=== flags ===
track_id:                          report-fixture-B
interpolate_over_parameters:       true
include_gridded_parameter_sweep:   true
include_scattered_parameter_sweep: false
angular_data_type:                 unit_vector
lattice_vectors_vary:              false
polarization_data_basis:           XY
polarization_interpolation_basis:  Auto
poarization basis actually used:   XY
interpolate_over_incident_angles:  true
interpolate_over_wavelengths:      false
is lossless:                       false

=== Cheat sheet for debug ===
forward transmission sheet range:0 1 0 0
forward transmission sheet:
0
1
backward transmission sheet range:1 0 1 0
backward transmission sheet:

forward reflection sheet range:   0 2 0 0
forward reflection sheet:
 0
-1
 1
backward reflection sheet range:  1 0 1 0
backward reflection sheet:


=== Data overview for forward propagation ===
Unit vector x (size = 2):   0 0.5
Unit vector y (size = 1): 0

Ref Order, size = 2:
0 2
0 0

Trn Order, size = 2:
0 1
0 0

Data dimension (     Cell type,    Wavelength,       TheUxKx,       PhiUyKy,   list_orders,       out_pol,        in_pol):
Ref:                         2,             1,             2,             1,             2,             2,             2,
Trn:                         2,             1,             2,             1,             2,             2,             2,

=== Data overview for backward propagation ===
Unit vector x (size = 0): 
Unit vector y (size = 0): 

Ref Order, size = 0:


Trn Order, size = 0:


Data dimension (     Cell type,    Wavelength,       TheUxKx,       PhiUyKy,   list_orders,       out_pol,        in_pol):
Ref:                         0,             0,             0,             0,             0,             0,             0,
Trn:                         0,             0,             0,             0,             0,             0,             0,

=== Efficiency for forward propagation ===
         w  height_param       Wave       Ux       Uy   Order(x,y)  Pow[     X>X,      X>Y,      Y>X,      Y>Y]  Ang[     X>X,      X>Y,      Y>X,      Y>Y]  RE[     X>X,      X>Y,      Y>X,      Y>Y]  IM[     X>X,      X>Y,      Y>X,      Y>Y]
       0.1          0.35        0.8        0        0   R(  0,  0)     [    0.04,        0,        0,     0.04]     [       0,        0,        0,      180]    [     0.2,        0,        0,     -0.2]    [       0,        0,        0,        0]
       0.1          0.35        0.8        0        0   R(  2,  0)     [    0.01,        0,        0,     0.01]     [      90,        0,        0,       90]    [       0,        0,        0,        0]    [     0.1,        0,        0,      0.1]
       0.1          0.35        0.8        0        0   T(  0,  0)     [    0.64,     0.01,     0.01,     0.64]     [       0,        0,      180,       90]    [     0.8,      0.1,     -0.1,        0]    [       0,        0,        0,      0.8]
       0.1          0.35        0.8        0        0   T(  1,  0)     [    0.18,        0,     0.04,   0.0625]     [      45,        0,        0,        0]    [     0.3,        0,      0.2,     0.25]    [     0.3,        0,        0,        0]
Total output for X input: 0.951552795
Total output for Y input: 0.8184006211

       0.1          0.35        0.8      0.5        0   R(  0,  0)     [    0.04,        0,        0,     0.04]     [       0,        0,        0,      180]    [     0.2,        0,        0,     -0.2]    [       0,        0,        0,        0]
       0.1          0.35        0.8      0.5        0   R(  2,  0)     [    0.01,        0,        0,     0.01]     [      90,        0,        0,       90]    [       0,        0,        0,        0]    [     0.1,        0,        0,      0.1]
       0.1          0.35        0.8      0.5        0   T(  0,  0)     [    0.64,     0.01,     0.01,     0.64]     [       0,        0,      180,       90]    [     0.8,      0.1,     -0.1,        0]    [       0,        0,        0,      0.8]
       0.1          0.35        0.8      0.5        0   T(  1,  0)     [    0.18,        0,     0.04,   0.0625]     [      45,        0,        0,        0]    [     0.3,        0,      0.2,     0.25]    [     0.3,        0,        0,        0]
Total output for X input: 1.139910714
Total output for Y input: 0.9244642857

       0.2          0.35        0.8        0        0   R(  0,  0)     [    0.04,        0,        0,     0.04]     [       0,        0,        0,      180]    [     0.2,        0,        0,     -0.2]    [       0,        0,        0,        0]
       0.2          0.35        0.8        0        0   R(  2,  0)     [    0.01,        0,        0,     0.01]     [      90,        0,        0,       90]    [       0,        0,        0,        0]    [     0.1,        0,        0,      0.1]
       0.2          0.35        0.8        0        0   T(  0,  0)     [    0.64,     0.01,     0.01,     0.64]     [       0,        0,      180,       90]    [     0.8,      0.1,     -0.1,        0]    [       0,        0,        0,      0.8]
       0.2          0.35        0.8        0        0   T(  1,  0)     [    0.18,        0,     0.04,   0.0625]     [      45,        0,        0,        0]    [     0.3,        0,      0.2,     0.25]    [     0.3,        0,        0,        0]
Total output for X input: 0.951552795
Total output for Y input: 0.8184006211

       0.2          0.35        0.8      0.5        0   R(  0,  0)     [    0.04,        0,        0,     0.04]     [       0,        0,        0,      180]    [     0.2,        0,        0,     -0.2]    [       0,        0,        0,        0]
       0.2          0.35        0.8      0.5        0   R(  2,  0)     [    0.01,        0,        0,     0.01]     [      90,        0,        0,       90]    [       0,        0,        0,        0]    [     0.1,        0,        0,      0.1]
       0.2          0.35        0.8      0.5        0   T(  0,  0)     [    0.64,     0.01,     0.01,     0.64]     [       0,        0,      180,       90]    [     0.8,      0.1,     -0.1,        0]    [       0,        0,        0,      0.8]
       0.2          0.35        0.8      0.5        0   T(  1,  0)     [    0.18,        0,     0.04,   0.0625]     [      45,        0,        0,        0]    [     0.3,        0,      0.2,     0.25]    [     0.3,        0,        0,        0]
Total output for X input: 1.139910714
Total output for Y input: 0.9244642857


=== Efficiency for backward propagation ===
         w  height_param       Wave       Ux       Uy   Order(x,y)  Pow[     X>X,      X>Y,      Y>X,      Y>Y]  Ang[     X>X,      X>Y,      Y>X,      Y>Y]  RE[     X>X,      X>Y,      Y>X,      Y>Y]  IM[     X>X,      X>Y,      Y>X,      Y>Y]

)";

// Line of `text` that starts with `prefix` (empty when there is none).
std::string lineStarting(const std::string& text, const std::string& prefix) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

TEST(VerificationReport, WholeTextOfTwoModels) {
    test_support::ScratchDir dir("report-");
    struct Case {
        const char* what;
        std::function<ModelRecipe(const std::string&)> recipe;
        const char* golden;
    };
    const Case cases[] = {
        {"spherical, S/P, one cell", recipeA, kGoldenA},
        {"unit vectors, X/Y, gridded", recipeB, kGoldenB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model_path = dir.path("m.gswm");
        const GSWM model = gorvane_test::make_model(c.recipe(model_path));
        ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
        const GSTAT st = GM::export_verify_data(model);
        EXPECT_TRUE(st.is_success()) << st.get_message();
        EXPECT_TRUE(st.get_messages().empty()) << st.get_message();
        // The second model's report replaces the first one's.
        EXPECT_EQ(readReport(model_path + ".log"),
                  "grating file path: " + model_path + "\n" + c.golden);
        EXPECT_EQ(entries(dir.path("")), (std::set<std::string>{"m.gswm.log"}))
            << "no temporary file is left behind";
    }
}

// Every line of the report, the last one and blank ones included, ends with the platform's line
// end (CR LF on Windows), and the text between line ends is the same on every platform.
TEST(VerificationReport, LinesEndWithThePlatformsLineEnd) {
    test_support::ScratchDir dir("report-");
    const std::string model_path = dir.path("m.gswm");
    ASSERT_TRUE(GM::export_verify_data(gorvane_test::make_model(recipeA(model_path))).is_success());
    const std::string bytes = readFile(model_path + ".log");
    const std::string text = "grating file path: " + model_path + "\n" + kGoldenA;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    ASSERT_GT(lines, 10u);
    EXPECT_EQ(bytes.size(), text.size() + lines * (kLineEnd.size() - 1));
    const std::string first = "grating file path: " + model_path + kLineEnd;
    EXPECT_EQ(bytes.substr(0, first.size()), first);
    EXPECT_EQ(bytes.substr(bytes.size() - 2 * kLineEnd.size()), kLineEnd + kLineEnd);
    EXPECT_EQ(readReport(model_path + ".log"), text);
}

// Four Jones values of one order as four fields of eight characters: magnitudes below 1e-12
// are written as 0, 1e-12 itself in exponent form, three significant digits.
TEST(VerificationReport, FormatValues) {
    test_support::ScratchDir dir("report-");
    const std::string model_path = dir.path("m.gswm");
    const GSWM model = gorvane_test::make_model(recipeA(model_path));
    ASSERT_TRUE(GM::export_verify_data(model).is_success());
    const std::string text = readReport(model_path + ".log");
    struct Case {
        const char* row;  // start of the row
        int list;         // 0 powers, 1 phases, 2 real parts, 3 imaginary parts
        const char* expected;
    };
    const Case cases[] = {
        // Real parts (1, 0, 0, 0.25).
        {"     0        0.5        0        0   R(", 2, "       1,        0,        0,     0.25"},
        // Real parts (-1e-15, 1e-12, 0.70710678, -0.5).
        {"     0        0.5        0        0   T(", 2, "       0,    1e-12,    0.707,     -0.5"},
        // A power of 1e-8 gets its phase (90 degrees); 2.5e-9 does not.
        {"     0        0.5        0        0   T(", 1, "      90,       90,       45,      180"},
        {"     0        0.5        0        0   R(", 1, "       0,        0,        0,        0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::string line = lineStarting(text, c.row);
        ASSERT_FALSE(line.empty());
        std::size_t open = 0;
        for (int k = 0; k <= c.list; ++k) open = line.find('[', open) + 1;
        EXPECT_EQ(line.substr(open, line.find(']', open) - open), c.expected);
    }
}

// A k-vector model names its axes as such in the overview and in the efficiency heading.
TEST(VerificationReport, KVectorAxisNames) {
    test_support::ScratchDir dir("report-");
    ModelRecipe s = recipeB(dir.path("m.gswm"));
    s.ang_type = GSWM::K_VECTOR;
    const GSWM model = gorvane_test::make_model(s);
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
    ASSERT_TRUE(GM::export_verify_data(model).is_success());
    const std::string text = readReport(dir.path("m.gswm.log"));
    EXPECT_EQ(lineStarting(text, "K vector x"), "K vector x (radians/um*index, size = 2):   0 0.5");
    EXPECT_EQ(lineStarting(text, "K vector y"), "K vector y (radians/um*index, size = 1): 0");
    const std::string heading = "         w  height_param       Wave       Kx       Ky   Order(x,y)";
    EXPECT_EQ(lineStarting(text, "         w  height_param").substr(0, heading.size()), heading);
    EXPECT_NE(text.find("angular_data_type:                 k_vector\n"), std::string::npos);
}

// A side measured at one azimuth at normal incidence answers every sample of its expanded phi
// axis: the report lists the axis's 361 samples and one incidence point per sample.
TEST(VerificationReport, SinglePhiSideIsReportedOverItsExpandedAxis) {
    test_support::ScratchDir dir("report-");
    ModelRecipe s = recipeA(dir.path("m.gswm"));
    s.allow_single_phi = true;
    s.f_TheUxKx = vec({0.0});
    s.f_PhiUyKy = vec({0.0});
    const Eigen::Matrix2cd J = jones(0.5, 0.0, 0.0, 0.5);
    s.f_Rfar = gorvane_test::make_far(1, 2, 1, 1, 1, [&](int, int, int, int, int) { return J; });
    s.f_Tfar = s.f_Rfar;
    const GSWM model = gorvane_test::make_model(s);
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
    ASSERT_TRUE(model.is_phi_expanded(GSWM::FORWARD));
    ASSERT_TRUE(GM::export_verify_data(model).is_success());
    const std::string text = readReport(dir.path("m.gswm.log"));
    EXPECT_EQ(lineStarting(text, "Ref:"),
              "Ref:                         1,             2,             1,           361,"
              "             1,             2,             2,");
    std::size_t points = 0;
    for (std::size_t p = text.find("Total output for S input: 0.5\n"); p != std::string::npos;
         p = text.find("Total output for S input: 0.5\n", p + 1))
        ++points;
    EXPECT_EQ(points, 2u * 361u);  // two wavelengths; every sample keeps the order's power
}

// An angular type outside the three ends the report after the forward overview's heading;
// what was written stays, and the call fails with the type's name.
TEST(VerificationReport, UnknownAngularTypeKeepsTheTextSoFar) {
    test_support::ScratchDir dir("report-");
    const std::string model_path = dir.path("m.gswm");
    GSWM model = gorvane_test::make_model(recipeA(model_path));
    GSWMTestAccess::set_ang_type(model, GSWM::UNKNOWN);
    const GSTAT st = GM::export_verify_data(model);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_message(), "Unknown angular data type: unknown.");

    std::string expected = "grating file path: " + model_path + "\n" + kGoldenA;
    const std::string heading = "=== Data overview for forward propagation ===\n";
    expected = expected.substr(0, expected.find(heading) + heading.size());
    const std::string spherical = "angular_data_type:                 spherical";
    expected.replace(expected.find(spherical), spherical.size(),
                     "angular_data_type:                 unknown");
    EXPECT_EQ(readReport(model_path + ".log"), expected);
}

// A model whose tensors do not match its axes (it never passed its check) is refused before
// anything is read or written.
TEST(VerificationReport, UncheckedModelWithMismatchedTensorIsRefused) {
    test_support::ScratchDir dir("report-");
    ModelRecipe s = recipeA(dir.path("m.gswm"));
    s.f_TheUxKx = vec({0.0, 0.2, 0.4});
    const GSWM model = gorvane_test::make_model(s, false);
    const GSTAT st = GM::export_verify_data(model);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_last_code(), 146u);
    EXPECT_TRUE(entries(dir.path("")).empty());
}

// What stands at the report's name and is not a regular file is never replaced; a model
// without a path has no report. Every such call fails and leaves the folder as it was.
TEST(VerificationReport, RefusedTargetsStayUntouched) {
    struct Case {
        const char* what;
        // False when the file system cannot make what the case needs (wine has no symbolic
        // links); the case is then left out.
        std::function<bool(const fs::path& dir)> prepare;
        bool empty_path;
        std::function<void(const fs::path& dir)> check;
    };
    const Case cases[] = {
        {"a folder at the report's name",
         [](const fs::path& d) {
             fs::create_directory(d / "m.gswm.log");
             writeFile(d / "m.gswm.log" / "inside", "inside");
             return true;
         },
         false,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_directory(fs::symlink_status(d / "m.gswm.log")));
             EXPECT_EQ(readFile(d / "m.gswm.log" / "inside"), "inside");
         }},
        {"a link to a file at the report's name",
         [](const fs::path& d) {
             writeFile(d / "other.txt", "keep me");
             return makeLink(d / "other.txt", d / "m.gswm.log");
         },
         false,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "m.gswm.log")));
             EXPECT_EQ(readFile(d / "other.txt"), "keep me");
         }},
        {"a dangling link at the report's name",
         [](const fs::path& d) { return makeLink(d / "nowhere.txt", d / "m.gswm.log"); },
         false,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "m.gswm.log")));
             EXPECT_FALSE(fs::exists(fs::symlink_status(d / "nowhere.txt")));
         }},
        {"an empty model path",
         [](const fs::path& d) {
             writeFile(d / "m.gswm.log", "old report\n");
             return true;
         },
         true,
         [](const fs::path& d) {
             EXPECT_EQ(readFile(d / "m.gswm.log"), "old report\n");
             EXPECT_FALSE(fs::exists(fs::symlink_status(".log")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchDir dir("report-");
        const fs::path d = dir.path("");
        if (!c.prepare(d)) {
            std::cout << "left out (no symbolic links on this file system): " << c.what << "\n";
            continue;
        }
        const std::set<std::string> before = entries(d);
        const GSWM model =
            gorvane_test::make_model(recipeA(c.empty_path ? std::string() : dir.path("m.gswm")));
        const GSTAT st = GM::export_verify_data(model);
        EXPECT_FALSE(st.is_success());
        EXPECT_EQ(st.get_last_code(), 150u) << st.get_message();
        EXPECT_EQ(entries(d), before);
        c.check(d);
    }
}

#ifndef _WIN32
// Linux-only: the immutable flag of ext file systems (Windows has no such flag; root writes
// through a read-only attribute there too).
// Clears the immutable flag that the read-only test sets, also when the test fails.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const fs::path& dir) : dir_(dir) { set_ = change(true); }
    ~ImmutableFolder() {
        if (set_) change(false);
    }
    bool set() const { return set_; }

private:
    bool change(bool on) {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    fs::path dir_;
    bool set_ = false;
};

// A folder nobody may write into: the old report stays as it was and the call fails. Root
// writes through permission bits, so as root the folder is made immutable instead; where the
// file system does not allow that either, the test is skipped.
TEST(VerificationReport, ReadOnlyFolderKeepsTheOldReport) {
    test_support::ScratchDir scratch("report-");
    const fs::path d = fs::path(scratch.path("")) / "ro";
    fs::create_directory(d);
    writeFile(d / "m.gswm.log", "old report\n");
    fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
    struct RestoreWrite {
        fs::path d;
        ~RestoreWrite() {
            std::error_code ec;
            fs::permissions(d, fs::perms::owner_all, ec);
        }
    } restore{d};

    std::unique_ptr<ImmutableFolder> immutable;
    if (::access(d.c_str(), W_OK) == 0) {  // permission bits do not stop this process
        immutable = std::make_unique<ImmutableFolder>(d);
        if (!immutable->set())
            GTEST_SKIP() << "running with rights that write into read-only folders, and the "
                            "folder cannot be made immutable here";
    }

    const GSWM model = gorvane_test::make_model(recipeA((d / "m.gswm").string()));
    const GSTAT st = GM::export_verify_data(model);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_last_code(), 150u) << st.get_message();
    EXPECT_EQ(readFile(d / "m.gswm.log"), "old report\n");
    EXPECT_EQ(entries(d), (std::set<std::string>{"m.gswm.log"}));
}
#endif  // !_WIN32

}  // namespace
