#pragma once
// Pieces shared by the h5tools readers: opening file, group and object with the right status
// message, shape and size checks, and the one generic reader behind every matrix and vector
// target. Included by the reader implementation only; every function here expects the caller to
// hold an H5Guard.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "file_session.h"
#include "h5guard.h"
#include "h5tools.h"

namespace h5detail {

// Names of the object being read, as they appear in status keywords (a null pointer reads as "").
struct Names {
    std::string file, group, name;
    Names(const char* f, const char* g, const char* n)
        : file(f ? f : ""), group(g ? g : ""), name(n ? n : "") {}
};

// Messages whose keywords are the object, its group and its file.
inline GSTAT fail_at(std::size_t code, const Names& n) {
    return GSTAT::failed(code, {n.name, n.group, n.file});
}
inline GSTAT fail_rank(std::size_t code, int rank, const Names& n) {
    return GSTAT::failed(code, {std::to_string(rank), n.name, n.group, n.file});
}

// Refuses every external link met on the way to an object: it would open another file by
// name (possibly a FIFO, or one that changes meanwhile) behind the reader's back.
inline herr_t refuse_external_link(const char*, const char*, const char*, const char*, unsigned*,
                                   hid_t, void*) {
    return -1;
}

// Access properties of class `cls` (group or dataset access, both kinds of link access).
inline hid_t local_links_only(hid_t cls) {
    hid_t lapl = H5Pcreate(cls);
    if (lapl >= 0 && H5Pset_elink_cb(lapl, refuse_external_link, nullptr) < 0) {
        H5Pclose(lapl);
        return H5I_INVALID_HID;
    }
    return lapl;
}

// Error printing off, file opened read-only, group opened by its path. Within a load the file
// comes from the load's FileSession (one open file for all reads); otherwise only a regular
// file is opened.
inline GSTAT open_file_and_group(const Names& n, const char* kind, const std::string& label,
                                 H5File& file, H5Group& group) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (FileSession* session = FileSession::find(n.file)) {
        file.reset(session->reopen_hdf5());
    } else {
        if (FileSession::is_regular(n.file))
            file.reset(H5Fopen(n.file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    }
    if (!file) return GSTAT::failed(1, {kind, label, n.name, n.group, n.file});
    H5Plist gapl(local_links_only(H5P_GROUP_ACCESS));
    if (gapl) group.reset(H5Gopen2(file.get(), n.group.c_str(), gapl.get()));
    if (!group) return GSTAT::failed(2, {n.group, kind, label, n.name, n.file});
    return GSTAT();
}

// A dataset whose elements live in other files (external storage, or a virtual dataset mapping
// other files) is refused like an external link.
inline bool data_in_this_file(hid_t dset) {
    H5Plist dcpl(H5Dget_create_plist(dset));
    return dcpl && H5Pget_external_count(dcpl.get()) == 0 &&
           H5Pget_layout(dcpl.get()) != H5D_VIRTUAL;
}

inline GSTAT open_dataset(const Names& n, const char* label, H5File& file, H5Group& group,
                          H5Dataset& dset) {
    GSTAT st = open_file_and_group(n, "dataset", label, file, group);
    if (!st.is_success()) return st;
    H5Plist dapl(local_links_only(H5P_DATASET_ACCESS));
    if (dapl) dset.reset(H5Dopen2(group.get(), n.name.c_str(), dapl.get()));
    if (!dset || !data_in_this_file(dset.get())) return fail_at(7, n);
    return st;
}

// Rank and dimensions of a dataspace. A null dataspace (no element at all) has rank 0 like a
// scalar; `null_space` tells them apart.
struct Shape {
    int rank = -1;
    bool null_space = false;
    std::vector<hsize_t> dims;
};

inline bool read_shape(hid_t space, Shape& shape) {
    shape.null_space = H5Sget_simple_extent_type(space) == H5S_NULL;
    shape.rank = H5Sget_simple_extent_ndims(space);
    if (shape.rank < 0) return false;
    shape.dims.assign(static_cast<std::size_t>(shape.rank), 0);
    if (shape.rank > 0 && H5Sget_simple_extent_dims(space, shape.dims.data(), nullptr) < 0)
        return false;
    return true;
}

// Element count of the dimensions, refused when it (or any single dimension) would not fit the
// address space for elements of `elem_size` bytes.
inline bool checked_count(const hsize_t* dims, std::size_t rank, std::size_t elem_size,
                          std::size_t& count) {
    const std::uint64_t limit = static_cast<std::uint64_t>(PTRDIFF_MAX) / elem_size;
    std::uint64_t n = 1;
    for (std::size_t k = 0; k < rank; ++k) {
        const std::uint64_t d = dims[k];
        if (d > limit) return false;
        if (d != 0 && n > limit / d) return false;
        n *= d;
    }
    count = static_cast<std::size_t>(n);
    return true;
}

// A compound that holds exactly the members "r" and "i" (in any order), each of a class that
// `member_ok` accepts. The library matches compound members by name when converting, so other
// names would read as nothing at all.
template <typename ClassTest>
bool is_ri_compound(hid_t type, ClassTest member_ok) {
    if (H5Tget_class(type) != H5T_COMPOUND || H5Tget_nmembers(type) != 2) return false;
    for (const char* member : {"r", "i"}) {
        const int idx = H5Tget_member_index(type, member);
        if (idx < 0) return false;
        const H5T_class_t cls = H5Tget_member_class(type, static_cast<unsigned>(idx));
        if (!member_ok(cls)) return false;
    }
    return true;
}

// The memory form of a complex number: "r" at byte 0 and "i" at byte 8, both native doubles.
inline hid_t make_complex_memtype() {
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(double) * 2);
    if (t < 0) return t;
    if (H5Tinsert(t, "r", 0, H5T_NATIVE_DOUBLE) < 0 ||
        H5Tinsert(t, "i", sizeof(double), H5T_NATIVE_DOUBLE) < 0) {
        H5Tclose(t);
        return H5I_INVALID_HID;
    }
    return t;
}

// Memory type for a complex read. When the stored type is byte for byte the memory form, the
// stored type itself is used: the library then copies instead of converting member by member,
// which is an order of magnitude faster for large tensors.
inline hid_t complex_read_type(hid_t file_type, H5Type& holder) {
    holder.reset(make_complex_memtype());
    if (!holder) return H5I_INVALID_HID;
    if (H5Tequal(file_type, holder.get()) > 0) return file_type;
    return holder.get();
}

// What the generic dense reader needs to know about each element type.
template <typename Scalar>
struct DenseTraits;

template <>
struct DenseTraits<int> {
    static constexpr const char* dataTypeStr = "int";
    static constexpr std::size_t wrong_class = 17;
    static bool accepts(hid_t type) { return H5Tget_class(type) == H5T_INTEGER; }
    static hid_t mem_type(hid_t, H5Type&) { return H5T_NATIVE_INT; }
};

template <>
struct DenseTraits<double> {
    static constexpr const char* dataTypeStr = "double";
    static constexpr std::size_t wrong_class = 8;
    static bool accepts(hid_t type) { return H5Tget_class(type) == H5T_FLOAT; }
    static hid_t mem_type(hid_t, H5Type&) { return H5T_NATIVE_DOUBLE; }
};

template <>
struct DenseTraits<std::complex<double>> {
    static constexpr const char* dataTypeStr = "complex<double>";
    static constexpr std::size_t wrong_class = 16;
    // Numeric members convert to double; anything else, or other member names, is refused.
    static bool accepts(hid_t type) {
        return is_ri_compound(type, [](H5T_class_t c) { return c == H5T_FLOAT || c == H5T_INTEGER; });
    }
    static hid_t mem_type(hid_t file_type, H5Type& holder) {
        return complex_read_type(file_type, holder);
    }
};

// The matrix and vector readers: one dataset read whole into a dense column-major target. The
// file's element order is kept, so a dataset of dimensions (d0, d1) becomes d1 rows by d0 columns.
template <typename Dense>
GSTAT read_dense(Dense& data, const char* filename, const char* groupName, const char* datasetName) {
    using Scalar = typename Dense::Scalar;
    using Traits = DenseTraits<Scalar>;
    constexpr bool is_vector = Dense::ColsAtCompileTime == 1;
    const std::string label = std::string(Traits::dataTypeStr) + (is_vector ? "_vector" : "_matrix");
    const Names n(filename, groupName, datasetName);

    H5Guard guard;
    H5File file;
    H5Group group;
    H5Dataset dset;
    GSTAT st = open_dataset(n, label.c_str(), file, group, dset);
    if (!st.is_success()) return st;

    H5Type ftype(H5Dget_type(dset.get()));
    if (!ftype || !Traits::accepts(ftype.get())) return fail_at(Traits::wrong_class, n);

    H5Space space(H5Dget_space(dset.get()));
    Shape shape;
    if (!space || !read_shape(space.get(), shape)) return fail_at(7, n);

    Eigen::Index rows = 0, cols = 0;
    if (is_vector) {
        hsize_t len = 0;
        bool ok = false;
        if (shape.rank == 1) {
            len = shape.dims[0];
            ok = true;
        } else if (shape.rank == 2 && shape.dims[0] == 1) {
            len = shape.dims[1];
            ok = true;
        } else if (shape.rank == 2 && shape.dims[1] == 1) {
            len = shape.dims[0];
            ok = true;
        }
        if (!ok) return fail_rank(15, shape.rank, n);
        std::size_t count = 0;
        if (!checked_count(&len, 1, sizeof(Scalar), count)) return fail_at(7, n);
        rows = static_cast<Eigen::Index>(count);
        cols = 1;
    } else {
        if (shape.rank != 2) return fail_rank(18, shape.rank, n);
        std::size_t count = 0;
        if (!checked_count(shape.dims.data(), 2, sizeof(Scalar), count)) return fail_at(7, n);
        rows = static_cast<Eigen::Index>(shape.dims[1]);
        cols = static_cast<Eigen::Index>(shape.dims[0]);
    }

    H5Type holder;
    const hid_t mtype = Traits::mem_type(ftype.get(), holder);
    if (mtype < 0) return fail_at(7, n);

    Dense tmp;
    try {
        tmp.resize(rows, cols);
    } catch (const std::bad_alloc&) {
        return fail_at(7, n);
    }
    if (tmp.size() > 0 &&
        H5Dread(dset.get(), mtype, H5S_ALL, H5S_ALL, H5P_DEFAULT, tmp.data()) < 0)
        return fail_at(7, n);
    data = std::move(tmp);
    return st;
}

}  // namespace h5detail
