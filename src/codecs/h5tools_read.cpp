#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "h5tools.h"
#include "h5tools_read_template.h"

using namespace h5detail;

namespace {

using cd = std::complex<double>;
constexpr const char* kTensorLabel = "complex<double>_tensor";

inline cd to_complex(const cd& v) { return v; }
inline cd to_complex(double v) { return cd(v, 0.0); }

// An open rank-7 dataset: its handles (closed in reverse order of opening), whether it is a
// complex compound (else it holds plain floats), the file's seven dimensions and the element count.
struct OpenTensor {
    H5File file;
    H5Group group;
    H5Dataset dset;
    H5Type ftype;
    H5Space space;
    bool is_complex = false;
    std::array<hsize_t, 7> dims{};
    std::size_t count = 0;
};

// Checks shared by both rank-7 readers.
GSTAT open_tensor(const Names& n, OpenTensor& t) {
    GSTAT st = open_dataset(n, kTensorLabel, t.file, t.group, t.dset);
    if (!st.is_success()) return st;
    t.ftype.reset(H5Dget_type(t.dset.get()));
    if (!t.ftype) return fail_at(13, n);
    // Two float members are not enough: they must be called "r" and "i", or the library's
    // by-name conversion would silently leave the target untouched.
    t.is_complex = h5tools::H5T_convertible_to_complex(t.ftype.get()) &&
                   is_ri_compound(t.ftype.get(), [](H5T_class_t c) { return c == H5T_FLOAT; });
    if (!t.is_complex && H5Tget_class(t.ftype.get()) != H5T_FLOAT) return fail_at(13, n);

    t.space.reset(H5Dget_space(t.dset.get()));
    Shape shape;
    if (!t.space || !read_shape(t.space.get(), shape)) return fail_at(7, n);
    if (shape.rank != 7)
        return GSTAT::failed(14, {"7", std::to_string(shape.rank), n.name, n.group, n.file});
    std::copy(shape.dims.begin(), shape.dims.end(), t.dims.begin());
    if (!checked_count(t.dims.data(), 7, sizeof(cd), t.count)) return fail_at(7, n);
    return st;
}

// The tensor's extents are the file's dimensions in reverse order (already checked to fit).
std::array<Eigen::Index, 7> tensor_extents(const std::array<hsize_t, 7>& dims) {
    std::array<Eigen::Index, 7> e{};
    for (int k = 0; k < 7; ++k) e[k] = static_cast<Eigen::Index>(dims[6 - k]);
    return e;
}

// Column-major source (first index fastest) into a row-major target (last index fastest) over
// the same index order: every index is reversed in significance, a transposition in seven
// dimensions. Done tile by tile so that both sides touch whole cache lines: a tile spans a few
// of the source's fastest dimensions (contiguous reads) and a few of the target's fastest
// dimensions (contiguous writes). Dimensions of extent 1 are dropped first.
class ReverseLayout {
public:
    static constexpr std::size_t kTileSide = 32;  // elements per side; 32 x 32 complex = 16 KiB

    explicit ReverseLayout(const std::array<Eigen::Index, 7>& extents) {
        for (int k = 0; k < 7; ++k)
            if (extents[k] != 1) {
                orig_.push_back(k);
                f_.push_back(static_cast<std::size_t>(extents[k]));
            }
        m_ = static_cast<int>(f_.size());
        ds_.assign(m_, 1);
        for (int k = m_ - 2; k >= 0; --k) ds_[k] = ds_[k + 1] * f_[k + 1];
        if (m_ < 2) return;
        // Source side: dimensions 0..p-1 whole and dimension p in chunks of cp.
        p_ = 0;
        prodH_ = 1;
        while (p_ < m_ - 2 && prodH_ * f_[p_] < kTileSide) prodH_ *= f_[p_++];
        cp_ = std::min(f_[p_], (kTileSide + prodH_ - 1) / prodH_);
        // Target side: dimension q in chunks of cq and dimensions q+1..m-1 whole.
        q_ = m_ - 1;
        prodT_ = 1;
        while (q_ > p_ + 1 && prodT_ * f_[q_] < kTileSide) prodT_ *= f_[q_--];
        cq_ = std::min(f_[q_], (kTileSide + prodT_ - 1) / prodT_);
        // Target offsets of the source-side tile elements, enumerated column-major with the
        // chunk index of p slowest, so a partial chunk is a prefix of the table.
        dst_h_.resize(prodH_ * cp_);
        for (std::size_t h = 0; h < dst_h_.size(); ++h) {
            std::size_t r = h, off = 0;
            for (int k = 0; k < p_; ++k) {
                off += (r % f_[k]) * ds_[k];
                r /= f_[k];
            }
            dst_h_[h] = off + r * ds_[p_];
        }
        src_t_.resize(prodT_ * cq_);
    }

