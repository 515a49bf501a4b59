// Compiled with the export writers' include folder alone: their own headers are there.
#include "engine/export/export_table.h"
