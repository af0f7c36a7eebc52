#include "server/ServerSeams.h"

namespace qmvantor {

void EndThreadPdfState() {}

}  // namespace qmvantor
