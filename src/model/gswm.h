#pragma once
// GSWM: the in-memory sub-wavelength grating model. Axes, refractive indices, lattice
// vectors, order lists and the far-field Jones tensors of one grating, filled once by a
// loader, checked and post-processed, then read-only: any number of threads may call the
// const operations at once.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json_fwd.hpp>
#include <unsupported/Eigen/CXX11/Tensor>

#include "gm.h"
#include "gstat.h"

class GSWM {
public:
    // Plain enumerations with fixed values: they are stored in files and passed as ints.
    enum FB { FORWARD = 0, BACKWARD = 1 };
    enum RT { REFLECTION = 0, TRANSMISSION = 1 };
    enum ANG_TYPE { SPHERICAL = 0, UNIT_VECTOR = 1, K_VECTOR = 2, UNKNOWN = 3 };

    // Far field, indexed (cell, wave, axis 1, axis 2, order row, out pol, in pol). Row-major,
    // so one order's 2x2 Jones block and all orders of one grid point are contiguous: the
    // ray path reads exactly that.
    using FarTensor = Eigen::Tensor<std::complex<double>, 7, Eigen::RowMajor>;
    // Near field: declared for completeness, never filled.
    using NearTensor = Eigen::Tensor<std::complex<double>, 8>;
    // Bracketing sample indices (p1, p2) and their weights (w1, w2) of one axis.
    using IndexPair = Eigen::Vector2i;
    using WeightPair = Eigen::Vector2d;
    // Ordered (cell type index, weight) pairs.
    using CellList = std::vector<std::pair<int, double>>;

    // The grid points of one far-field look-up that carry weight, in the blending order
    // (wavelength outermost, then axis 1, then axis 2). Both kinds of a side share the side's
    // axes, so one list serves the reflected and the transmitted look-up of a ray and cell:
    // `point` numbers a grid point of the tensors (cell, wavelength, axis 1, axis 2) and the
    // offset of its first Jones block in a kind's tensor is point times that kind's order
    // count. On a side whose azimuths are computed when read, the point leaves the azimuth
    // out and wave/phi name the corner's samples.
    struct FarCorners {
        const void* model = nullptr;  // the model, side and cell the points belong to
        int fb = -1;
        int cell = -1;
        std::ptrdiff_t shape[4] = {0, 0, 0, 0};  // tensor dimensions the indices were checked on
        int n = 0;
        double w[8];
        std::ptrdiff_t point[8];
        int wave[8];
        int phi[8];
    };
    // Order look-up tables larger than this are refused (a few widely spread orders would
    // otherwise ask for gigabytes).
    static constexpr std::int64_t kMaxCheatSheetEntries = std::int64_t(1) << 24;
    // Samples of the phi axis made from a single azimuth at normal incidence.
    static constexpr int kExpandedPhiSamples = 361;

    GSWM();

    // ---- Loaders: the outcome is kept in stat_ (read it with get_stat) ------------------
    // The root members of a JSON model that place its cells on a surface (the map section and
    // its interpolation switch): the map's business, not the model's.
    static constexpr const char* kJsonMapSection = "spatial_variation_or_parameter_scan";
    static constexpr const char* kJsonMapInterpolation = "interpolate_over_spatial_parameter";
    // With `map_part`, a model that loads also hands over those members of its one parse as an
    // object (without the ones the file lacks), so the map reads the very text the model read.
    void load_json(const std::string& filepath, nlohmann::json* map_part = nullptr);
    void load_gswm(const std::string& filepath);
    void load_h5(const std::string& filepath);

    // ---- Validity check and post-load pipeline -----------------------------------------
    GSTAT check_format_validity() const;
    void check_and_postprocess_loaded_data();
    GSTAT build_cheat_sheet();
    // One table for one order list; refuses tables over kMaxCheatSheetEntries.
    static GSTAT build_cheat_sheet(const Eigen::MatrixXi& ord, Eigen::MatrixXi& cheat_sheet,
                                   Eigen::Vector4i& cheat_sheet_range);
    GSTAT check_XYSP();
    GSTAT expand_phi_dim_for_single_theta0_and_SPbasis();
    GSTAT use_phi0_for_theta0_forXYbasis();

