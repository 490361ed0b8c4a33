/*
 * Converts between nlohmann JSON values and Eigen matrices, vectors, rank-7 complex tensors and
 * scalars, and reports every outcome as a GSTAT. Each reader first decodes the node into a Decoded
 * view, which classifies it as a typed array, a plain number list, a cell, a number or a boolean
 * and checks its sizes, while the numbers stay in the document. The reader then checks for the
 * kind it needs and converts the numbers in one pass straight into the target. The guard turns
 * thrown library, range and memory errors into failure codes. Writers produce the typed-array form
 * with column-major _data, which the readers accept back.
 */
#include "gjson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace {

using json = nlohmann::json;
using GJTYPE = GJSON::GJTYPE;

// Fails with `code` and the name of the kind that was found, so a reader that refuses a value says
// what it got.
GSTAT kind_error(std::size_t code, GJTYPE type) {
    return GSTAT::failed(code, {GJSON::GJTYPE_STR[type]});
}

// Why a number cannot become a 32-bit integer; raised inside the readers' guard as a read error.
struct IntRangeError : std::exception {
    // The message is built once here; what() returns a pointer into it, which is valid while the
    // exception lives.
    explicit IntRangeError(double v) {
        text = "number " + text::general(v) + " is outside the range of a 32-bit integer";
    }
    const char* what() const noexcept override { return text.c_str(); }
    std::string text;
};

// A JSON number as a double. Booleans are not numbers: the library itself refuses them (and
// every other non-number) here with its own type error, which the guard turns into a message.
double number_of(const json& e) {
    // Each numeric storage kind is read by reference and cast, so the common cases never go
    // through the library's conversion path.
    switch (e.type()) {
        case json::value_t::number_float: return e.get_ref<const json::number_float_t&>();
        case json::value_t::number_integer:
            return static_cast<double>(e.get_ref<const json::number_integer_t&>());
        case json::value_t::number_unsigned:
            return static_cast<double>(e.get_ref<const json::number_unsigned_t&>());
        default: return e.get<double>();  // throws the library's type error
    }
}

