// Planted: the SDK using the host link.
#include <norv/host_link/host_link.h>
