// Not built yet.
#include "cdrom/cd_rom.h"

namespace quor {

void CCD_Rom::RestoreBlockLength() {}

}  // namespace quor