// Cut toward zero, refusing values that a 32-bit integer cannot hold (the cast would be
// undefined for them).
bool to_int32(double v, std::int32_t& out) {
    // Truncation comes first, so 2147483647.9 becomes 2147483647 and fits, and -2.7 becomes -2.
    // NaN fails both comparisons and an infinity fails one, so the negated test refuses them
    // before the cast.
    const double t = std::trunc(v);
    if (!(t >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          t <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return false;
    out = static_cast<std::int32_t>(t);
    return true;
}

// This is the converter for the integer readers: an out-of-range value throws IntRangeError, which
// the readers' guard reports as 108.
std::int32_t int_or_throw(double v) {
    std::int32_t out = 0;
    if (!to_int32(v, out)) throw IntRangeError(v);
    return out;
}

// Throws the library's own error unless `a` is an array whose every element is a number.
void require_number_array(const json& a) {
    if (!a.is_array()) {
        (void)a.get<std::vector<double>>();  // throws "type must be array, but is ..."
        return;
    }
    // The first non-number element makes get<double> throw, and the error names that element's
    // type.
    for (const json& e : a.get_ref<const json::array_t&>())
        if (!e.is_number()) (void)e.get<double>();
}

// A decoded value whose numbers still live in the document: the large far-field arrays are
// converted once, straight into their target.
struct Decoded {
    // Only the fields of the decoded kind are set: a BOOL leaves values null and count zero, and a
    // NUMBER uses number instead of values.
    GJTYPE type = GJSON::MATRIX;
    bool complex = false;
    std::vector<std::int32_t> size;
    const json::array_t* values = nullptr;  // typed "_data", cell "_data" or the plain array
    double number = 0.0;                    // a NUMBER
    bool bool_value = false;
    std::size_t count = 0;  // number of values; a complex pair counts once

    // Complex data interleaves real and imaginary parts, so pair k starts at index 2k. A NUMBER
    // returns its number for any k.
    double real(std::size_t k) const {
        if (type == GJSON::NUMBER) return number;
        return number_of((*values)[complex ? 2 * k : k]);
    }
    // Real kinds return zero here, so a complex value can be built from any decoded kind.
    double imag(std::size_t k) const { return complex ? number_of((*values)[2 * k + 1]) : 0.0; }
    std::int64_t dim(std::size_t i) const { return size[i]; }
};

// The one "_size" entry of a list; only a list of more than 2^31 - 1 numbers would be cut.
std::int32_t list_length(std::size_t n) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(n, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

template <class Tensor>
constexpr bool is_row_major() {
    // True when the tensor stores its last index fastest; fill_tensor and write_tensor use this to
    // choose their strides.
    return (static_cast<int>(Tensor::Layout) & static_cast<int>(Eigen::RowMajor)) != 0;
}

// All four members must be present. The value of _type is not checked, so any object with these
// members decodes as a typed array.
bool is_typed_array(const json& j) {
    return j.is_object() && j.contains("_type") && j.contains("_data") && j.contains("_size") &&
           j.contains("_complex");
}

// The decoding rules, without the guard. Throws the JSON library's errors.
GSTAT decode_unguarded(const json& j, Decoded& d) {
    // Typed arrays are tested first, so an object with all four members is never taken as a cell,
    // even when its _type is "cell".
    if (is_typed_array(j)) {
        const json& data = *j.find("_data");
        const json& size = *j.find("_size");
        const json& cplx = *j.find("_complex");
        require_number_array(data);
        if (!size.is_array()) (void)size.get<std::vector<int>>();
        bool size_in_range = true;
        d.size.clear();
        // A size that is not a number throws. A size outside the 32-bit range is stored as -1,
        // which the product loop below refuses.
        for (const json& e : size.get_ref<const json::array_t&>()) {
            std::int32_t s = 0;
            if (!to_int32(number_of(e), s)) {
                size_in_range = false;
                s = -1;
            }
            d.size.push_back(s);
        }
        // A non-boolean _complex throws. Complex data holds pairs, so count is half the array
        // length.
        d.complex = cplx.get<bool>();
        d.values = &data.get_ref<const json::array_t&>();
        d.count = d.complex ? d.values->size() / 2 : d.values->size();

        // The product is formed in 64 bits without overflow; the product of the non-zero sizes
        // must fit too, so that a zero-sized array with absurd other sizes cannot overflow
        // whoever multiplies its dimensions later.
        bool ok = size_in_range;
        bool has_zero = false;
        std::int64_t product = 1;
        for (std::int32_t s : d.size) {
            if (s < 0) {
                ok = false;
                break;
            }
            if (s == 0) {
                has_zero = true;
                continue;
            }
            // The check runs before multiplying: with product 2^40 and s 2^30, the division shows
            // the result would exceed 2^63 - 1, so the array is refused instead of wrapping
            // around.
            if (product > std::numeric_limits<std::int64_t>::max() / s) {
                ok = false;
                break;
            }
            product *= s;
        }
        // Example: size [2, 0, 3] gives product 0, so the data must be empty; size [3, 4] needs 12
        // numbers, or 24 when complex.
        if (has_zero) product = 0;
        if (!ok || static_cast<std::uint64_t>(product) != d.count) return GSTAT::failed(103);

        // The rank picks the kind. Rank 2 is a matrix, and 6 or 7 is a tensor; any other rank
        // fails with 104, which names the rank.
        switch (d.size.size()) {
            case 2: d.type = GJSON::MATRIX; break;
            case 6: d.type = GJSON::TENSOR6; break;
            case 7: d.type = GJSON::TENSOR7; break;
            default: return GSTAT::failed(104, {std::to_string(d.size.size())});
        }
        return GSTAT();
    }
    if (j.is_array()) {
        const auto& a = j.get_ref<const json::array_t&>();
        // Only the first element is checked here, so an array of strings or objects fails as 107.
        // A later non-number throws from require_number_array and becomes 108.
        if (a.empty() || !a.front().is_number()) return GSTAT::failed(107);
        require_number_array(j);
        d.type = GJSON::NUMARRAY;
        d.complex = false;
        d.values = &a;
        d.count = a.size();
        d.size.assign(1, list_length(a.size()));
        return GSTAT();
    }
    if (j.is_object()) {
        const auto type = j.find("_type");
        const auto data = j.find("_data");
        // A cell is an object whose _type is the string "cell" and whose _data is an array. A
        // non-number element fails with 105, and other objects fall through to 107.
        if (type != j.end() && type->is_string() &&
            type->get_ref<const json::string_t&>() == "cell" && data != j.end() &&
            data->is_array()) {
            const auto& a = data->get_ref<const json::array_t&>();
            for (const json& e : a)
                if (!e.is_number()) return GSTAT::failed(105);
            d.type = GJSON::NUMCELL;
            d.complex = false;
            d.values = &a;
            d.count = a.size();
            d.size.assign(1, list_length(a.size()));
            return GSTAT();
        }
    }
    // Numbers are tested before booleans. The library does not count a boolean as a number, so
    // true and false reach the BOOL case.
    if (j.is_number()) {
        d.type = GJSON::NUMBER;
        d.complex = false;
        d.number = number_of(j);
        d.count = 1;
        d.size.assign(1, 1);
        return GSTAT();
    }
    if (j.is_boolean()) {
        d.type = GJSON::BOOL;
        d.bool_value = j.get<bool>();
        return GSTAT();
    }
    if (j.is_null()) return GSTAT::failed(106);
    return GSTAT::failed(107);
}

// Runs `body` with every error turned into a message: the JSON library's as 108, anything
// else (exhausted memory included) as 109.
template <class Body>
GSTAT guarded(Body&& body) {
    // IntRangeError is caught before std::exception, so a range error is reported as a read error
    // (108) rather than 109.
    try {
        return body();
    } catch (const json::exception& e) {
        return GSTAT::failed(108, {e.what()});
    } catch (const IntRangeError& e) {
        return GSTAT::failed(108, {e.what()});
    } catch (const std::exception& e) {
        return GSTAT::failed(109, {e.what()});
    } catch (...) {
        return GSTAT::failed(109, {"unknown error"});
    }
}

GSTAT decode(const json& j, Decoded& d) {
    return guarded([&] { return decode_unguarded(j, d); });
}

// Fills a rank-7 tensor of either layout: target dimension t is source dimension order[t] of
// the column-major source (first index fastest). One pass, in source order.
template <class Tensor>
GSTAT fill_tensor(Tensor& var, const Decoded& d, const GJSON::DimOrder& order) {
    // A 6-D value gets a leading dimension of 1, so both ranks fill a rank-7 tensor.
    std::array<std::int64_t, 7> src{};
    if (d.type == GJSON::TENSOR6) {
        src[0] = 1;
        for (int i = 0; i < 6; ++i) src[i + 1] = d.dim(i);
    } else {
        for (int i = 0; i < 7; ++i) src[i] = d.dim(i);
    }
    std::array<bool, 7> seen{};
    // An order with an index outside 0..6, or a repeated index, is refused before any allocation.
    // This failure is returned directly, not through the guard.
    for (int t = 0; t < 7; ++t) {
        if (order[t] < 0 || order[t] > 6 || seen[order[t]])
            return GSTAT::failed(109, {"dimension order is not a permutation of 0..6"});
        seen[order[t]] = true;
    }
    Eigen::array<Eigen::Index, 7> dims;
    // Target dimension t takes the length of source dimension order[t]; for example, order
    // {1,0,2,3,4,5,6} swaps the first two lengths.
    for (int t = 0; t < 7; ++t) dims[t] = src[order[t]];
    std::array<std::int64_t, 7> tstride{};  // target stride of each target dimension
    if (is_row_major<Tensor>()) {
        std::int64_t s = 1;
        for (int t = 6; t >= 0; --t) {
            tstride[t] = s;
            s *= dims[t];
        }
    } else {
        std::int64_t s = 1;
        for (int t = 0; t < 7; ++t) {
            tstride[t] = s;
            s *= dims[t];
        }
    }
    std::array<std::int64_t, 7> sstride{};  // target stride of each source dimension
    // This inverts the permutation: one step along source dimension i moves the write position by
    // sstride[i].
    for (int t = 0; t < 7; ++t) sstride[order[t]] = tstride[t];

    return guarded([&] {
        // The allocation happens inside the guard, so exhausted memory becomes a 109 message. var
        // is replaced only after a complete fill.
        Tensor out(dims);
        std::complex<double>* p = out.data();
        std::array<std::int64_t, 7> idx{};
        std::int64_t offset = 0;
        // The loop walks the source like an odometer, first index fastest. With source sizes [2,
        // 3, 1...], the identity order and a column-major target, the strides are 1 and 2: after
        // k=1 the offset becomes 1+1-2+2 = 2, which is element (0,1).
        for (std::size_t k = 0; k < d.count; ++k) {
            p[offset] = std::complex<double>(d.real(k), d.imag(k));
            for (int i = 0; i < 7; ++i) {
                offset += sstride[i];
                if (++idx[i] < src[i]) break;
                offset -= sstride[i] * src[i];
                idx[i] = 0;
            }
        }
        var = std::move(out);
        return GSTAT();
    });
}

constexpr GJSON::DimOrder kSameOrder = {0, 1, 2, 3, 4, 5, 6};

template <class Tensor>
GSTAT read_tensor(Tensor& var, const json& j, const GJSON::DimOrder& order) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    // The kind is checked after decoding, so a malformed value reports its own error and a
    // well-formed value of another kind reports 110, naming that kind.
    if (d.type != GJSON::TENSOR7 && d.type != GJSON::TENSOR6) return kind_error(110, d.type);
    return fill_tensor(var, d, order);
}

// A real 2-D typed value as rows x columns, column-major.
template <class Matrix, class Convert>
GSTAT read_matrix(Matrix& var, const json& j, Convert convert) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    if (d.type != GJSON::MATRIX) return kind_error(111, d.type);
    if (d.complex) return GSTAT::failed(116);
    return guarded([&] {
        // The data is column-major, like Eigen's default storage for these matrix types, so data
        // element k goes to storage slot k.
        Matrix out(d.dim(0), d.dim(1));
        for (std::size_t k = 0; k < d.count; ++k) out.data()[k] = convert(d.real(k));
        var = std::move(out);
        return GSTAT();
    });
}

// Vectors: the listed list kinds as they are, or a typed 2-D value with one dimension 1.
template <class Vector, class Convert>
GSTAT read_vector(Vector& var, const json& j, bool accept_cell, Convert convert) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    std::int64_t length = 0;
    // A NUMBER becomes a vector of length 1. Cells are accepted only when accept_cell is true, and
    // the integer vector reader passes false.
    if (d.type == GJSON::NUMARRAY || d.type == GJSON::NUMBER ||
        (accept_cell && d.type == GJSON::NUMCELL)) {
        length = static_cast<std::int64_t>(d.count);
    } else if (d.type == GJSON::MATRIX && (d.dim(0) == 1 || d.dim(1) == 1)) {
        if (d.complex) return GSTAT::failed(116);
        // Either orientation works: size [1, 5] and size [5, 1] both give length 5.
        length = d.dim(0) == 1 ? d.dim(1) : d.dim(0);
    } else {
        return kind_error(112, d.type);
    }
    return guarded([&] {
        Vector out(length);
        for (std::int64_t k = 0; k < length; ++k) out[k] = convert(d.real(static_cast<std::size_t>(k)));
        var = std::move(out);
        return GSTAT();
    });
}

