// Planted: a host reaching past the SDK into the toolkit.
#include "geometry/vec.h"
#include <norv/abi.h>