    // ---- Plain accessors ----------------------------------------------------------------
    const GSTAT& get_stat() const { return stat_; }
    const std::string& get_filepath() const { return filepath_; }
    const std::string& get_version() const { return version; }
    const std::string& get_track_id() const { return track_id; }
    bool is_interp_par() const { return interp_par; }
    bool is_incl_near() const { return incl_near; }
    bool is_incl_gridded() const { return incl_gridded; }
    bool is_incl_scattered() const { return incl_scattered; }
    const ANG_TYPE& get_ang_type() const { return ang_type; }
    bool is_lat_vec_varies() const { return lat_vec_varies; }
    const std::string& get_pol_data_basis() const { return pol_data_basis; }
    const std::string& get_pol_interp_basis() const { return pol_interp_basis; }
    bool is_interp_ang() const { return interp_ang; }
    bool is_interp_wave() const { return interp_wave; }
    bool is_lossless() const { return lossless; }
    bool is_allow_single_phi() const { return allow_single_phi; }
    bool is_pol_interp_XY() const { return pol_interp_XY; }
    const Eigen::VectorXd& get_wave() const { return wave; }
    const Eigen::VectorXcd& get_n_lower() const { return n_lower; }
    const Eigen::VectorXcd& get_n_upper() const { return n_upper; }
    const Eigen::MatrixXd& get_reci_lat_vec_1() const { return reci_lat_vec_1; }
    const Eigen::MatrixXd& get_reci_lat_vec_2() const { return reci_lat_vec_2; }
    // The far-field tensors as held. A side whose single measured azimuth was expanded keeps
    // that azimuth only (phi dimension 1) while its phi axis has kExpandedPhiSamples samples;
    // get_WTP_JM and the interpolation answer every sample of the axis.
    const FarTensor& get_f_Rfar() const { return f_Rfar; }
    const FarTensor& get_f_Tfar() const { return f_Tfar; }
    const NearTensor& get_f_Rnear() const { return f_Rnear; }
    const NearTensor& get_f_Tnear() const { return f_Tnear; }
    const Eigen::MatrixXi& get_f_ordR() const { return f_ordR; }
    const Eigen::MatrixXi& get_f_ordT() const { return f_ordT; }
    const Eigen::VectorXd& get_f_TheUxKx() const { return f_TheUxKx; }
    const Eigen::VectorXd& get_f_PhiUyKy() const { return f_PhiUyKy; }
    const FarTensor& get_b_Rfar() const { return b_Rfar; }
    const FarTensor& get_b_Tfar() const { return b_Tfar; }
    const NearTensor& get_b_Rnear() const { return b_Rnear; }
    const NearTensor& get_b_Tnear() const { return b_Tnear; }
    const Eigen::MatrixXi& get_b_ordR() const { return b_ordR; }
    const Eigen::MatrixXi& get_b_ordT() const { return b_ordT; }
    const Eigen::VectorXd& get_b_TheUxKx() const { return b_TheUxKx; }
    const Eigen::VectorXd& get_b_PhiUyKy() const { return b_PhiUyKy; }
    const std::vector<std::string>& get_grid_names() const { return grid_names; }
    const std::vector<Eigen::VectorXd>& get_grid_values() const { return grid_values; }
    const std::vector<std::string>& get_scat_names() const { return scat_names; }
    const Eigen::MatrixXd& get_scat_values() const { return scat_values; }
    const Eigen::MatrixXi& get_f_ordR_cheat_sheet() const { return f_ordR_cheat_sheet; }
    const Eigen::MatrixXi& get_f_ordT_cheat_sheet() const { return f_ordT_cheat_sheet; }
    const Eigen::Vector4i& get_f_ordR_cheat_sheet_range() const { return f_ordR_cheat_sheet_range; }
    const Eigen::Vector4i& get_f_ordT_cheat_sheet_range() const { return f_ordT_cheat_sheet_range; }
    const Eigen::MatrixXi& get_b_ordR_cheat_sheet() const { return b_ordR_cheat_sheet; }
    const Eigen::MatrixXi& get_b_ordT_cheat_sheet() const { return b_ordT_cheat_sheet; }
    const Eigen::Vector4i& get_b_ordR_cheat_sheet_range() const { return b_ordR_cheat_sheet_range; }
    const Eigen::Vector4i& get_b_ordT_cheat_sheet_range() const { return b_ordT_cheat_sheet_range; }