// A single number: NUMBER, or a list of exactly one.
template <class T, class Convert>
GSTAT read_single(T& var, const json& j, Convert convert) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    // A NUMARRAY or NUMCELL with exactly one number also counts, so [3] reads as 3; d.real(0) then
    // takes that element.
    const bool one_list = (d.type == GJSON::NUMARRAY || d.type == GJSON::NUMCELL) && d.count == 1;
    if (d.type != GJSON::NUMBER && !one_list) return kind_error(113, d.type);
    return guarded([&] {
        var = convert(d.real(0));
        return GSTAT();
    });
}

// This is the identity converter for the double readers, with the same signature as int_or_throw.
double as_double(double v) { return v; }

// ---- writers ---------------------------------------------------------------------------------

template <class Body>
GSTAT guarded_write(const char* source, Body&& body) {
    // Any exception becomes 117 with the source type's name. Members assigned before the throw
    // stay in the node.
    try {
        body();
        return GSTAT();
    } catch (const std::exception& e) {
        return GSTAT::failed(117, {source, e.what()});
    } catch (...) {
        return GSTAT::failed(117, {source, "unknown error"});
    }
}

// Sets the members of a typed array object in their fixed order.
void set_members(json& j, bool complex, json::array_t size, json::array_t data) {
    j["_type"] = "matrix";
    j["_complex"] = complex;
    j["_size"] = std::move(size);
    j["_data"] = std::move(data);
}

