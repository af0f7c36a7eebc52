/* The smallest plug-in: discovery reads its property list and never loads it. */
#include "pluginhost/Honeyvine.h"

__attribute__((visibility("default"))) HVError BenchMain(HVAtom caller, HVAtom selector, void* message)
{
    (void)caller;
    (void)selector;
    (void)message;
    return 0;
}
