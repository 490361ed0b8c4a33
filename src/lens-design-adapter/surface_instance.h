#pragma once
// One grating surface of the lens-design host's user-defined even asphere, and its real ray
// trace. Built once per cache key and then shared by the rays of many host threads.

#include <memory>

#include "ltx_platform.h"
#include "sub-wavelength-halcyne.h"
#include "surface_record.h"

namespace ltx {

class SurfaceInstance {
public:
    // Loads the model at `modelPath` (and its cell map as parameter 9 says) with the request's
    // log and interpolation settings; throws what the surface's construction throws.
    SurfaceInstance(const HostText& modelPath, const SurfaceRay& ray);
    // Around a surface built elsewhere (tests use in-memory models).
    explicit SurfaceInstance(std::unique_ptr<GratingSurface> surface);
    SurfaceInstance(const SurfaceInstance&) = delete;
    SurfaceInstance& operator=(const SurfaceInstance&) = delete;

    // 0: a ray leaves and the records hold it; 1: the ray does not meet the surface; -1: the
    // surface absorbs it. Exceptions of the surface pass through.
    int interactionReal(const SurfaceRay& ray);
    double evenAsphereSag(double x, double y, double c, double k, const SurfaceRay& ray) const;

    GratingSurface& surface() const { return *surface_; }

private:
    std::unique_ptr<GratingSurface> surface_;
};

}  // namespace ltx
