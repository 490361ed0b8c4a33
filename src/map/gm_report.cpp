// Verification report: a plain-text account of what the plug-in made of a model file, written
// beside the model as "<model path>.log", its lines ending as the platform's text files do.
//
// The text is built in memory first and then written to a fresh file in the same folder, which
// is renamed over the report: a reader sees the old report or the whole new one, never half of
// one, and an existing report survives every failure. Anything at the report's name that is not
// a regular file (a folder, a link, a device) is left alone and the call fails.
#ifdef _WIN32
#include <windows.h>

#include "native_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "gm.h"
#include "gswm.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;

GSTAT not_written(const std::string& target, const std::string& reason) {
    return GSTAT::failed(150, {"Verification report '" + target + "' not written: " + reason});
}


// The tensor of (fb, rt) has the shape its axes, wavelengths and order list give, and the
// indices and lattice rows the report's loops need exist. Only a model that skipped its
// validity check can fail this.
bool side_readable(const GSWM& g, GSWM::FB fb, GSWM::RT rt, Eigen::Index ncell) {
    const GSWM::FarTensor& t = g.get_far(fb, rt);
    const Eigen::MatrixXi& ord = g.get_ord(fb, rt);
    const Eigen::Index nw = g.get_wave().size();
    const Eigen::Index n1 = g.get_TheUxKx(fb).size(), n2 = g.get_PhiUyKy(fb).size();
    // Nothing of this side is read when one of its loops is empty.
    if (ncell == 0 || nw == 0 || n1 == 0 || n2 == 0) return true;
    if (t.dimension(0) < ncell || t.dimension(1) != nw || t.dimension(2) != n1 ||
        t.dimension(3) != (g.is_phi_expanded(fb) ? 1 : n2) || t.dimension(4) != ord.rows() ||
        t.dimension(5) != 2 || t.dimension(6) != 2)
        return false;
    if (t.dimension(4) > 0 && ord.cols() != 2) return false;
    if (g.get_n_lower().size() != nw || g.get_n_upper().size() != nw) return false;
    const Eigen::MatrixXd& v1 = g.get_reci_lat_vec_1();
    const Eigen::MatrixXd& v2 = g.get_reci_lat_vec_2();
    const Eigen::Index rows = std::min(v1.rows(), v2.rows());
    return v1.cols() == 2 && v2.cols() == 2 && rows >= (g.is_lat_vec_varies() ? ncell : 1);
}

// Dimensions as the model answers them: a side expanded from one azimuth answers every
// sample of its phi axis.
std::vector<Eigen::Index> far_dims(const GSWM& g, GSWM::FB fb, GSWM::RT rt) {
    const GSWM::FarTensor& t = g.get_far(fb, rt);
    std::vector<Eigen::Index> d(7);
    for (int k = 0; k < 7; ++k) d[k] = t.dimension(k);
    if (g.is_phi_expanded(fb)) d[3] = g.get_PhiUyKy(fb).size();
    return d;
}

