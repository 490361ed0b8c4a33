#include "host_plugin.h"
