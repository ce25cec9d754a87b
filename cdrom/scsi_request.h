#pragma once
// The drive object builds its records with the platform's one builder.
#include "platform/scsi_request.h"

namespace quor {

using platform::kCommandTimeOutSeconds;
using platform::MakeScsiRequest;

}  // namespace quor