    // Overrides of the file's switches, used only while a surface is being built.
    void set_interp_ang(bool v) { interp_ang = v; }
    void set_interp_wave(bool v) { interp_wave = v; }
    void set_interp_cell(bool v) { interp_par = v; }

    // ---- Selectors by side and kind -------------------------------------------------------
    const FarTensor& get_far(FB fb, RT rt) const {
        if (fb == FORWARD) return rt == REFLECTION ? f_Rfar : f_Tfar;
        return rt == REFLECTION ? b_Rfar : b_Tfar;
    }
    // True when side fb holds one measured azimuth at normal incidence whose samples along
    // the phi axis are computed when read (see get_f_Rfar).
    bool is_phi_expanded(FB fb) const { return expansion(fb).active; }
    // Sample k of an expanded side is phi_expanded_at(..., k, phi_expanded_core(...)); the
    // core does not depend on k, so a look-up that reads several samples of one grid point
    // computes it once. Only for sides where is_phi_expanded holds.
    Eigen::Matrix2cd phi_expanded_core(FB fb, RT rt, int idx_cell, int idx_wave,
                                       int idx_order) const;
    Eigen::Matrix2cd phi_expanded_at(FB fb, RT rt, int idx_cell, int idx_wave, int idx_order,
                                     int idx_phi, const Eigen::Matrix2cd& core) const;
    const Eigen::MatrixXi& get_ord(FB fb, RT rt) const {
        if (fb == FORWARD) return rt == REFLECTION ? f_ordR : f_ordT;
        return rt == REFLECTION ? b_ordR : b_ordT;
    }
    const Eigen::VectorXd& get_TheUxKx(FB fb) const { return fb == FORWARD ? f_TheUxKx : b_TheUxKx; }
    const Eigen::VectorXd& get_PhiUyKy(FB fb) const { return fb == FORWARD ? f_PhiUyKy : b_PhiUyKy; }
    const Eigen::VectorXcd& get_nappr(FB fb) const { return fb == FORWARD ? n_lower : n_upper; }
    const Eigen::VectorXcd& get_nexit(FB fb, RT rt) const;
    Eigen::Vector2d get_reci_lat_vec_1_by_cell(int icell) const;
    Eigen::Vector2d get_reci_lat_vec_2_by_cell(int icell) const;
    double get_reci_lat_vec_1_norm(int icell) const;
    double get_reci_lat_vec_2_norm(int icell) const;
    double get_lat_vec_1_norm(int icell) const;
    double get_lat_vec_2_norm(int icell) const;
    // Direction of the lattice vector row in the x-y plane, radians (atan2(y, x)).
    double get_reci_lat_vec_1_angle(int icell) const;
    double get_reci_lat_vec_2_angle(int icell) const;
    // The model's number of cell types, from its sweep: the product of the gridded parameter
    // lengths, the rows of the scattered table, or 1. Every check and look-up uses this one
    // number; the validity check refuses a tensor (of either side, axes or not) that holds
    // another count. Saturates at the int range (such a model is always refused).
    int get_num_cell_types() const;
    const std::string& get_ang_type_str() const;
    const std::wstring& get_ang_type_wstr() const;

