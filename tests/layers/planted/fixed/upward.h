// Planted: the toolkit reaching up into the frame.
#include "frame/server_entry.h"
