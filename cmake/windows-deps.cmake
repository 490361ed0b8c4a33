# Dependencies of the Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake).
# HDF5 and GoogleTest were cross-built by scripts/setup.sh into the dependency prefix; the
# header-only libraries are Debian's own headers, reached through a folder that holds only links
# to them (the cross compiler must never see the rest of /usr/include).

# M_PI and friends are hidden in the strict C++17 mode without this; windows.h must not define
# min and max over the standard library's.
add_compile_definitions(_USE_MATH_DEFINES NOMINMAX)

# Static C and C++ run-times and thread library: nothing but system DLLs is needed beside ours.
add_link_options(-static -static-libgcc -static-libstdc++)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

set(GORVANE_MINGW_ROOT "/usr/x86_64-w64-mingw32" CACHE PATH "Root of the mingw-w64 headers and libraries")
# The static zlib; find_package alone would pick the import library of zlib1.dll.
set(ZLIB_INCLUDE_DIR "${GORVANE_MINGW_ROOT}/include" CACHE PATH "")
set(ZLIB_LIBRARY "${GORVANE_MINGW_ROOT}/lib/libz.a" CACHE FILEPATH "")
find_package(ZLIB REQUIRED)
find_package(hdf5 1.14 CONFIG REQUIRED PATHS "${GORVANE_DEPS_PREFIX}/hdf5-1.14-mingw/cmake"
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_package(GTest CONFIG PATHS "${GORVANE_DEPS_PREFIX}/googletest-mingw/lib/cmake/GTest"
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

set(_headers "${CMAKE_BINARY_DIR}/debian-headers")
file(MAKE_DIRECTORY "${_headers}")
foreach(_link Eigen=/usr/include/eigen3/Eigen unsupported=/usr/include/eigen3/unsupported
              nlohmann=/usr/include/nlohmann boost=/usr/include/boost)
  string(REPLACE "=" ";" _pair "${_link}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _target)
  if(NOT EXISTS "${_target}")
    message(FATAL_ERROR "${_target} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "${_target}" "${_headers}/${_name}" SYMBOLIC)
endforeach()
add_library(Eigen3::Eigen INTERFACE IMPORTED)
target_include_directories(Eigen3::Eigen INTERFACE "${_headers}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_headers}")
add_library(gorvane_boost_headers INTERFACE IMPORTED)
target_include_directories(gorvane_boost_headers INTERFACE "${_headers}")

find_path(VALIJSON_INCLUDE_DIR valijson/validator.hpp
          PATHS "${GORVANE_DEPS_PREFIX}/valijson/usr/include"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The programs and the DLL side by side, as Windows looks for a program's DLLs in its own folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