    // Whether a transposition is needed at all (one dimension above 1 keeps the order).
    bool trivial() const { return m_ < 2; }
    int rank() const { return m_; }
    std::size_t extent(int k) const { return f_[k]; }
    int original_dim(int k) const { return orig_[k]; }
    int p() const { return p_; }
    int q() const { return q_; }
    std::size_t cp() const { return cp_; }
    std::size_t cq() const { return cq_; }
    std::size_t prodT() const { return prodT_; }

    // Copies a box of the array, given by its start and extent per kept dimension, from `src`
    // (the box alone, column-major and compact) into its place in the whole row-major `dst`.
    // The box holds whole dimensions 0..p-1 and q+1..m-1, and its extents along p and q are
    // multiples of the chunks except at the array's end.
    template <typename S>
    void copy_box(const S* src, const std::vector<std::size_t>& start,
                  const std::vector<std::size_t>& box, cd* dst) {
        std::vector<std::size_t> ss(m_);
        std::size_t a = 1;
        for (int k = 0; k < m_; ++k) {
            ss[k] = a;
            a *= box[k];
        }
        for (std::size_t t = 0; t < src_t_.size(); ++t) {
            std::size_t r = t, off = 0;
            for (int k = m_ - 1; k > q_; --k) {
                off += (r % f_[k]) * ss[k];
                r /= f_[k];
            }
            src_t_[t] = off + r * ss[q_];
        }
        std::size_t dst_base = 0;
        for (int k = 0; k < m_; ++k) dst_base += start[k] * ds_[k];

        const int nmid = q_ - p_ - 1;
        std::array<std::size_t, 7> idx{};
        for (std::size_t p0 = 0; p0 < box[p_]; p0 += cp_) {
            const std::size_t H = prodH_ * std::min(cp_, box[p_] - p0);
            std::size_t s_mid = p0 * ss[p_], d_mid = dst_base + p0 * ds_[p_];
            idx.fill(0);
            for (;;) {
                for (std::size_t q0 = 0; q0 < box[q_]; q0 += cq_) {
                    const std::size_t T = prodT_ * std::min(cq_, box[q_] - q0);
                    const S* sb = src + s_mid + q0 * ss[q_];
                    cd* db = dst + d_mid + q0 * ds_[q_];
                    const std::size_t* st = src_t_.data();
                    for (std::size_t h = 0; h < H; ++h) {
                        const S* s = sb + h;
                        cd* d = db + dst_h_[h];
                        for (std::size_t t = 0; t < T; ++t) d[t] = to_complex(s[st[t]]);
                    }
                }
                // Next position of the middle dimensions, last one fastest (the target's order).
                int k = nmid - 1;
                for (; k >= 0; --k) {
                    const int dim = p_ + 1 + k;
                    if (++idx[k] < box[dim]) {
                        s_mid += ss[dim];
                        d_mid += ds_[dim];
                        break;
                    }
                    s_mid -= (idx[k] - 1) * ss[dim];
                    d_mid -= (idx[k] - 1) * ds_[dim];
                    idx[k] = 0;
                }
                if (k < 0) break;
            }
        }
    }

private:
    std::vector<int> orig_;
    std::vector<std::size_t> f_, ds_;
    int m_ = 0, p_ = 0, q_ = 0;
    std::size_t prodH_ = 1, cp_ = 1, prodT_ = 1, cq_ = 1;
    std::vector<std::size_t> dst_h_, src_t_;
};

// Reads the dataset box by box into a buffer of at most `budget` elements and reorders each box
// into the row-major target. Boxes are cut along one dimension s between the tile's source and
// target sides, so each box is a handful of long contiguous runs of the file.
template <typename S>
bool read_reordered(hid_t dset, hid_t mem_type, hid_t file_space, ReverseLayout& plan,
                    std::size_t total, std::size_t budget, cd* dst) {
    const int m = plan.rank();
    std::vector<std::size_t> f(m);
    for (int k = 0; k < m; ++k) f[k] = plan.extent(k);
    std::vector<std::size_t> ss(m);
    std::size_t a = 1;
    for (int k = 0; k < m; ++k) {
        ss[k] = a;
        a *= f[k];
    }

    // Cut dimension s and its step; dims s+1..q-1 are taken one index at a time and q by chunks.
    int s = -1;
    std::size_t step = 0;
    const int p = plan.p(), q = plan.q();
    if (total > budget) {
        for (int c = q; c >= p; --c) {
            const std::size_t unit = c == q ? plan.cq() : (c == p ? plan.cp() : 1);
            const std::size_t outer = c == q ? plan.prodT() : plan.prodT() * std::min(plan.cq(), f[q]);
            const std::size_t per_index = outer * ss[c];
            if (per_index * unit <= budget || c == p) {
                s = c;
                step = std::max<std::size_t>(unit, budget / per_index / unit * unit);
                step = std::min(step, f[c]);
                break;
            }
        }
    }

    std::vector<S> buf;
    std::vector<std::size_t> start(m, 0), box(f);
    auto read_box = [&]() -> bool {
        std::array<hsize_t, 7> fstart{}, fcount{};
        fcount.fill(1);
        std::size_t n = 1;
        for (int k = 0; k < m; ++k) {
            const int j = 6 - plan.original_dim(k);
            fstart[j] = start[k];
            fcount[j] = box[k];
            n *= box[k];
        }
        if (buf.size() < n) buf.resize(n);
        if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, fstart.data(), nullptr, fcount.data(),
                                nullptr) < 0)
            return false;
        const hsize_t mn = n;
        H5Space mspace(H5Screate_simple(1, &mn, nullptr));
        if (!mspace) return false;
        if (H5Dread(dset, mem_type, mspace.get(), file_space, H5P_DEFAULT, buf.data()) < 0)
            return false;
        plan.copy_box(buf.data(), start, box, dst);
        return true;
    };

    if (s < 0) return read_box();

    // Odometer over the cut: q's chunks slowest, then dims q-1..s+1, then s (the file's order).
    const int lo = s, hi = q;
    std::vector<std::size_t> cur(m, 0), inc(m, 1);
    for (int k = lo; k <= hi; ++k) inc[k] = k == s ? step : (k == q ? plan.cq() : 1);
    for (;;) {
        for (int k = lo; k <= hi; ++k) {
            start[k] = cur[k];
            box[k] = std::min(inc[k], f[k] - cur[k]);
        }
        if (!read_box()) return false;
        int k = lo;
        for (; k <= hi; ++k) {
            cur[k] += inc[k];
            if (cur[k] < f[k]) break;
            cur[k] = 0;
        }
        if (k > hi) break;
    }
    return true;
}

