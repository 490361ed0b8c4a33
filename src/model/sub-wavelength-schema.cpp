/*
 * Embeds the grating model's draft-07 JSON Schema as one raw string literal, records its length,
 * and parses it once at static initialisation into grating_schema, which the JSON loader hands to
 * its validator as the root schema before validating a document. The schema requires both
 * refractive indices and both result sections at the root. Typed arrays are objects with _type,
 * _size, _data and _complex, and the shared definitions constrain single values, real vectors,
 * order lists and angle pairs through $ref. Several properties, such as the reciprocal lattice
 * vectors, R, T and the optional switches, carry only a description, so validation lets any value
 * through there and the loader's own type checks must catch it. A schema text that fails to parse
 * leaves grating_schema null instead of throwing.
 */
#include "sub-wavelength-schema.h"

// Whole numbers are tested with "multipleOf": 1.0 rather than the "integer" type, so that a
// writer that prints 2 as 2.0 is accepted, as draft-07 intends.
const char sub_wavelength_schema_json[] = R"schema({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "$id": "https://example.org/gorvane/sub-wavelength-model.schema.json",
  "title": "Grating characterization",
  "description": "Far-field response of a sub-wavelength grating or metasurface: for light incident from the lower and from the upper medium, for each wavelength, incidence direction and cell type, the complex Jones matrices of every reflected and transmitted diffraction order. Lengths are in metres, angles in degrees, wave vectors in radians per millimetre.",
  "type": "object",
  "required": ["n_lower", "n_upper", "grat_results_lower", "grat_results_upper"],
  "properties": {
    "$schema": {"type": "string"},
    "description": {"type": "string"},
    "version": {"type": "string"},
    "n_lower": {
      "description": "Complex refractive index of the lower medium (z < 0, substrate).",
      "$ref": "#/definitions/SingleValue"
    },
    "n_upper": {
      "description": "Complex refractive index of the upper medium (z > 0, superstrate).",
      "$ref": "#/definitions/SingleValue"
    },
    "reciprocal_lattice_vector_1": {
      "description": "First reciprocal lattice vector (x, y) in units of 1/m: a vector of two values, or with a spatial_variation_or_parameter_scan section a matrix with one row per cell type. A component of 0 marks a direction without periodicity."
    },
    "reciprocal_lattice_vector_2": {
      "description": "Second reciprocal lattice vector, in the same form and units as reciprocal_lattice_vector_1."
    },
    "lattice_vector_1": {
      "description": "First real-space lattice vector in metres. Notation only; not read."
    },
    "lattice_vector_2": {
      "description": "Second real-space lattice vector in metres. Notation only; not read."
    },
    "spatial_variation_or_parameter_scan": {
      "description": "Either a cell map over the surface (rectangular: pos_x, pos_y; polar: pos_rad, pos_pol) or a scan over two cell parameters (par_1, par_2). index_map holds 1-based cell types; 0 marks a node without a cell.",
      "oneOf": [
        {
          "type": "object",
          "required": ["pos_x", "pos_y", "index_map"],
          "properties": {
            "pos_x": {"$ref": "#/definitions/VectorReal"},
            "pos_y": {"$ref": "#/definitions/VectorReal"},
            "index_map": {"$ref": "#/definitions/matrix2dInt"}
          }
        },
        {
          "type": "object",
          "required": ["pos_rad", "pos_pol", "index_map"],
          "properties": {
            "pos_rad": {"$ref": "#/definitions/VectorReal"},
            "pos_pol": {"$ref": "#/definitions/VectorReal"},
            "index_map": {"$ref": "#/definitions/matrix2dInt"}
          }
        },
        {
          "type": "object",
          "required": ["par_1", "par_2", "index_map"],
          "properties": {
            "par_1": {"$ref": "#/definitions/VectorReal"},
            "par_2": {"$ref": "#/definitions/VectorReal"},
            "par_1_name": {"type": "string"},
            "par_2_name": {"type": "string"},
            "index_map": {"$ref": "#/definitions/matrix2dInt"}
          }
        }
      ]
    },
    "grat_results_lower": {
      "description": "Response to light incident from the lower medium.",
      "$ref": "#/definitions/grating_data"
    },
    "grat_results_upper": {
      "description": "Response to light incident from the upper medium.",
      "$ref": "#/definitions/grating_data"
    },
    "polarization_data_basis": {
      "description": "Basis of the stored Jones matrices: 1 S/P (default), 2 X/Y."
    },
    "polarization_interpolation_basis": {
      "description": "Basis in which the Jones matrices are interpolated: 1 automatic (default), 2 S/P, 3 X/Y."
    },
    "polarization_interpolate_over_theta_ux_kx": {
      "description": "Interpolate over the first angle axis (default true)."
    },
    "polarization_interpolate_over_phi_uy_ky": {
      "description": "Interpolate over the second angle axis (default true)."
    },
    "interpolate_over_wavelengths": {
      "description": "Interpolate over wavelength (default false)."
    },
    "allow_single_phi_value": {
      "description": "Accept a phi axis of a single sample (default false)."
    },
    "interpolate_over_spatial_parameter": {
      "description": "Interpolate between the nodes of the cell map (default true)."
    },
    "halcyne": {
      "description": "Settings of the optical-simulation host.",
      "type": "object",
      "properties": {
        "detect_ray_direction_from_surface_normal": {"$ref": "#/definitions/looseboolean"}
      }
    }
  },
  "definitions": {
    "looseboolean": {
      "oneOf": [
        {"type": "boolean"},
        {"const": 1},
        {"const": 0}
      ]
    },
    "matrix": {
      "description": "Typed array: dimension sizes first dimension first, values in column-major order, complex values as consecutive real and imaginary parts.",
      "type": "object",
      "required": ["_complex", "_data", "_size", "_type"],
      "properties": {
        "_complex": {"type": "boolean"},
        "_data": {"type": "array", "items": {"type": "number"}},
        "_size": {
          "type": "array",
          "items": {"type": "number", "multipleOf": 1.0, "minimum": 1}
        },
        "_type": {"const": "matrix"}
      }
    },
    "cell": {
      "type": "object",
      "required": ["_type", "_data"],
      "properties": {
        "_type": {"const": "cell"},
        "_data": {"type": "array", "items": {"type": "number"}}
      }
    },
    "VectorReal": {
      "oneOf": [
        {"$ref": "#/definitions/cell"},
        {
          "allOf": [
            {"$ref": "#/definitions/matrix"},
            {
              "properties": {
                "_size": {"minItems": 2, "maxItems": 2},
                "_complex": {"const": false}
              }
            }
          ]
        },
        {"type": "array", "items": {"type": "number"}},
        {"type": "number"}
      ]
    },
    "SingleValue": {
      "description": "One number. A complex value is a complex 1 x 1 matrix, whose _data holds its real and imaginary parts.",
      "oneOf": [
        {"type": "number"},
        {
          "allOf": [
            {"$ref": "#/definitions/cell"},
            {"properties": {"_data": {"maxItems": 1}}}
          ]
        },
        {
          "allOf": [
            {"$ref": "#/definitions/matrix"},
            {
              "if": {"properties": {"_complex": {"const": true}}},
              "then": {"properties": {"_data": {"maxItems": 2}}},
              "else": {"properties": {"_data": {"maxItems": 1}}}
            }
          ]
        },
        {"type": "array", "maxItems": 1, "items": {"type": "number"}}
      ]
    },
    "matrix2dInt": {
      "allOf": [
        {"$ref": "#/definitions/matrix"},
        {
          "properties": {
            "_complex": {"const": false},
            "_size": {"minItems": 2, "maxItems": 2},
            "_data": {"items": {"multipleOf": 1.0}}
          }
        }
      ]
    },
    "ordersmatrix": {
      "description": "Diffraction orders (m1, m2), one per row: _size [N, 2], _data every m1, then every m2.",
      "allOf": [
        {"$ref": "#/definitions/matrix"},
        {
          "properties": {
            "_complex": {"const": false},
            "_data": {"items": {"multipleOf": 1.0}}
          }
        }
      ]
    },
    "angle_vectors": {
      "oneOf": [
        {
          "type": "object",
          "required": ["theta", "phi"],
          "properties": {
            "theta": {"$ref": "#/definitions/VectorReal"},
            "phi": {"$ref": "#/definitions/VectorReal"},
            "f_conversion": {"$ref": "#/definitions/f_conversion"}
          }
        },
        {
          "type": "object",
          "required": ["ux", "uy"],
          "properties": {
            "ux": {"$ref": "#/definitions/VectorReal"},
            "uy": {"$ref": "#/definitions/VectorReal"},
            "f_conversion": {"$ref": "#/definitions/f_conversion"}
          }
        },
        {
          "type": "object",
          "required": ["kx", "ky"],
          "properties": {
            "kx": {"$ref": "#/definitions/VectorReal"},
            "ky": {"$ref": "#/definitions/VectorReal"}
          }
        }
      ]
    },
    "f_conversion": {
      "description": "Conversion factor of the tool that wrote the angles. Notation only; not read.",
      "type": "number",
      "exclusiveMinimum": 0
    },
    "grating_data": {
      "type": "object",
      "required": ["R", "T", "list_orders_R", "list_orders_T", "wavelength", "angle_definition"],
      "properties": {
        "list_orders_R": {"$ref": "#/definitions/ordersmatrix"},
        "list_orders_T": {"$ref": "#/definitions/ordersmatrix"},
        "wavelength": {
          "description": "Wavelengths in metres, increasing.",
          "allOf": [
            {"$ref": "#/definitions/VectorReal"},
            {
              "if": {"type": "array"},
              "then": {"items": {"exclusiveMinimum": 0}}
            }
          ]
        },
        "lossless": {"$ref": "#/definitions/looseboolean"},
        "angle_definition": {
          "description": "Incidence directions: theta and phi in degrees, direction cosines ux and uy, or wave-vector components kx and ky in radians per millimetre.",
          "$ref": "#/definitions/angle_vectors"
        },
        "R": {
          "description": "Reflected far fields: typed 7-D array (cell type, axis 1, axis 2, wavelength, order, output polarisation, input polarisation), or 6-D without the cell type."
        },
        "T": {
          "description": "Transmitted far fields, in the same form as R."
        },
        "halcyne": {
          "description": "Host flags specular_R and specular_T."
        }
      }
    }
  }
}
)schema";

// sizeof of a char array counts the terminating null, so a literal of N characters has a sizeof of
// N + 1. Subtracting one gives the length of the schema text alone, and that length is used as the
// parser's end pointer.
const std::size_t sub_wavelength_schema_json_len = sizeof(sub_wavelength_schema_json) - 1;

namespace {
// Builds the value of grating_schema from the embedded text. It runs only once, from that
// variable's initialiser.
nlohmann::json parse_embedded_schema() {
    try {
        // Parsing the range from begin to begin + len reads exactly the schema's characters, so
        // the trailing null never reaches the parser.
        return nlohmann::json::parse(sub_wavelength_schema_json,
                                     sub_wavelength_schema_json + sub_wavelength_schema_json_len);
    } catch (...) {
        // Any parse error becomes a null json value, so no exception leaves the initialiser of a
        // namespace-scope variable, where it would call std::terminate before main runs.
        return nlohmann::json();
    }
}
}  // namespace

// Dynamically initialised before main, and read-only afterwards, so every load shares the same
// parsed schema. Other files must not read it from their own static initialisers, because the
// order of dynamic initialisation across translation units is unspecified.
const nlohmann::json grating_schema = parse_embedded_schema();