template <class Matrix>
GSTAT write_matrix(const Matrix& var, json& j, const char* source, bool as_column) {
    return guarded_write(source, [&] {
        // Vectors get size [rows, 1]; matrices get [rows, cols].
        json::array_t size{json(static_cast<std::int64_t>(var.rows())),
                           json(static_cast<std::int64_t>(as_column ? 1 : var.cols()))};
        j["_type"] = "matrix";  // a node that cannot hold members fails here, unchanged
        json::array_t data;
        data.reserve(static_cast<std::size_t>(var.size()));
        // The copy follows storage order, which for these column-major Eigen types is the order
        // the readers expect.
        for (Eigen::Index k = 0; k < var.size(); ++k) data.emplace_back(var.data()[k]);
        set_members(j, false, std::move(size), std::move(data));
    });
}

template <class Tensor>
GSTAT write_tensor(const Tensor& var, json& j, bool is_write_6D_data) {
    return guarded_write("Tensor", [&] {
        j["_type"] = "matrix";
        std::array<std::int64_t, 7> dims{};
        for (int i = 0; i < 7; ++i) dims[i] = var.dimension(i);
        json::array_t size;
        // With the 6-D flag and a leading dimension of 1, that dimension is dropped, and the
        // reader turns the 6 sizes back into a leading 1. Otherwise all 7 sizes are written.
        for (int i = (is_write_6D_data && dims[0] == 1) ? 1 : 0; i < 7; ++i) size.emplace_back(dims[i]);
        // Column-major order whatever the source layout: walk the indices, first fastest.
        std::array<std::int64_t, 7> stride{};
        std::int64_t s = 1;
        // stride holds each index's step in the tensor's own storage, so the odometer below reads
        // elements in column-major order for either layout.
        if (is_row_major<Tensor>()) {
            for (int i = 6; i >= 0; --i) { stride[i] = s; s *= dims[i]; }
        } else {
            for (int i = 0; i < 7; ++i) { stride[i] = s; s *= dims[i]; }
        }
        json::array_t data;
        data.reserve(static_cast<std::size_t>(2 * var.size()));
        std::array<std::int64_t, 7> idx{};
        std::int64_t offset = 0;
        for (Eigen::Index k = 0; k < var.size(); ++k) {
            const std::complex<double>& v = var.data()[offset];
            // Each element adds its real part and then its imaginary part, so the data has twice
            // as many numbers as elements and _complex is true.
            data.emplace_back(v.real());
            data.emplace_back(v.imag());
            for (int i = 0; i < 7; ++i) {
                offset += stride[i];
                if (++idx[i] < dims[i]) break;
                offset -= stride[i] * dims[i];
                idx[i] = 0;
            }
        }
        set_members(j, true, std::move(size), std::move(data));
    });
}

}  // namespace