// Copies a fixed-length string value: the bytes up to its first zero byte.
std::string fixed_string(const char* p, std::size_t size) {
    const void* z = std::memchr(p, 0, size);
    return std::string(p, z ? static_cast<const char*>(z) - p : size);
}

}  // namespace

bool h5tools::H5T_convertible_to_complex(hid_t datatype) {
    H5Guard guard;
    if (H5Tget_class(datatype) != H5T_COMPOUND || H5Tget_nmembers(datatype) != 2) return false;
    for (unsigned k = 0; k < 2; ++k) {
        H5Type member(H5Tget_member_type(datatype, k));
        if (!member || H5Tget_class(member.get()) != H5T_FLOAT) return false;
    }
    return true;
}

GSTAT h5tools::r_dset(Tensor7cd& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    const Names n(filename, groupName, datasetName);
    H5Guard guard;
    OpenTensor t;
    GSTAT st = open_tensor(n, t);
    if (!st.is_success()) return st;
    const H5Dataset& dset = t.dset;
    const H5Type& ftype = t.ftype;
    const bool is_complex = t.is_complex;
    const std::size_t count = t.count;

    Tensor7cd tmp;
    try {
        tmp.resize(tensor_extents(t.dims));
    } catch (const std::bad_alloc&) {
        return fail_at(7, n);
    }
    if (count > 0) {
        if (is_complex) {
            H5Type holder;
            const hid_t mtype = complex_read_type(ftype.get(), holder);
            if (mtype < 0 || H5Dread(dset.get(), mtype, H5S_ALL, H5S_ALL, H5P_DEFAULT, tmp.data()) < 0)
                return fail_at(7, n);
        } else {
            // Read the doubles packed into the front of the storage, then spread them out from
            // the back: element k moves to 2k, which is never below any value still to be read.
            double* raw = reinterpret_cast<double*>(tmp.data());
            if (H5Dread(dset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw) < 0)
                return fail_at(7, n);
            for (std::size_t k = count; k-- > 0;) {
                const double v = raw[k];
                raw[2 * k + 1] = 0.0;
                raw[2 * k] = v;
            }
        }
    }
    data = std::move(tmp);
    return st;
}

