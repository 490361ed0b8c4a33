// Readers of the legacy amplitude/phase arrays: real datasets read whole into a rank-3 or rank-4
// tensor whose trailing sizes the caller knows from the file's axis vectors.

#include <array>
#include <limits>
#include <new>

#include "h5tools.h"
#include "h5tools_read_template.h"

using namespace h5detail;

namespace {

// Both ranks: the tensor's first dimension is the dataset's last one, the others are the
// caller's counts. The dataset is read straight into the tensor's storage, so it must hold
// exactly the tensor's element count; anything else is refused before the read.
template <int Rank>
GSTAT read_legacy(Eigen::Tensor<double, Rank>& data, const Names& n, const char* label,
                  int full_rank, const char* accepted_ranks,
                  const std::array<int, Rank - 1>& counts) {
    H5Guard guard;
    H5File file;
    H5Group group;
    H5Dataset dset;
    GSTAT st = open_dataset(n, label, file, group, dset);
    if (!st.is_success()) return st;

    {
        H5Type ftype(H5Dget_type(dset.get()));
        if (!ftype || H5Tget_class(ftype.get()) != H5T_FLOAT) return fail_at(8, n);
    }
    H5Space space(H5Dget_space(dset.get()));
    Shape shape;
    if (!space || !read_shape(space.get(), shape)) return fail_at(7, n);
    if (shape.rank != 2 && shape.rank != full_rank)
        return GSTAT::failed(10,
                             {accepted_ranks, std::to_string(shape.rank), n.name, n.group, n.file});

    std::size_t stored = 0;
    if (!checked_count(shape.dims.data(), shape.dims.size(), sizeof(double), stored))
        return fail_at(7, n);

    // Expected extents: the dataset's last dimension, then the caller's counts.
    std::array<Eigen::Index, Rank> ext{};
    std::array<hsize_t, Rank> ext_h{};
    ext_h[0] = shape.dims.back();
    bool counts_ok = true;
    for (int k = 1; k < Rank; ++k) {
        counts_ok = counts_ok && counts[k - 1] >= 0;
        ext_h[k] = counts[k - 1] >= 0 ? static_cast<hsize_t>(counts[k - 1]) : 0;
    }
    std::size_t expected = 0;
    if (!counts_ok || !checked_count(ext_h.data(), Rank, sizeof(double), expected) ||
        expected != stored) {
        std::string wanted = std::to_string(ext_h[0]);
        for (int k = 1; k < Rank; ++k) wanted += " x " + std::to_string(counts[k - 1]);
        return GSTAT::failed(
            150, {"Data size mismatch for dataset '" + n.name + "' in group '" + n.group +
                  "' from file '" + n.file + "': it holds " + std::to_string(stored) +
                  " elements, but the expected tensor (" + wanted + ") holds " +
                  (counts_ok ? std::to_string(expected) : std::string("none")) + "."});
    }
    for (int k = 0; k < Rank; ++k) ext[k] = static_cast<Eigen::Index>(ext_h[k]);

    Eigen::Tensor<double, Rank> tmp;
    try {
        tmp.resize(ext);
    } catch (const std::bad_alloc&) {
        return fail_at(7, n);
    }
    if (stored > 0 &&
        H5Dread(dset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, tmp.data()) < 0)
        return fail_at(7, n);
    data = std::move(tmp);
    return st;
}

}  // namespace

GSTAT h5tools::r_dset_h5(Eigen::Tensor<double, 3>& data, const char* filename,
                         const char* groupName, const char* datasetName, int ntheta, int nphi) {
    return read_legacy<3>(data, Names(filename, groupName, datasetName), "tensor3D", 3, "2 or 3",
                          {ntheta, nphi});
}

GSTAT h5tools::r_dset_h5(Eigen::Tensor<double, 4>& data, const char* filename,
                         const char* groupName, const char* datasetName, int nwav, int ntheta,
                         int nphi) {
    return read_legacy<4>(data, Names(filename, groupName, datasetName), "tensor4D", 4, "2 or 4",
                          {nwav, ntheta, nphi});
}
