#pragma once
// The lens-design host's user-defined surface entry point: texts and parameter names,
// clearing the parameters, and the requests that need the grating surface named by the
// surface's comment (sag, paraxial trace, real trace, gradient index), served from a
// process-wide cache of loaded surfaces.

namespace ltx {

// Body of `UserDefinedSurface5`: 0 when the request was answered; -1 for a reset, a refused
// comment, a failed construction or a failed request; for a real trace also 1 (the ray does
// not meet the surface). Never throws.
int userDefinedSurface5(void* rayRecord, void* fixedRecord) noexcept;

}  // namespace ltx
