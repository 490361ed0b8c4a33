#pragma once
// The plug-in's interface to the optical-simulation host: the records exchanged with it and the
// ten functions the library exports (C linkage, so their names are not mangled). The records'
// layout is the host's binary format: every field is 8 bytes, back to back, read and written in
// place at fixed offsets. The static_asserts below keep a compiler or an edit from ever moving a
// field. The library's own definitions include this header, so a declaration that differs from
// its definition does not compile.

#include <cstddef>

extern "C" {

// One ray, read and written in place by Interaction_V2.
struct BsdfPluginInteraction_V2 {
    void* instance;     // handle returned by LoadFile / LoadFiles
    double* direction;  // unit direction (ux, uy, uz): in incident, out outgoing
    double lambda;      // wavelength, nanometres
    double energy;      // out: energy of the outgoing ray
    double esr;         // S (or X) field component, real part
    double esi;         // S (or X) field component, imaginary part
    double epr;         // P (or Y) field component, real part
    double epi;         // P (or Y) field component, imaginary part
    double n1;          // index of the medium the ray comes from
    double n2;          // index of the medium on the other side
    double u;
    double v;
    double x;  // hit point, millimetres, in the cell map's frame
    double y;
    double z;
};

// Argument of BSDF_V2; the plug-in reads none of it.
struct BsdfPluginBSDF_V2 {
    void* instance;
    double theta_i;
    double phi_i;
    double theta_o;
    double phi_o;
    double lambda;
    double n1;
    double n2;
    double u;
    double v;
    double x;
    double y;
    double z;
};

// Argument of DataUpdate_V2; the plug-in reads none of it.
struct BsdfPluginData_V2 {
    void* instance;
    double theta_i;
    double phi_i;
    double lambda;
    double n1;
    double n2;
    double u;
    double v;
    double x;
    double y;
    double z;
    double absorption;
    double specularReflection;
    double specularTransmission;
    double ReflectionCoefficient;
    double TransmissionCoefficient;
};

// The exported functions. The text ones answer 0 and hand out text that stays valid while the
// library is loaded.
int GetPluginType(const wchar_t*& pluginType);
int GetPluginGUID(const wchar_t*& pluginGuid);
int GetPluginDescription(const wchar_t*& pluginDesc);
// The text of an error code returned by LoadFile / LoadFiles.
int GetErrorDescription(int error, const wchar_t*& description);
// Loads a model (and the cell map named after it, if any); on success `instance` is the handle
// the records carry. A non-zero result is an error code.
int LoadFile(const wchar_t* filename, void*& instance);
// Loads a model and the cell map given by name.
int LoadFiles(const wchar_t* filename1, const wchar_t* filename2, void*& instance);
// Traces one ray in place: the outgoing direction, energy and fields are written back. Answers a
// positive code for a transmitted ray, a negative one for a reflected ray, 0 when none leaves.
int Interaction_V2(BsdfPluginInteraction_V2* ray);
// Not used by this plug-in: answer 0.
double BSDF_V2(BsdfPluginBSDF_V2* param);
int DataUpdate_V2(BsdfPluginData_V2* data);
// Releases a handle from LoadFile / LoadFiles.
int Release(void* instance);

}  // extern "C"

static_assert(sizeof(void*) == 8 && sizeof(double*) == 8 && sizeof(double) == 8,
              "the host records assume a 64-bit layout");

static_assert(offsetof(BsdfPluginInteraction_V2, instance) == 0, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, direction) == 8, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, lambda) == 16, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, energy) == 24, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, esr) == 32, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, esi) == 40, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, epr) == 48, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, epi) == 56, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, n1) == 64, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, n2) == 72, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, u) == 80, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, v) == 88, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, x) == 96, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, y) == 104, "record layout");
static_assert(offsetof(BsdfPluginInteraction_V2, z) == 112, "record layout");
static_assert(sizeof(BsdfPluginInteraction_V2) == 120, "record layout");

static_assert(offsetof(BsdfPluginBSDF_V2, instance) == 0, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, theta_i) == 8, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, phi_i) == 16, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, theta_o) == 24, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, phi_o) == 32, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, lambda) == 40, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, n1) == 48, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, n2) == 56, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, u) == 64, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, v) == 72, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, x) == 80, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, y) == 88, "record layout");
static_assert(offsetof(BsdfPluginBSDF_V2, z) == 96, "record layout");
static_assert(sizeof(BsdfPluginBSDF_V2) == 104, "record layout");

static_assert(offsetof(BsdfPluginData_V2, instance) == 0, "record layout");
static_assert(offsetof(BsdfPluginData_V2, theta_i) == 8, "record layout");
static_assert(offsetof(BsdfPluginData_V2, phi_i) == 16, "record layout");
static_assert(offsetof(BsdfPluginData_V2, lambda) == 24, "record layout");
static_assert(offsetof(BsdfPluginData_V2, n1) == 32, "record layout");
static_assert(offsetof(BsdfPluginData_V2, n2) == 40, "record layout");
static_assert(offsetof(BsdfPluginData_V2, u) == 48, "record layout");
static_assert(offsetof(BsdfPluginData_V2, v) == 56, "record layout");
static_assert(offsetof(BsdfPluginData_V2, x) == 64, "record layout");
static_assert(offsetof(BsdfPluginData_V2, y) == 72, "record layout");
static_assert(offsetof(BsdfPluginData_V2, z) == 80, "record layout");
static_assert(offsetof(BsdfPluginData_V2, absorption) == 88, "record layout");
static_assert(offsetof(BsdfPluginData_V2, specularReflection) == 96, "record layout");
static_assert(offsetof(BsdfPluginData_V2, specularTransmission) == 104, "record layout");
static_assert(offsetof(BsdfPluginData_V2, ReflectionCoefficient) == 112, "record layout");
static_assert(offsetof(BsdfPluginData_V2, TransmissionCoefficient) == 120, "record layout");
static_assert(sizeof(BsdfPluginData_V2) == 128, "record layout");