GSTAT GJSON::getGJDATA(const json& j, GJDATA& gjdata) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    // A BOOL sets only _type and _bool_value; the other fields of gjdata keep their earlier
    // contents.
    return guarded([&] {
        gjdata._type = d.type;
        if (d.type == BOOL) {
            gjdata._bool_value = d.bool_value;
            return GSTAT();
        }
        gjdata._complex = d.complex;
        gjdata._size = d.size;
        gjdata._data.clear();
        if (d.type == NUMBER) {
            gjdata._data.push_back(d.number);
        } else {
            gjdata._data.reserve(d.values->size());
            // Every stored number is copied, so a complex array gives real and imaginary parts
            // interleaved, 2 × count entries.
            for (const json& e : *d.values) gjdata._data.push_back(number_of(e));
        }
        return GSTAT();
    });
}

GSTAT GJSON::jsonread(Tensor7cd& var, const json& j) { return read_tensor(var, j, kSameOrder); }

GSTAT GJSON::jsonread(Tensor7cdRow& var, const json& j) { return read_tensor(var, j, kSameOrder); }

// fill_tensor validates order; an order that is not a permutation fails with 109.
GSTAT GJSON::jsonread(Tensor7cdRow& var, const json& j, const DimOrder& order) {
    return read_tensor(var, j, order);
}

