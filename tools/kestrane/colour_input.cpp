/*
 * Chooses, once per page, the ICC profile that turns the image's samples into 8-bit L*a*b*, and
 * builds the lcms2 transform from it. The constructor tries a profile given in the options, else
 * the embedded one, and for CMYK that still has no transform the fallback file. `L_` ends up null
 * when the samples need no transform, that is for L*a*b* images and for grey or RGB without a
 * usable profile. `Convert` goes by that state: with a transform it runs lcms2, without one it
 * spreads the samples through SamplesToPlanes.
 */
#include "colour_input.h"

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrane {

namespace {

const char* ModelName(ColourModel m) {
  switch (m) {
    case ColourModel::Grey: return "grey";
    case ColourModel::Rgb: return "RGB";
    case ColourModel::Cmyk: return "CMYK";
    default: return "CIELab";
  }
}

cmsColorSpaceSignature SpaceOf(ColourModel m) {
  switch (m) {
    case ColourModel::Grey: return cmsSigGrayData;
    case ColourModel::Rgb: return cmsSigRgbData;
    case ColourModel::Cmyk: return cmsSigCmykData;
    default: return cmsSigLabData;
  }
}

// L*a*b* images do not reach this function, because the constructor returns before building a
// transform for them; the default branch therefore means RGB.
cmsUInt32Number InputFormat(ColourModel m, int bits) {
  const bool wide = bits == 16;
  switch (m) {
    case ColourModel::Grey: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case ColourModel::Cmyk: return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
    default: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
  }
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read the colour profile");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// One lcms2 context per conversion, so the error text of this image's profile stays with it.
struct ColourInput::Lcms {
  cmsContext Ctx = nullptr;
  cmsHPROFILE Source = nullptr, Lab = nullptr;
  cmsHTRANSFORM Transform = nullptr;
  std::string LastError;
  Lcms() {
    // `this` becomes the context's user data, which is how the handler below, a plain function
    // without captures, finds the object that keeps its text. The object must stay at one address,
    // so it lives behind a unique_ptr.
    Ctx = cmsCreateContext(nullptr, this);
    cmsSetLogErrorHandlerTHR(Ctx, [](cmsContext c, cmsUInt32Number, const char* text) {
      static_cast<Lcms*>(cmsGetContextUserData(c))->LastError = text ? text : "";
    });
  }
  // The transform and profiles were made in this context, so they are released before it is
  // deleted.
  ~Lcms() { Reset(); if (Ctx) cmsDeleteContext(Ctx); }
  void Reset() {
    if (Transform) cmsDeleteTransform(Transform);
    if (Source) cmsCloseProfile(Source);
    if (Lab) cmsCloseProfile(Lab);
    Transform = nullptr;
    Source = Lab = nullptr;
  }
  // Builds the transform from `bytes` to L*a*b* (D50); an empty string when it
  // worked, else why not.
  std::string Build(const std::vector<std::uint8_t>& bytes, ColourModel model, int bits, std::string& desc) {
    // Build can run twice on one object, first for a bad embedded profile and then for the CMYK
    // fallback. Old handles and old error text must not carry over into the second attempt.
    Reset();
    LastError.clear();
    Source = cmsOpenProfileFromMemTHR(Ctx, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!Source) return LastError.empty() ? "not a readable ICC profile" : LastError;
    // An RGB profile embedded in a CMYK image stops here, with a reason that names the image's
    // model.
    if (cmsGetColorSpace(Source) != SpaceOf(model))
      return std::string("it is not a profile for ") + ModelName(model) + " images";
    char text[256] = {};
    if (cmsGetProfileInfoASCII(Source, cmsInfoDescription, "en", "US", text, sizeof text) > 0) desc = text;
    Lab = cmsCreateLab4ProfileTHR(Ctx, nullptr);
    Transform = cmsCreateTransformTHR(Ctx, Source, InputFormat(model, bits), Lab, TYPE_Lab_8,
                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);  // NOCACHE: used by several threads
    if (!Transform) return LastError.empty() ? "the profile cannot convert colours" : LastError;
    return {};
  }
};

ColourInput::ColourInput(const ImageSource& img, const std::string& imagePath, const ColourOptions& o)
    : L_(std::make_unique<Lcms>()), Model_(img.Model()), Bits_(img.Bits()), Width_(img.Width()) {
  // Mode 2 without a transform: the samples already are L*a*b* bytes, so Convert copies them to
  // the planes.
  if (Model_ == ColourModel::Lab) {
    Mode_ = 2;
    Used_ = "none (CIELab)";
    if (!o.SourceProfile.empty()) Warnings_.push_back(imagePath + ": CIELab needs no source profile; it is not used");
    L_.reset();
    return;
  }
  for (const std::string& w : img.Warnings()) Warnings_.push_back(imagePath + ": " + w);
  std::string desc;
  auto use = [&](const std::vector<std::uint8_t>& bytes) { return L_->Build(bytes, Model_, Bits_, desc); };
  if (!o.SourceProfile.empty()) {
    if (const std::string why = use(ReadFile(o.SourceProfile)); !why.empty())
      throw std::runtime_error(o.SourceProfile + ": cannot convert " + imagePath + " with this profile: " + why);
    Used_ = o.SourceProfile;
  } else if (!o.IgnoreEmbedded && !img.EmbeddedProfile().empty()) {
    // A failure here becomes a warning, while a profile named in the options throws: without the
    // embedded one, grey and RGB go on in mode 1 and CMYK tries the fallback.
    if (const std::string why = use(img.EmbeddedProfile()); why.empty()) {
      Used_ = "embedded: " + (desc.empty() ? std::string("(no description)") : desc);
    } else {
      // A failed Build may leave its source profile open.
      L_->Reset();
      Warnings_.push_back(imagePath + ": the embedded colour profile is ignored (" + why + ")");
    }
  }
  if (!L_->Transform && Model_ == ColourModel::Cmyk) {
    if (o.CmykFallback.empty())
      throw std::runtime_error(imagePath +
                               ": a CMYK image needs a colour profile: embed one or give --source-profile");
    desc.clear();
    if (const std::string why = use(ReadFile(o.CmykFallback)); !why.empty())
      throw std::runtime_error(o.CmykFallback + ": the CMYK characterisation cannot be used: " + why);
    Used_ = "FOGRA39 (bundled): " + o.CmykFallback;
  }
  if (L_->Transform) {
    Mode_ = 2;
  } else {
    L_.reset();  // the plug-in's own RGB mode
  }
}

ColourInput::~ColourInput() = default;

void ColourInput::Convert(const void* samples, std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) {
  if (!L_ || !L_->Transform) {
    SamplesToPlanes(Model_, Bits_, samples, Width_, c1, c2, c3);
    return;
  }
  // One buffer per thread, so rows converted at the same time do not overwrite each other. It is
  // resized on each call because a thread may serve images of different widths.
  thread_local std::vector<std::uint8_t> lab;
  lab.resize(static_cast<std::size_t>(Width_) * 3);
  cmsDoTransform(L_->Transform, samples, lab.data(), static_cast<cmsUInt32Number>(Width_));
  const std::uint8_t* p = lab.data();
  for (int x = 0; x < Width_; ++x, p += 3) c1[x] = p[0], c2[x] = p[1], c3[x] = p[2];
}

}  // namespace kestrane
