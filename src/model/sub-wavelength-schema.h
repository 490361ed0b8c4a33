#pragma once
// The JSON Schema (draft-07) that every JSON model file passes before it is read, embedded as
// text and parsed once during static initialisation into `grating_schema`.

#include <cstddef>

#include <nlohmann/json.hpp>

extern const char sub_wavelength_schema_json[];
extern const std::size_t sub_wavelength_schema_json_len;  // bytes, without the final zero

// The parsed schema; read-only after start-up, so any thread may read it. Null only if the
// embedded text failed to parse, which the loader then reports instead of the library
// terminating the host at load time.
extern const nlohmann::json grating_schema;
