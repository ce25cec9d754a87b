#pragma once
// The process-wide device provider: the drive map of QUORSPTI_DRIVES until a
// test or the host puts another one in place.
#include <memory>

#include "platform/scsi_device.h"

namespace quor::drives {

platform::DeviceProvider& Devices();
void SetDevices(std::shared_ptr<platform::DeviceProvider> provider);

}  // namespace quor::drives
