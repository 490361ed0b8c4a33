#include "h5guard.h"

std::recursive_mutex& H5Guard::mutex() {
    // Function-local so that a guard taken during another object's static initialisation works.
    static std::recursive_mutex m;
    return m;
}