// Builds the whole report text. Returns false (text so far kept) for an unknown angular type.
bool build_report(const GSWM& g, std::ostream& os) {
    using FB = GSWM::FB;
    using RT = GSWM::RT;
    const Eigen::VectorXd& wave = g.get_wave();
    const Eigen::Index nw = wave.size();
    const bool xy = g.is_pol_interp_XY();

    os << "grating file path: " << g.get_filepath() << "\n";
    os << "    wavelength   n_upper(+z)   n_lower(-z)    (size = " << nw << ")\n";
    for (Eigen::Index i = 0; i < nw; ++i) {
        os << "    " << std::setw(10) << std::setprecision(3) << wave(i) << "    "
           << std::setw(10) << std::setprecision(3) << g.get_n_upper()(i) << "    "
           << std::setw(10) << std::setprecision(3) << g.get_n_lower()(i) << "\n";
    }
    os << "\n";

    const Eigen::MatrixXd& v1 = g.get_reci_lat_vec_1();
    const Eigen::MatrixXd& v2 = g.get_reci_lat_vec_2();
    os << "reciprocal lattice vector 1 (2pi/um) (size = " << v1.rows() << "): \n"
       << v1.transpose() << "\n";
    os << "reciprocal lattice vector 2 (2pi/um) (size = " << v2.rows() << "): \n"
       << v2.transpose() << "\n";
    os << "lattice vectors norm 1 (= period 1 (um)): ";
    for (Eigen::Index r = 0; r < v1.rows(); ++r) os << 2.0 * M_PI / v1.row(r).norm() << "\t";
    os << "\n";
    os << "lattice vectors norm 2 (= period 2 (um)): ";
    for (Eigen::Index r = 0; r < v2.rows(); ++r) os << 2.0 * M_PI / v2.row(r).norm() << "\t";
    os << "\n";
    os << "\n";

    const std::vector<std::string>& names = g.get_grid_names();
    const std::vector<Eigen::VectorXd>& values = g.get_grid_values();
    os << "=== gridded parameter sweep ===\n";
    if (g.is_incl_gridded()) {
        os << "Number of parameters: " << values.size() << "\n";
        for (std::size_t j = 0; j < values.size(); ++j) {
            os << "Parameter " << j + 1;
            // A vector without a name of its own is listed without one.
            if (j < names.size())
                os << " (" << names[j] << ", size = " << values[j].size() << ")";
            else
                os << " (no name, size = " << values[j].size() << ")";
            os << ": " << values[j].transpose() << "\n";
        }
        os << "\n";
    } else {
        os << "gridded parameter sweep is not included.\n";
    }

    os << std::boolalpha;
    os << "=== flags ===\n";
    os << "track_id:                          " << g.get_track_id() << "\n";
    os << "interpolate_over_parameters:       " << g.is_interp_par() << "\n";
    os << "include_gridded_parameter_sweep:   " << g.is_incl_gridded() << "\n";
    os << "include_scattered_parameter_sweep: " << g.is_incl_scattered() << "\n";
    os << "angular_data_type:                 " << g.get_ang_type_str() << "\n";
    os << "lattice_vectors_vary:              " << g.is_lat_vec_varies() << "\n";
    os << "polarization_data_basis:           " << g.get_pol_data_basis() << "\n";
    os << "polarization_interpolation_basis:  " << g.get_pol_interp_basis() << "\n";
    os << "poarization basis actually used:   " << (xy ? "XY" : "SP") << "\n";
    os << "interpolate_over_incident_angles:  " << g.is_interp_ang() << "\n";
    os << "interpolate_over_wavelengths:      " << g.is_interp_wave() << "\n";
    os << "is lossless:                       " << g.is_lossless() << "\n";
    os << "\n";

    os << "=== Cheat sheet for debug ===\n";
    os << "forward transmission sheet range:" << g.get_f_ordT_cheat_sheet_range().transpose()
       << "\n";
    os << "forward transmission sheet:\n" << g.get_f_ordT_cheat_sheet() << "\n";
    os << "backward transmission sheet range:" << g.get_b_ordT_cheat_sheet_range().transpose()
       << "\n";
    os << "backward transmission sheet:\n" << g.get_b_ordT_cheat_sheet() << "\n";
    os << "forward reflection sheet range:   " << g.get_f_ordR_cheat_sheet_range().transpose()
       << "\n";
    os << "forward reflection sheet:\n" << g.get_f_ordR_cheat_sheet() << "\n";
    os << "backward reflection sheet range:  " << g.get_b_ordR_cheat_sheet_range().transpose()
       << "\n";
    os << "backward reflection sheet:\n" << g.get_b_ordR_cheat_sheet() << "\n";
    os << "\n";

    const GSWM::ANG_TYPE ang = g.get_ang_type();
    const FB sides[2] = {GSWM::FORWARD, GSWM::BACKWARD};
    const char* words[2] = {"forward", "backward"};
    const char* label1 = nullptr;
    const char* label2 = nullptr;
    const char* head1 = nullptr;
    const char* head2 = nullptr;
    double angle_scale = 1.0;
    switch (ang) {
        case GSWM::SPHERICAL:
            label1 = "Theta (degree, ";
            label2 = "Phi (degree, ";
            head1 = "    Theta";
            head2 = "      Phi";
            angle_scale = kRadToDeg;
            break;
        case GSWM::UNIT_VECTOR:
            label1 = "Unit vector x (";
            label2 = "Unit vector y (";
            head1 = "       Ux";
            head2 = "       Uy";
            break;
        case GSWM::K_VECTOR:
            label1 = "K vector x (radians/um*index, ";
            label2 = "K vector y (radians/um*index, ";
            head1 = "       Kx";
            head2 = "       Ky";
            break;
        default:
            break;
    }

    for (int s = 0; s < 2; ++s) {
        const FB fb = sides[s];
        os << "=== Data overview for " << words[s] << " propagation ===\n";
        if (label1 == nullptr) return false;
        const Eigen::VectorXd& a1 = g.get_TheUxKx(fb);
        const Eigen::VectorXd& a2 = g.get_PhiUyKy(fb);
        os << label1 << "size = " << a1.size() << "): " << (a1 * angle_scale).transpose() << "\n";
        os << label2 << "size = " << a2.size() << "): " << (a2 * angle_scale).transpose() << "\n";
        os << "\n";
        const Eigen::MatrixXi& ordR = g.get_ord(fb, GSWM::REFLECTION);
        const Eigen::MatrixXi& ordT = g.get_ord(fb, GSWM::TRANSMISSION);
        os << "Ref Order, size = " << ordR.rows() << ":\n" << ordR.transpose() << "\n\n";
        os << "Trn Order, size = " << ordT.rows() << ":\n" << ordT.transpose() << "\n\n";
        os << "Data dimension (     Cell type,    Wavelength,       TheUxKx,       PhiUyKy,   "
              "list_orders,       out_pol,        in_pol):\n";
        os << "Ref:            ";
        for (Eigen::Index d : far_dims(g, fb, GSWM::REFLECTION)) os << std::setw(14) << d << ",";
        os << "\n";
        os << "Trn:            ";
        for (Eigen::Index d : far_dims(g, fb, GSWM::TRANSMISSION)) os << std::setw(14) << d << ",";
        os << "\n";
        os << "\n";
    }

    // Four Jones elements of one order as four fields of 8 characters; values too small to
    // tell from rounding noise are shown as 0.
    const auto format_values = [](double a, double b, double c, double d) {
        std::ostringstream f;
        f.imbue(std::locale::classic());
        const double v[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            if (k) f << ", ";
            f << std::setw(8) << std::setprecision(3) << (std::fabs(v[k]) < 1e-12 ? 0.0 : v[k]);
        }
        return f.str();
    };

    const bool has_grid_par = g.is_incl_gridded() && !names.empty();
    // One column per gridded parameter; a vector without a name gets a blank heading.
    std::vector<int> par_names_len(values.size(), 8);
    for (std::size_t p = 0; p < values.size() && p < names.size(); ++p)
        par_names_len[p] = std::max<int>(8, static_cast<int>(names[p].size()));
    const char* pol = xy ? "X>X,      X>Y,      Y>X,      Y>Y" : "S>S,      S>P,      P>S,      P>P";
    const char* in1 = xy ? "X" : "S";
    const char* in2 = xy ? "Y" : "P";
    const int ncell = g.get_num_cell_types();

    for (int s = 0; s < 2; ++s) {
        const FB fb = sides[s];
        os << "=== Efficiency for " << words[s] << " propagation ===\n";
        if (has_grid_par) {
            for (std::size_t p = 0; p < values.size(); ++p)
                os << "  " << std::setw(8) << (p < names.size() ? names[p] : std::string());
        } else {
            os << " Cell#";
        }
        os << "       Wave" << head1 << head2 << "   Order(x,y)  Pow[     " << pol << "]  Ang[     "
           << pol << "]  RE[     " << pol << "]  IM[     " << pol << "]\n";

        const Eigen::VectorXd& a1 = g.get_TheUxKx(fb);
        const Eigen::VectorXd& a2 = g.get_PhiUyKy(fb);
        for (int i = 0; i < ncell; ++i) {
            std::vector<int> par_idx;
            if (has_grid_par) par_idx = g.cell_index_to_par_index(i);
            for (Eigen::Index j = 0; j < nw; ++j) {
                for (Eigen::Index k = 0; k < a1.size(); ++k) {
                    for (Eigen::Index l = 0; l < a2.size(); ++l) {
                        double SXtot = 0.0, PYtot = 0.0;
                        for (RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
                            const Eigen::MatrixXi& ord = g.get_ord(fb, rt);
                            const Eigen::Index nord = g.get_far(fb, rt).dimension(4);
                            for (Eigen::Index m = 0; m < nord; ++m) {
                                const Eigen::Matrix2cd J = g.get_WTP_JM(
                                    i, static_cast<int>(j), static_cast<int>(k),
                                    static_cast<int>(l), static_cast<int>(m), fb, rt);
                                // (out, in) = (0,0), (1,0), (0,1), (1,1): input letter first
                                // in the heading.
                                const std::complex<double> E[4] = {J(0, 0), J(1, 0), J(0, 1),
                                                                   J(1, 1)};
                                double pw[4], ph[4];
                                for (int e = 0; e < 4; ++e) {
                                    pw[e] = std::norm(E[e]);
                                    ph[e] = pw[e] < 1e-8
                                                ? 0.0
                                                : std::atan2(E[e].imag(), E[e].real()) * kRadToDeg;
                                }
                                if (has_grid_par) {
                                    for (std::size_t p = 0; p < values.size(); ++p)
                                        os << "  " << std::setw(par_names_len[p])
                                           << std::setprecision(3) << values[p](par_idx[p]);
                                } else {
                                    os << std::setw(6) << i;
                                }
                                os << std::setw(11) << std::setprecision(5) << wave(j)
                                   << std::setw(9) << std::setprecision(5) << a1(k) * angle_scale
                                   << std::setw(9) << std::setprecision(5) << a2(l) * angle_scale
                                   << (rt == GSWM::REFLECTION ? "   R(" : "   T(") << std::setw(3)
                                   << ord(m, 0) << "," << std::setw(3) << ord(m, 1) << ")"
                                   << "     [" << format_values(pw[0], pw[1], pw[2], pw[3])
                                   << "]     [" << format_values(ph[0], ph[1], ph[2], ph[3])
                                   << "]    ["
                                   << format_values(E[0].real(), E[1].real(), E[2].real(),
                                                    E[3].real())
                                   << "]    ["
                                   << format_values(E[0].imag(), E[1].imag(), E[2].imag(),
                                                    E[3].imag())
                                   << "]\n";

                                double SXacc = pw[0] + pw[1];
                                double PYacc = pw[2] + pw[3];
                                if (xy) {
                                    // Transverse X/Y powers leave out the field along z; add it,
                                    // and divide by the power of a unit transverse input field.
                                    const Eigen::Vector3d uin = g.get_rayIn(
                                        fb, static_cast<int>(k), static_cast<int>(l),
                                        static_cast<int>(j));
                                    const Eigen::Vector3d uout = g.get_rayOut(
                                        fb, rt, i, static_cast<int>(j), static_cast<int>(k),
                                        static_cast<int>(l), static_cast<int>(m));
                                    if (uout.z() != 0.0) {
                                        const std::complex<double> EzXin =
                                            -(uout.x() * E[0] + uout.y() * E[1]) / uout.z();
                                        const std::complex<double> EzYin =
                                            -(uout.x() * E[2] + uout.y() * E[3]) / uout.z();
                                        const double Einx2 =
                                            1.0 + uin.x() * uin.x() / (uin.z() * uin.z());
                                        const double Einy2 =
                                            1.0 + uin.y() * uin.y() / (uin.z() * uin.z());
                                        SXacc = (SXacc + std::norm(EzXin)) / Einx2;
                                        PYacc = (PYacc + std::norm(EzYin)) / Einy2;
                                    }
                                }
                                SXtot += SXacc;
                                PYtot += PYacc;
                            }
                        }
                        os << "Total output for " << in1 << " input: " << std::setprecision(10)
                           << SXtot << "\n";
                        os << "Total output for " << in2 << " input: " << std::setprecision(10)
                           << PYtot << "\n";
                        os << "\n";
                    }
                }
            }
        }
        os << "\n";
    }
    return true;
}

