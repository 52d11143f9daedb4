// Three places where PAPPL 1.3 offers no callback and the driver must take part:
//  - refusing the driver's own job attributes in the IPP response: PAPPL checks
//    the document attributes of every job-creating request through
//    _papplJobValidateDocumentAttributes before it answers, so the driver's
//    checks run right after that check;
//  - a device that cannot be reached: PAPPL retries opening it forever with the
//    job held. papplDeviceOpen hands back a stand-in device that remembers why
//    instead, so the job fails with that reason and the next one tries again;
//  - one job started on two threads: when two clients finish sending at the
//    same moment, both checks for new jobs can find the same job still pending
//    (it stays pending until its thread has begun) and start a thread for it
//    each, so the job printed twice. _papplJobProcess, each such thread's
//    start, lets only the first thread for a job go on.
// They wrap the library's exported functions (the library calls them, or takes
// their address, through its procedure linkage table) and call the originals.
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "driver_host.h"
#include "pappl_hooks.h"
#include "printer_app.h"

namespace kestrane {

namespace {

constexpr const char* kUnreachableScheme = "kestrane-unreachable";

std::mutex g_unreachableMutex;
std::map<pappl_device_t*, std::string> g_unreachable;

bool ListNone(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) { return false; }
bool OpenStandIn(pappl_device_t*, const char*, const char*) { return true; }
void CloseStandIn(pappl_device_t* device) {
  std::lock_guard lock(g_unreachableMutex);
  g_unreachable.erase(device);
}
ssize_t ReadStandIn(pappl_device_t*, void*, size_t) { return -1; }
ssize_t WriteStandIn(pappl_device_t*, const void*, size_t) { return -1; }
pappl_preason_t StatusStandIn(pappl_device_t*) { return PAPPL_PREASON_OFFLINE; }

struct ErrorCapture {
  pappl_deverror_cb_t Forward;
  void* ForwardData;
  std::string Message;
};

void CaptureError(const char* message, void* data) {
  auto* c = static_cast<ErrorCapture*>(data);
  if (message) c->Message = message;
  if (c->Forward) c->Forward(message, c->ForwardData);
}

// Refuses one attribute: the answer becomes client-error-attributes-or-values-not-supported.
// The attribute leaves the request, so no later check can turn the answer
// into "ignored" (the request is refused as a whole anyway).
void Refuse(pappl_client_t* client, ipp_attribute_t* attr, const std::string& why) {
  papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplClientRespondIPPUnsupported(client, attr);
  ippDeleteAttribute(papplClientGetRequest(client), attr);
}

// The jobs whose processing has begun, by printer and job ID (IDs are never
// reused; a few bytes per job for the life of the process).
std::mutex g_startedMutex;
std::set<std::pair<int, int>> g_started;

bool MediaTooWide(const char* name) {
  pwg_media_t* m = name ? pwgMediaForPWG(name) : nullptr;
  return m && m->width > kMaxMediaWidth;
}

}  // namespace

void AddUnreachableScheme() {
  papplDeviceAddScheme(kUnreachableScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListNone, OpenStandIn, CloseStandIn,
                       ReadStandIn, WriteStandIn, StatusStandIn, nullptr);
}

bool FirstStartOf(pappl_job_t* job) {
  const std::pair<int, int> key{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
  std::lock_guard lock(g_startedMutex);
  return g_started.insert(key).second;
}

std::string UnreachableReason(pappl_device_t* device) {
  std::lock_guard lock(g_unreachableMutex);
  const auto it = g_unreachable.find(device);
  return it == g_unreachable.end() ? std::string() : it->second;
}

bool ValidateJobRequest(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  bool valid = true;
  if (ipp_attribute_t* a = ippFindAttribute(request, "media", IPP_TAG_ZERO)) {
    if (MediaTooWide(ippGetString(a, 0, nullptr))) {
      Refuse(client, a, "the media is wider than 1320 mm");
      valid = false;
    }
  }
  if (ipp_attribute_t* a = ippFindAttribute(request, "media-col", IPP_TAG_BEGIN_COLLECTION)) {
    ipp_t* col = ippGetCollection(a, 0);
    bool wide = MediaTooWide(ippGetString(ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO), 0, nullptr));
    if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
      ipp_attribute_t* x = ippFindAttribute(ippGetCollection(size, 0), "x-dimension", IPP_TAG_ZERO);
      if (x && ippGetValueTag(x) == IPP_TAG_INTEGER && ippGetInteger(x, 0) > kMaxMediaWidth) wide = true;
    }
    if (wide) {
      Refuse(client, a, "the media is wider than 1320 mm");
      valid = false;
    }
  }
  if (ipp_attribute_t* a = ippFindAttribute(request, "printer-resolution", IPP_TAG_ZERO)) {
    ipp_res_t units;
    int y = 0;
    const int x = ippGetValueTag(a) == IPP_TAG_RESOLUTION ? ippGetResolution(a, 0, &y, &units) : 0;
    if (ippGetValueTag(a) != IPP_TAG_RESOLUTION || units != IPP_RES_PER_INCH || x != y ||
        (x != kDraftDpi && x != kHiresDpi)) {
      Refuse(client, a, "the printer prints at 180 x 180 or 360 x 360 dpi");
      valid = false;
    }
  }
  const char* vendor[] = {kDitherAttr, kInkSetAttr, kNoiseAttr, kProfileAttr, kCutFileAttr};
  for (const char* name : vendor) {
    ipp_attribute_t* a = ippFindAttribute(request, name, IPP_TAG_ZERO);
    if (!a) continue;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    std::string why;
    try {
      why = ippGetCount(a) != 1 ? std::string(name) + " takes one value"
                                : CheckVendorValue(name, value, Host().ProfileFolder(), Host().CutFolder());
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (!why.empty()) {
      Refuse(client, a, why);
      valid = false;
    }
  }
  if (!valid) {
    // Refused whatever fidelity the client asked for.
    ippDeleteAttribute(request, ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_ZERO));
  }
  return valid;
}

}  // namespace kestrane

