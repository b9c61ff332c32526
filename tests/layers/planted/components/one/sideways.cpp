// Planted: one component using another.
#include "components/other/other.h"
