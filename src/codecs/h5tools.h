#pragma once
// HDF5 readers of the data module. Each call opens the file read-only, reads one dataset or
// attribute into the caller's target and closes everything again; nothing is cached between
// calls. Every failure is a failed GSTAT with exactly one message, and the target keeps its old
// value. Calls are serialised process-wide by H5Guard, so any thread may call them.
//
// Storage conventions: arrays keep the file's element order, so a column-major target has the
// file's dimensions reversed (a (2, N) order list reads as N x 2, a rank-7 tensor stored as
// (d0, ..., d6) reads as (d6, ..., d0)); vectors are rank 1 or rank 2 with one dimension 1;
// single values are rank 0 or have every dimension 1; complex numbers are a compound of two
// floating-point members named "r" and "i".

#include <complex>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>
#include <hdf5.h>

#include "gstat.h"

class h5tools {
public:
    h5tools() = delete;

    // Index order (cell, wave, a1, a2, order, out, in); the file stores the dimensions reversed.
    using Tensor7cd = Eigen::Tensor<std::complex<double>, 7>;
    // Same indices, `in` fastest in memory: the form the model keeps its far fields in. Reading
    // into it reorders the file's elements (the file's fastest dimension is the cell).
    using Tensor7cdRow = Eigen::Tensor<std::complex<double>, 7, Eigen::RowMajor>;

    // Complex tensor: a compound of float members "r" and "i", or plain floats (imaginary part 0).
    static GSTAT r_dset(Tensor7cd& data, const char* filename, const char* groupName,
                        const char* datasetName);
    static GSTAT r_dset(Tensor7cdRow& data, const char* filename, const char* groupName,
                        const char* datasetName);
    // Rank-2 datasets; a dataset of dimensions (d0, d1) becomes d1 rows by d0 columns.
    static GSTAT r_dset(Eigen::MatrixXi& data, const char* filename, const char* groupName,
                        const char* datasetName);
    static GSTAT r_dset(Eigen::MatrixXd& data, const char* filename, const char* groupName,
                        const char* datasetName);
    static GSTAT r_dset(Eigen::VectorXcd& data, const char* filename, const char* groupName,
                        const char* datasetName);
    static GSTAT r_dset(Eigen::VectorXd& data, const char* filename, const char* groupName,
                        const char* datasetName);
    // One floating-point value: a scalar dataspace or any rank whose dimensions are all 1.
    static GSTAT r_dset(double& data, const char* filename, const char* groupName,
                        const char* datasetName);
    // Rank-1 string dataset, variable or fixed length.
    static GSTAT r_dset(std::vector<std::string>& data, const char* filename,
                        const char* groupName, const char* datasetName);

    // Real amplitude or phase arrays of the legacy model file. The tensor is (n, ntheta, nphi)
    // or (n, nwav, ntheta, nphi), n being the dataset's last dimension; the dataset has the full
    // rank or rank 2 with the leading axes flattened, and must hold exactly as many elements as
    // that tensor (checked before anything is read).
    static GSTAT r_dset_h5(Eigen::Tensor<double, 3>& data, const char* filename,
                           const char* groupName, const char* datasetName, int ntheta, int nphi);
    static GSTAT r_dset_h5(Eigen::Tensor<double, 4>& data, const char* filename,
                           const char* groupName, const char* datasetName, int nwav, int ntheta,
                           int nphi);

    // Writers: one double as a rank-1 dataset of one element, or a list of variable-length
    // strings, at a group path ("/" or "\" is the root; backslashes separate groups like
    // slashes). The file is created when absent; the overwrite flags replace an existing file,
    // group (with all its content) or dataset. Earlier changes stay when a later step fails.
    static GSTAT w_dset(const double& data, const char* filename, const char* groupName,
                        const char* datasetName, bool overwriteFile, bool overwriteGroup,
                        bool overwriteDataset);
    static GSTAT w_dset(const std::vector<std::string>& data, const char* filename,
                        const char* groupName, const char* datasetName, bool overwriteFile,
                        bool overwriteGroup, bool overwriteDataset);
    // Creates every missing group along the path in an open file, keeping those that exist.
    static GSTAT create_groups_recursive(hid_t fileId, const char* groupName);

    // One integer (or integer-based enumeration) value of at most 8 bytes; non-zero is true.
    static GSTAT r_attr(bool& boolValue, const char* filename, const char* groupName,
                        const char* attrName);
    // One string, variable or fixed length; a fixed one ends at its first zero byte.
    static GSTAT r_attr(std::string& stringValue, const char* filename, const char* groupName,
                        const char* attrName);

    // A compound of exactly two members, both of floating-point class (names not looked at).
    static bool H5T_convertible_to_complex(hid_t datatype);
};
