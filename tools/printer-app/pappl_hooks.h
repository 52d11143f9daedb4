// The driver's share in PAPPL's request checks and device opening.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace kestrane {

// Registers the stand-in scheme for devices that could not be opened.
void AddUnreachableScheme();
// Why `device` is a stand-in for a device that could not be opened; empty for a real device.
std::string UnreachableReason(pappl_device_t* device);
// True for the first thread that starts processing `job`, false for any later one.
bool FirstStartOf(pappl_job_t* job);

}  // namespace kestrane