GSTAT GJSON::jsonread(Eigen::MatrixXd& var, const json& j) { return read_matrix(var, j, as_double); }

GSTAT GJSON::jsonread(Eigen::VectorXd& var, const json& j) {
    return read_vector(var, j, true, as_double);
}

GSTAT GJSON::jsonread(double& var, const json& j) { return read_single(var, j, as_double); }

GSTAT GJSON::jsonread(Eigen::MatrixXi& var, const json& j) {
    // Each element goes through int_or_throw, so 2.9 reads as 2 and 3e9 fails with 108.
    return read_matrix(var, j, int_or_throw);
}

GSTAT GJSON::jsonread(Eigen::VectorXi& var, const json& j) {
    // Unlike the double vector reader, this one refuses a cell, with 112.
    return read_vector(var, j, false, int_or_throw);
}

GSTAT GJSON::jsonread(int& var, const json& j) { return read_single(var, j, int_or_throw); }

GSTAT GJSON::jsonread(bool& var, const json& j) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    if (d.type == BOOL) {
        var = d.bool_value;
        return GSTAT();
    }
    // The numbers 0 and 1 also read as booleans; a value such as 0.5 or 2 fails with 114.
    if (d.type == NUMBER && (d.number == 0.0 || d.number == 1.0)) {
        var = d.number == 1.0;
        return GSTAT();
    }
    return kind_error(114, d.type);
}

GSTAT GJSON::jsonread(std::complex<double>& var, const json& j) {
    Decoded d;
    GSTAT st = decode(j, d);
    if (!st.is_success()) return st;
    // A plain number reads as a complex value with imaginary part 0. Otherwise only a 1 x 1
    // complex typed matrix is accepted.
    if (d.type == NUMBER) {
        var = std::complex<double>(d.number, 0.0);
        return GSTAT();
    }
    if (d.type == MATRIX && d.complex && d.dim(0) == 1 && d.dim(1) == 1) {
        return guarded([&] {
            var = std::complex<double>(d.real(0), d.imag(0));
            return GSTAT();
        });
    }
    return kind_error(115, d.type);
}

GSTAT GJSON::jsonwrite(const Tensor7cd& var, json& j, bool is_write_6D_data) {
    return write_tensor(var, j, is_write_6D_data);
}

GSTAT GJSON::jsonwrite(const Tensor7cdRow& var, json& j, bool is_write_6D_data) {
    return write_tensor(var, j, is_write_6D_data);
}

GSTAT GJSON::jsonwrite(const Eigen::MatrixXd& var, json& j) {
    return write_matrix(var, j, "MatrixXd", false);
}

GSTAT GJSON::jsonwrite(const Eigen::VectorXd& var, json& j) {
    return write_matrix(var, j, "VectorXd", true);
}

// Scalars are written as plain JSON values, which decode reads back as NUMBER or BOOL.
GSTAT GJSON::jsonwrite(double var, json& j) {
    j = var;
    return GSTAT();
}

GSTAT GJSON::jsonwrite(const Eigen::MatrixXi& var, json& j) {
    return write_matrix(var, j, "MatrixXi", false);
}

GSTAT GJSON::jsonwrite(const Eigen::VectorXi& var, json& j) {
    return write_matrix(var, j, "VectorXi", true);
}

GSTAT GJSON::jsonwrite(int var, json& j) {
    j = var;
    return GSTAT();
}

GSTAT GJSON::jsonwrite(bool var, json& j) {
    j = var;
    return GSTAT();
}

// The value is written as a 1 x 1 complex typed matrix, the only form besides a plain number that
// the complex reader accepts.
GSTAT GJSON::jsonwrite(const std::complex<double>& var, json& j) {
    return guarded_write("complex<double>", [&] {
        j["_type"] = "matrix";
        set_members(j, true, json::array_t{json(1), json(1)},
                    json::array_t{json(var.real()), json(var.imag())});
    });
}
