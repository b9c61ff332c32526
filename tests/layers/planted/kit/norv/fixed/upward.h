// Planted: the toolkit reaching up into the frame.
#include <norv/frame/server_entry.h>
