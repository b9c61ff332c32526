// Planted: a host reaching past the SDK into the toolkit.
#include <norv/abi.h>
#include <norv/geometry/vec.h>
