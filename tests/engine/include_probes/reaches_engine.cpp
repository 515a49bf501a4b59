// Compiled with the export writers' include folder alone: the engine above them must not
// be found there, or a writer could come to depend on the layer that uses it.
#include "engine/connection.h"