GSTAT h5tools::r_dset(Tensor7cdRow& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    const Names n(filename, groupName, datasetName);
    H5Guard guard;
    OpenTensor t;
    GSTAT st = open_tensor(n, t);
    if (!st.is_success()) return st;
    const H5Dataset& dset = t.dset;
    const H5Type& ftype = t.ftype;
    const bool is_complex = t.is_complex;
    const std::size_t count = t.count;

    const std::array<Eigen::Index, 7> ext = tensor_extents(t.dims);
    try {
        Tensor7cdRow tmp(ext);
        if (count > 0) {
            ReverseLayout plan(ext);
            H5Type holder;
            const hid_t mtype = is_complex ? complex_read_type(ftype.get(), holder) : H5T_NATIVE_DOUBLE;
            if (mtype < 0) return fail_at(7, n);
            bool ok = false;
            if (plan.trivial()) {
                // At most one dimension above 1: both layouts are the file's order.
                if (is_complex) {
                    ok = H5Dread(dset.get(), mtype, H5S_ALL, H5S_ALL, H5P_DEFAULT, tmp.data()) >= 0;
                } else {
                    std::vector<double> raw(count);
                    ok = H5Dread(dset.get(), mtype, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()) >= 0;
                    for (std::size_t k = 0; ok && k < count; ++k) tmp.data()[k] = cd(raw[k], 0.0);
                }
            } else {
                // A contiguous dataset is read in boxes of about 1 MiB that stay in cache while
                // they are reordered; chunked or compact storage is read whole (at most one
                // dataset's worth of extra memory), so no chunk is decompressed twice.
                H5Plist dcpl(H5Dget_create_plist(dset.get()));
                const bool contiguous = dcpl && H5Pget_layout(dcpl.get()) == H5D_CONTIGUOUS;
                const std::size_t budget = contiguous ? (std::size_t{1} << 16) : count;
                if (is_complex)
                    ok = read_reordered<cd>(dset.get(), mtype, t.space.get(), plan, count, budget,
                                            tmp.data());
                else
                    ok = read_reordered<double>(dset.get(), mtype, t.space.get(), plan, count,
                                                budget, tmp.data());
            }
            if (!ok) return fail_at(7, n);
        }
        data = std::move(tmp);
    } catch (const std::bad_alloc&) {
        return fail_at(7, n);
    }
    return st;
}