    // ---- Orders, cells, directions ---------------------------------------------------------
    // Row of order (m1, m2) in the list of (fb, rt), or -1.
    // Inline: the ray path asks it for orders of every traced ray.
    int get_order_idx(int m1, int m2, FB fb, RT rt) const {
        const bool f = fb == FORWARD, r = rt == REFLECTION;
        const Eigen::MatrixXi& sheet =
            f ? (r ? f_ordR_cheat_sheet : f_ordT_cheat_sheet)
              : (r ? b_ordR_cheat_sheet : b_ordT_cheat_sheet);
        const Eigen::Vector4i& range =
            f ? (r ? f_ordR_cheat_sheet_range : f_ordT_cheat_sheet_range)
              : (r ? b_ordR_cheat_sheet_range : b_ordT_cheat_sheet_range);
        if (m1 < range(0) || m1 > range(1) || m2 < range(2) || m2 > range(3)) return -1;
        // Differences in 64 bits: orders near the int limits must not wrap.
        const std::int64_t i = std::int64_t(m1) - range(0);
        const std::int64_t j = std::int64_t(m2) - range(2);
        if (i >= sheet.rows() || j >= sheet.cols()) return -1;
        return sheet(i, j);
    }
    // True when get_order_idx answers r for every row r of the list of (fb, rt) (no order is
    // listed twice), as found when the tables were last built.
    bool is_order_list_direct(FB fb, RT rt) const { return order_list_direct_[fb][rt]; }
    // (output index, input index) of a two-letter code (input letter first); (999, 999) if unknown.
    static std::pair<int, int> pol_code_to_pol_index(const std::string& pol_code);
    Eigen::Matrix2cd get_WTP_JM(int idx_cell, int idx_wave, int idx_theUxKx, int idx_phiUyKy,
                                int idx_order, FB fb, RT rt) const;
    int par_index_to_cell_index(const std::vector<int>& par_index) const;
    std::vector<int> cell_index_to_par_index(int icell) const;
    Eigen::Vector3d get_rayIn(FB fb, int iTheUxKx, int iPhiUyKy, int iwave) const;
    Eigen::Vector3d get_rayOut(FB fb, RT rt, int icell, int iwave, int iTheUxKx, int iPhiUyKy,
                               int iord) const;
    // A null order means every order of (fb, rt) and is pointed at that list; otherwise it
    // must be one 1 x 2 order.
    GSTAT check_order(const Eigen::MatrixXi*& order, FB fb, RT rt) const;