extern "C" {

__attribute__((visibility("default"))) bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
  using Fn = bool (*)(pappl_client_t*);
  static const Fn original = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobValidateDocumentAttributes"));
  bool valid = original ? original(client) : true;
  const ipp_op_t op = papplClientGetOperation(client);
  if (op == IPP_OP_PRINT_JOB || op == IPP_OP_VALIDATE_JOB || op == IPP_OP_CREATE_JOB)
    valid = kestrane::ValidateJobRequest(client) && valid;
  return valid;
}

__attribute__((visibility("default"))) void* _papplJobProcess(pappl_job_t* job) {
  using Fn = void* (*)(pappl_job_t*);
  static const Fn original = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobProcess"));
  if (!original) return nullptr;
  if (job && !kestrane::FirstStartOf(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was started a second time; only the first start prints it.");
    return nullptr;
  }
  return original(job);
}

__attribute__((visibility("default"))) pappl_device_t* papplDeviceOpen(const char* uri, const char* name,
                                                                       pappl_deverror_cb_t errCb, void* errData) {
  using Fn = pappl_device_t* (*)(const char*, const char*, pappl_deverror_cb_t, void*);
  static const Fn original = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplDeviceOpen"));
  if (!original) return nullptr;
  kestrane::ErrorCapture capture{errCb, errData, {}};
  pappl_device_t* device = original(uri, name, kestrane::CaptureError, &capture);
  if (device || !uri || std::strncmp(uri, kestrane::kUnreachableScheme, std::strlen(kestrane::kUnreachableScheme)) == 0)
    return device;
  device = original("kestrane-unreachable://localhost/", name, errCb, errData);
  if (device) {
    std::lock_guard lock(kestrane::g_unreachableMutex);
    kestrane::g_unreachable[device] =
        std::string("cannot reach the printer at ") + uri + (capture.Message.empty() ? "" : ": " + capture.Message);
  }
  return device;
}

}  // extern "C"