GSTAT h5tools::r_dset(Eigen::MatrixXi& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    return read_dense(data, filename, groupName, datasetName);
}

GSTAT h5tools::r_dset(Eigen::MatrixXd& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    return read_dense(data, filename, groupName, datasetName);
}

GSTAT h5tools::r_dset(Eigen::VectorXcd& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    return read_dense(data, filename, groupName, datasetName);
}

GSTAT h5tools::r_dset(Eigen::VectorXd& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    return read_dense(data, filename, groupName, datasetName);
}

GSTAT h5tools::r_dset(double& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    const Names n(filename, groupName, datasetName);
    H5Guard guard;
    H5File file;
    H5Group group;
    H5Dataset dset;
    GSTAT st = open_dataset(n, "double", file, group, dset);
    if (!st.is_success()) return st;

    H5Type ftype(H5Dget_type(dset.get()));
    if (!ftype || H5Tget_class(ftype.get()) != H5T_FLOAT) return fail_at(8, n);
    H5Space space(H5Dget_space(dset.get()));
    Shape shape;
    if (!space || !read_shape(space.get(), shape)) return fail_at(7, n);
    if (shape.null_space) return fail_at(9, n);
    for (hsize_t d : shape.dims)
        if (d != 1) return fail_at(9, n);

    double value = 0.0;
    if (H5Dread(dset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
        return fail_at(7, n);
    data = value;
    return st;
}

GSTAT h5tools::r_dset(std::vector<std::string>& data, const char* filename, const char* groupName,
                      const char* datasetName) {
    const Names n(filename, groupName, datasetName);
    H5Guard guard;
    H5File file;
    H5Group group;
    H5Dataset dset;
    GSTAT st = open_dataset(n, "string_vector", file, group, dset);
    if (!st.is_success()) return st;

    H5Type ftype(H5Dget_type(dset.get()));
    if (!ftype || H5Tget_class(ftype.get()) != H5T_STRING) return fail_at(11, n);
    H5Space space(H5Dget_space(dset.get()));
    Shape shape;
    if (!space || !read_shape(space.get(), shape)) return fail_at(7, n);
    if (shape.rank != 1) return fail_rank(12, shape.rank, n);

    std::size_t count = 0;
    if (!checked_count(shape.dims.data(), 1, sizeof(char*), count)) return fail_at(7, n);
    const htri_t is_vlen = H5Tis_variable_str(ftype.get());
    if (is_vlen < 0) return fail_at(11, n);

    std::vector<std::string> out;
    try {
        out.reserve(count);
        if (count > 0 && is_vlen > 0) {
            // One pointer per element, each owned by the library until released.
            std::vector<char*> ptrs(count, nullptr);
            struct Release {
                std::vector<char*>& p;
                ~Release() {
                    for (char* s : p)
                        if (s) H5free_memory(s);
                }
            } release{ptrs};
            if (H5Dread(dset.get(), ftype.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, ptrs.data()) < 0)
                return fail_at(7, n);
            for (char* s : ptrs) out.emplace_back(s ? s : "");
        } else if (count > 0) {
            // Fixed-length elements, each the type's size, ending at their first zero byte.
            const std::size_t size = H5Tget_size(ftype.get());
            std::size_t bytes = 0;
            const hsize_t total[2] = {shape.dims[0], size};
            if (size == 0 || !checked_count(total, 2, 1, bytes)) return fail_at(7, n);
            std::vector<char> raw(bytes, '\0');
            if (H5Dread(dset.get(), ftype.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()) < 0)
                return fail_at(7, n);
            for (std::size_t k = 0; k < count; ++k) out.push_back(fixed_string(raw.data() + k * size, size));
        }
    } catch (const std::bad_alloc&) {
        return fail_at(7, n);
    }
    data = std::move(out);
    return st;
}

GSTAT h5tools::r_attr(bool& boolValue, const char* filename, const char* groupName,
                      const char* attrName) {
    const Names n(filename, groupName, attrName);
    H5Guard guard;
    H5File file;
    H5Group group;
    GSTAT st = open_file_and_group(n, "attribute", "bool", file, group);
    if (!st.is_success()) return st;
    H5Attribute attr(H5Aopen(group.get(), n.name.c_str(), H5P_DEFAULT));
    if (!attr) return fail_at(3, n);

    // One integer value (or an enumeration over one) of at most 8 bytes, read with its own type
    // into an 8-byte buffer: zero in every integer encoding is all zero bytes.
    H5Type ftype(H5Aget_type(attr.get()));
    H5Space space(H5Aget_space(attr.get()));
    if (!ftype || !space) return fail_at(6, n);
    const H5T_class_t cls = H5Tget_class(ftype.get());
    bool integral = cls == H5T_INTEGER;
    if (cls == H5T_ENUM) {
        H5Type base(H5Tget_super(ftype.get()));
        integral = base && H5Tget_class(base.get()) == H5T_INTEGER;
    }
    const std::size_t size = H5Tget_size(ftype.get());
    if (!integral || size == 0 || size > 8 || H5Sget_simple_extent_npoints(space.get()) != 1)
        return fail_at(6, n);

    unsigned char raw[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (H5Aread(attr.get(), ftype.get(), raw) < 0) return fail_at(6, n);
    boolValue = std::any_of(raw, raw + size, [](unsigned char b) { return b != 0; });
    return st;
}

GSTAT h5tools::r_attr(std::string& stringValue, const char* filename, const char* groupName,
                      const char* attrName) {
    const Names n(filename, groupName, attrName);
    H5Guard guard;
    H5File file;
    H5Group group;
    GSTAT st = open_file_and_group(n, "attribute", "string", file, group);
    if (!st.is_success()) return st;
    H5Attribute attr(H5Aopen(group.get(), n.name.c_str(), H5P_DEFAULT));
    if (!attr) return fail_at(3, n);

    H5Type ftype(H5Aget_type(attr.get()));
    H5Space space(H5Aget_space(attr.get()));
    const htri_t is_vlen = ftype ? H5Tis_variable_str(ftype.get()) : -1;
    const std::size_t fail_code = is_vlen > 0 ? 4 : 5;
    if (!ftype || !space || is_vlen < 0) return fail_at(fail_code, n);
    // Exactly one value: the buffers below hold one string.
    if (H5Sget_simple_extent_npoints(space.get()) != 1) return fail_at(fail_code, n);

    if (is_vlen > 0) {
        char* s = nullptr;
        if (H5Aread(attr.get(), ftype.get(), &s) < 0) return fail_at(4, n);
        std::string value;
        try {
            value = s ? s : "";
        } catch (const std::bad_alloc&) {
            H5free_memory(s);
            return fail_at(4, n);
        }
        if (s) H5free_memory(s);
        stringValue = std::move(value);
        return st;
    }

    // Anything else is taken as raw bytes up to the first zero. Types that may hold pointers
    // (sequences, references, and compounds or arrays that could contain them) would hand out
    // library memory as bytes and are refused.
    const H5T_class_t cls = H5Tget_class(ftype.get());
    if (cls == H5T_VLEN || cls == H5T_REFERENCE || cls == H5T_COMPOUND || cls == H5T_ARRAY)
        return fail_at(5, n);
    const std::size_t size = std::max<std::size_t>(H5Aget_storage_size(attr.get()), H5Tget_size(ftype.get()));
    std::string value;
    try {
        std::vector<char> raw(size + 1, '\0');
        if (H5Aread(attr.get(), ftype.get(), raw.data()) < 0) return fail_at(5, n);
        value = fixed_string(raw.data(), size);
    } catch (const std::bad_alloc&) {
        return fail_at(5, n);
    }
    stringValue = std::move(value);
    return st;
}