    // ==== Far-field interpolation and parameter cell look-up ===============================
    // Defined in gswm_getdata.cpp (not in gswm.cpp). The per-ray path: reads only.
    GSTAT get_WTP_index(double waveIn, double theUxKxIn, double phiUyKyIn, IndexPair& idx_wave,
                        IndexPair& idx_theUxKx, IndexPair& idx_phiUyKy, WeightPair& w_wave,
                        WeightPair& w_theUxKx, WeightPair& w_phiUyKy, FB fb) const;
    GSTAT get_far_WTP(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                      const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                      const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy, int idx_celltype,
                      const Eigen::MatrixXi*& order, const Eigen::Vector2cd& inPol, FB fb, RT rt,
                      Eigen::MatrixXcd& data) const;
    // The look-up in steps, for callers that blend several kinds or cells of one grid search:
    // far_corners checks the indices against the tensor of (fb, rt) and lists the corners;
    // prefetch_far starts loading what blend_far will read (a hint, so that several look-ups
    // wait for memory at once); blend_far is get_far_WTP (accurate or not) from those corners
    // and, when power is given, also writes each row's |field|^2 there. The corners serve
    // either kind of their side when its tensor has the shape they were checked on; corners
    // of another model, side or cell, or a tensor of another shape, are refused (101), never
    // read.
    GSTAT far_corners(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                      const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                      const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy, int idx_celltype,
                      FB fb, RT rt, FarCorners& corners) const;
    void prefetch_far(const FarCorners& corners, FB fb, RT rt) const;
    // Forms of the blend, all giving the same values to rounding: the wide one (four doubles
    // per register, on processors that have such instructions; the default), the narrow one
    // (two per register), and the plain reference that every platform compiles and tests hold
    // the others to. A form the processor lacks falls back to the next one down.
    enum class BlendForm { Wide, Narrow, Reference };
    static void set_blend_form(BlendForm form);
    static BlendForm get_blend_form();  // the form in use
    static void set_wide_blend(bool allowed);  // Wide or Narrow
    static bool is_wide_blend_active();
    GSTAT blend_far(const FarCorners& corners, int idx_celltype, const Eigen::MatrixXi*& order,
                    const Eigen::Vector2cd& inPol, FB fb, RT rt, bool accurate,
                    Eigen::MatrixXcd& data, double* power = nullptr) const;
    GSTAT get_far_WTP_accurate(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                               const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                               const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                               int idx_celltype, const Eigen::MatrixXi*& order,
                               const Eigen::Vector2cd& inPol, FB fb, RT rt,
                               Eigen::MatrixXcd& data) const;
    GSTAT get_far_WTP(double waveIn, double theUxKxIn, double phiUyKyIn, int idx_celltype,
                      const Eigen::MatrixXi*& order, const Eigen::Vector2cd& inPol, FB fb, RT rt,
                      Eigen::MatrixXcd& data, bool accurate_interp) const;
    GSTAT get_far_WTP_scalar(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                             const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                             const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                             int idx_celltype, const Eigen::MatrixXi* order,
                             const std::string& pol_code, FB fb, RT rt,
                             Eigen::VectorXcd& data) const;
    GSTAT get_far_WTP_scalar(double waveIn, double theUxKxIn, double phiUyKyIn, int idx_celltype,
                             const Eigen::MatrixXi* order, const std::string& pol_code, FB fb,
                             RT rt, Eigen::VectorXcd& data) const;
    void adjust_phi(double& phi, FB fb) const;
    GSTAT findcell_par(const Eigen::VectorXd& parval, CellList& cell_weight) const;
    // ==== end of the far-field interpolation block ==========================================

private:
    // Tests and the in-memory model builder fill the members directly.
    friend struct GSWMTestAccess;

    // What turns the measured Jones matrix of a single-azimuth side into the matrix at each
    // sample of its phi axis: a few 2x2 bases per sample and per outgoing direction, no copy
    // of the far field.
    struct PhiExpansion {
        // Bases of one outgoing direction (per lattice, wavelength and order row).
        struct Out {
            int pole_set = -1;         // along the normal: index into pole_sets, else -1
            Eigen::Matrix2cd to_xy;    // S/P to X/Y at the measured azimuth
            Eigen::Matrix2cd to_sp;    // X/Y to S/P of a direction off the normal
        };
        bool active = false;
        Eigen::Matrix2cd in0;                          // incident X/Y to S/P at the measured azimuth
        std::vector<Eigen::Matrix2cd> in_k;            // incident S/P to X/Y at each sample
        std::vector<std::vector<Eigen::Matrix2cd>> pole_sets;  // outgoing X/Y to S/P per sample
        std::vector<Out> out[2];                       // by RT: (lattice, wave, order row)
        std::vector<int> lattice_key;                  // per cell; empty: one lattice for all
        Eigen::Index n_wave = 0;
        Eigen::Index n_ord[2] = {0, 0};
    };
    const PhiExpansion& expansion(FB fb) const { return fb == FORWARD ? f_expand_ : b_expand_; }
    const PhiExpansion::Out& expansion_out(FB fb, RT rt, int idx_cell, int idx_wave,
                                           int idx_order) const;
    // Writes every sample of an expanded side into its tensors (only for a basis conversion
    // after the expansion, which must see the samples as data).
    void materialize_phi_expansion(FB fb);

    // Both index forms of the far-field look-up: order check, corners, blend.
    GSTAT corners_then_blend(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                             const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                             const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                             int idx_celltype, const Eigen::MatrixXi*& order,
                             const Eigen::Vector2cd& inPol, FB fb, RT rt, bool accurate,
                             Eigen::MatrixXcd& data) const;
    FarTensor& get_far2(FB fb, RT rt) {
        return const_cast<FarTensor&>(std::as_const(*this).get_far(fb, rt));
    }
    Eigen::VectorXd& get_PhiUyKy2(FB fb) { return fb == FORWARD ? f_PhiUyKy : b_PhiUyKy; }

