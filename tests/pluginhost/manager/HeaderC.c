/* The plug-in interface header is C: this unit makes sure it compiles as such. */
#include "pluginhost/Honeyvine.h"

int kv_honeyvine_header_is_c = sizeof(HVAdapterMessage) == 152;
