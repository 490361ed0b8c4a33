#pragma once
// GJSON: the typed JSON values of the model file. A value is a plain number, a boolean, an
// array of numbers, a cell object ({"_type": "cell", "_data": [...]}) or a typed array object
// ({"_type", "_complex", "_size", "_data"}: dimension sizes first dimension first, values in
// column-major order, complex values as consecutive real and imaginary parts).
//
// The readers decode one value and convert it into the array or scalar asked for. Each returns
// a GSTAT: success without messages, or failure with exactly one coded message; the target is
// written only on success. Nothing is thrown: errors of the JSON library and exhausted memory
// become messages too. Booleans are never numbers, and a number read as a 32-bit integer must
// lie in that range before it is cut toward zero. Every operation may run on any thread.

#include <array>
#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>
#include <unsupported/Eigen/CXX11/Tensor>

#include "gstat.h"

class GJSON {
public:
    GJSON() = default;  // a namespace in class form: nothing creates one

    using json = nlohmann::json;
    // Complex rank-7 tensors: column-major as the encoding stores them, or row-major as the
    // model keeps its far fields.
    using Tensor7cd = Eigen::Tensor<std::complex<double>, 7>;
    using Tensor7cdRow = Eigen::Tensor<std::complex<double>, 7, Eigen::RowMajor>;
    // Dimension d of a target tensor is dimension order[d] of the stored value.
    using DimOrder = std::array<int, 7>;

    enum GJTYPE {
        MATRIX = 0,    // typed array object with 2 dimensions
        TENSOR6 = 1,   // typed array object with 6 dimensions
        TENSOR7 = 2,   // typed array object with 7 dimensions
        NUMARRAY = 3,  // plain array of numbers
        BOOL = 4,      // JSON boolean
        NUMBER = 5,    // JSON number
        NUMCELL = 6,   // cell object
    };
    // Kind names, used as message keywords. Constant data: usable during static initialisation.
    static constexpr std::array<std::string_view, 7> GJTYPE_STR = {
        "MATRIX", "TENSOR6", "TENSOR7", "NUMARRAY", "BOOL", "NUMBER", "NUMCELL"};

    // One decoded value.
    struct GJDATA {
        GJTYPE _type = MATRIX;
        std::vector<double> _data;  // column-major; (real, imaginary) pairs when _complex
        bool _complex = false;
        std::vector<std::int32_t> _size;  // dimension sizes, first dimension first
        bool _bool_value = false;
    };

    // Decodes `j`. On failure the record may be partly filled and is to be discarded.
    static GSTAT getGJDATA(const json& j, GJDATA& gjdata);

    // ---- Readers ---------------------------------------------------------------------------
    // Typed 7-D or 6-D value (6-D gains a leading dimension of 1); real data give imaginary 0.
    static GSTAT jsonread(Tensor7cd& var, const json& j);
    static GSTAT jsonread(Tensor7cdRow& var, const json& j);
    // The same, with the dimensions rearranged on the way in (no second copy of the data):
    // target dimension d is dimension order[d] of the value (after a 6-D value gained its
    // leading 1). `order` must be a permutation of 0..6; anything else fails with message 109.
    static GSTAT jsonread(Tensor7cdRow& var, const json& j, const DimOrder& order);
    // Typed real 2-D value.
    static GSTAT jsonread(Eigen::MatrixXd& var, const json& j);
    // Number, array of numbers, cell object, or typed real 2-D value with one dimension 1.
    static GSTAT jsonread(Eigen::VectorXd& var, const json& j);
    // Number, or an array or cell object holding exactly one number.
    static GSTAT jsonread(double& var, const json& j);
    // As the real matrix, each value cut toward zero.
    static GSTAT jsonread(Eigen::MatrixXi& var, const json& j);
    // Number, array of numbers, or typed real 2-D value with one dimension 1; cut toward zero.
    static GSTAT jsonread(Eigen::VectorXi& var, const json& j);
    // As double, cut toward zero.
    static GSTAT jsonread(int& var, const json& j);
    // Boolean, or the number 0 or 1.
    static GSTAT jsonread(bool& var, const json& j);
    // Number (imaginary part 0) or a complex typed 1 x 1 value.
    static GSTAT jsonread(std::complex<double>& var, const json& j);

    // ---- Writers ---------------------------------------------------------------------------
    // Scalars replace `j`. Arrays and complex values make `j` an object (null becomes one) and
    // set "_type" "matrix", "_complex", "_size" and "_data"; a `j` that can hold no members
    // gives message 117 and is left as it was. Read back, each gives the value written.
    // A tensor whose first dimension is 1 is written 6-D when `is_write_6D_data` is set.
    static GSTAT jsonwrite(const Tensor7cd& var, json& j, bool is_write_6D_data);
    static GSTAT jsonwrite(const Tensor7cdRow& var, json& j, bool is_write_6D_data);
    static GSTAT jsonwrite(const Eigen::MatrixXd& var, json& j);
    static GSTAT jsonwrite(const Eigen::VectorXd& var, json& j);  // as an n x 1 matrix
    static GSTAT jsonwrite(double var, json& j);
    static GSTAT jsonwrite(const Eigen::MatrixXi& var, json& j);
    static GSTAT jsonwrite(const Eigen::VectorXi& var, json& j);  // as an n x 1 matrix
    static GSTAT jsonwrite(int var, json& j);
    static GSTAT jsonwrite(bool var, json& j);
    static GSTAT jsonwrite(const std::complex<double>& var, json& j);  // complex 1 x 1 matrix
};