// The text is built with line feeds and written as binary: on Windows every line feed becomes
// CR LF, as a text-mode file there would write it.
std::string platform_lines(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

#ifdef _WIN32
std::string win_error_text(DWORD err) {
    return std::error_code(static_cast<int>(err), std::system_category()).message();
}

// Writes all of `text` to a new file in the report's folder and moves it over the report.
GSTAT replace_file(const std::string& target, const std::string& text) {
    const std::wstring wtarget = nativePath(target).wstring();
    const DWORD attrs = GetFileAttributesW(wtarget.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        // A folder, a link or a junction keeps its name; the move would replace a link itself.
        if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            return not_written(target, "something other than a regular file has that name");
    } else {
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            return not_written(target, win_error_text(err));
    }

    // Unique within the process by the counter, across processes by the process id.
    static std::atomic<unsigned long> counter{0};
    std::string tmp;
    std::wstring wtmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = 0;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = target + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(counter++);
        wtmp = nativePath(tmp).wstring();
        h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        err = GetLastError();
        if (h == INVALID_HANDLE_VALUE && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE)
        return not_written(target, "cannot create " + tmp + ": " + win_error_text(err));

    const auto give_up = [&](const std::string& what, DWORD code) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        DeleteFileW(wtmp.c_str());
        return not_written(target, what + ": " + win_error_text(code));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, text.data() + done, chunk, &n, nullptr) || n == 0)
            return give_up("cannot write " + tmp, GetLastError());
        done += n;
    }
    // On disk before the move, so a crash cannot leave an empty report in place of the old one.
    if (!FlushFileBuffers(h)) return give_up("cannot write " + tmp, GetLastError());
    const BOOL closed = CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    if (!closed) return give_up("cannot write " + tmp, GetLastError());
    if (!MoveFileExW(wtmp.c_str(), wtarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return give_up("cannot replace it with " + tmp, GetLastError());
    return GSTAT();
}
#else
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes all of `text` to a new file in the report's folder and renames it over the report.
GSTAT replace_file(const std::string& target, const std::string& text) {
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return not_written(target, "something other than a regular file has that name");
    } else if (errno != ENOENT) {
        return not_written(target, errno_text(errno));
    }

    // Unique within the process by the counter, across processes by the process id.
    static std::atomic<unsigned long> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return not_written(target, "cannot create " + tmp + ": " + errno_text(errno));

    const auto give_up = [&](const std::string& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return not_written(target, what + ": " + errno_text(err));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("cannot write " + tmp, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // On disk before the rename, so a crash cannot leave an empty report in place of the old one.
    if (::fsync(fd) != 0) return give_up("cannot write " + tmp, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return give_up("cannot write " + tmp, errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return give_up("cannot replace it with " + tmp, errno);
    return GSTAT();
}
#endif

}  // namespace

GSTAT GM::export_verify_data(const GSWM& gswm) {
    const std::string target = gswm.get_filepath() + ".log";
    // Without a model path the name would be a hidden ".log" in whatever folder is current.
    if (gswm.get_filepath().empty()) return not_written(target, "the model has no file path");

    const Eigen::Index ncell = gswm.get_num_cell_types();
    // A gridded model shows each cell's parameter values: every parameter needs one.
    bool readable = true;
    if (gswm.is_incl_gridded() && !gswm.get_grid_names().empty() && ncell > 0)
        for (const Eigen::VectorXd& v : gswm.get_grid_values()) readable = readable && v.size() > 0;
    if (!readable) return GSTAT::failed(146, {gswm.get_filepath()});
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            if (!side_readable(gswm, fb, rt, ncell))
                return GSTAT::failed(146, {gswm.get_filepath()});

    std::ostringstream os;
    // The report reads the same whatever locale the host made global.
    os.imbue(std::locale::classic());
    const bool complete = build_report(gswm, os);
    GSTAT st = replace_file(target, platform_lines(os.str()));
    if (!complete) st += GSTAT::failed(98, {gswm.get_ang_type_str()});
    return st;
}
