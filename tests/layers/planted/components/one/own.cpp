// Allowed: a component uses its own folder and the layers below it.
#include "components/one/own.h"
#include "own_detail.h"
#include "server_files.h"

#include <norv/server.h>
#include <norv/frame/component_model.h>
