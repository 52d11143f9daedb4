// kestrane-printer-app: the plug-in behind a PAPPL printer application. One
// driver, "roland_cj70"; raster jobs (PWG, Apple) and image jobs (PNG, JPEG)
// go through the plug-in's job exports, the stream to the printer's device.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace kestrane {

class DriverHost;

inline constexpr const char* kDriverName = "roland_cj70";
inline constexpr const char* kDriverDescription = "Roland CJ70";
inline constexpr const char* kRawFormat = "application/vnd.roland-cj70";

// The loaded plug-in, loaded on first use; throws when it cannot be loaded.
DriverHost& Host();

// papplMainloop's driver callback.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

// Registers the image filters, the device stand-in for unreachable devices
// and the web pages on a new system.
void SetUpSystem(pappl_system_t* system);

// Checks the driver's own job attributes of an IPP request; responds with
// client-error-attributes-or-values-not-supported for each refused one.
bool ValidateJobRequest(pappl_client_t* client);

// The settings page of a printer.
void AddSettingsPage(pappl_system_t* system, pappl_printer_t* printer);

}  // namespace kestrane
