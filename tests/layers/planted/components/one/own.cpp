// Allowed: a component uses its own folder and the layers below it.
#include "components/one/own.h"
#include "frame/component_model.h"
#include "server_files.h"