    // Legacy amplitude/phase readers of load_h5; they report into stat_.
    void load_h5_v2_amp_phase(const std::string& filepath, Eigen::Tensor<double, 4>& amplitude,
                              Eigen::Tensor<double, 4>& phase);
    void load_h5_v1_amp_phase(const std::string& filepath, Eigen::Tensor<double, 4>& amplitude,
                              Eigen::Tensor<double, 4>& phase);

    // get_num_cell_types in 64 bits (saturating), for the check's messages.
    std::int64_t cell_type_count() const;

    // Rewrites every stored Jones matrix between the S/P and X/Y bases.
    GSTAT convert_pol_basis(bool to_xy);
    // The matrices of one (cell, wavelength, first-angle sample) of the tensor of (fb, rt):
    // the slice one thread of the conversion owns.
    void convert_pol_basis_row(FarTensor& t, FB fb, RT rt, bool to_xy, Eigen::Index c,
                               Eigen::Index w, Eigen::Index i1) const;
    // The tensor of (fb, rt) has the shape of its axes, wavelengths and order list, and the
    // indices and lattice rows its grid points need exist: walking it reads nothing outside.
    bool far_walkable(FB fb, RT rt) const;

    // Threads of the post-load conversions: 0 takes the machine's cores (one for small
    // models); tests set a count to compare the results of different counts.
    unsigned post_load_threads_ = 0;

    GSTAT stat_;
    std::string filepath_;
    std::string version;
    std::string track_id;
    bool incl_gridded = false;
    bool incl_scattered = false;
    ANG_TYPE ang_type = UNKNOWN;
    bool lat_vec_varies = false;
    std::string pol_data_basis;
    std::string pol_interp_basis;
    bool pol_interp_XY = false;
    bool interp_ang = true;
    bool interp_wave = false;
    bool interp_par = true;
    bool lossless = false;
    bool allow_single_phi = false;
    Eigen::VectorXd wave;
    Eigen::VectorXcd n_lower;
    Eigen::VectorXcd n_upper;
    Eigen::MatrixXd reci_lat_vec_1;
    Eigen::MatrixXd reci_lat_vec_2;
    FarTensor f_Rfar;
    FarTensor f_Tfar;
    Eigen::MatrixXi f_ordR;
    Eigen::MatrixXi f_ordT;
    Eigen::VectorXd f_TheUxKx;
    Eigen::VectorXd f_PhiUyKy;
    FarTensor b_Rfar;
    FarTensor b_Tfar;
    Eigen::MatrixXi b_ordR;
    Eigen::MatrixXi b_ordT;
    Eigen::VectorXd b_TheUxKx;
    Eigen::VectorXd b_PhiUyKy;
    std::vector<std::string> grid_names;
    std::vector<Eigen::VectorXd> grid_values;
    std::vector<std::string> scat_names;
    Eigen::MatrixXd scat_values;
    Eigen::MatrixXi f_ordT_cheat_sheet;
    Eigen::MatrixXi f_ordR_cheat_sheet;
    Eigen::Vector4i f_ordR_cheat_sheet_range{1, 0, 1, 0};
    Eigen::Vector4i f_ordT_cheat_sheet_range{1, 0, 1, 0};
    Eigen::MatrixXi b_ordR_cheat_sheet;
    Eigen::MatrixXi b_ordT_cheat_sheet;
    Eigen::Vector4i b_ordR_cheat_sheet_range{1, 0, 1, 0};
    Eigen::Vector4i b_ordT_cheat_sheet_range{1, 0, 1, 0};
    bool incl_near = false;
    NearTensor f_Rnear;
    NearTensor f_Tnear;
    NearTensor b_Rnear;
    NearTensor b_Tnear;
    PhiExpansion f_expand_;
    PhiExpansion b_expand_;
    bool order_list_direct_[2][2] = {{false, false}, {false, false}};
};
