// Planted: the SDK using the host link.
#include "host_link/host_link.h"
