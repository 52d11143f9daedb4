// The CJ70 device engine: the job's complete byte stream (HP-GL/2 plot size,
// PJL options, HP RTL raster set-up, one PackBits transfer per plane and row,
// trailer) and the HP-GL/2 cut block. Every piece goes out through WriteBytes.
#pragma once

#include "engine/print_engine.h"

namespace kr {

class TPrintEngine_Multi : public TPrintEngine_Generic {
 public:
  explicit TPrintEngine_Multi(HalftoneContext& halftone, OutputChannelFactory channels = {});

  // Also sets bits per dot from the dot style (2 for styles 3..5), so the dot
  // style must be set first.
  void SetInkSet(std::int32_t mode) override;
  void StartJob() override;
  // Halftones and splits (the generic row), then packs, compresses and writes
  // every plane: ESC "*b" n "V" for all but the last, "W" for the last.
  void PrintRow(RasterRow& row) override;
  void EndJob() override;
  // The bytes PrintRow writes for a halftoned and split row.
  std::size_t EncodeRow(const RasterRow& layout, std::uint8_t* const* planes, std::uint8_t* packing,
                        std::uint8_t* out) const override;
  std::size_t EncodedRowCapacity(const RasterRow& layout) const override;
  void StartCut() override;
  void EndCut() override;
  // Pen up and absolute move when flags has both bits 1 and 2, else pen down;
  // 40 plotter units per millimetre, the second coordinate written first.
  void PrintVector(std::int32_t flags, float first, float second) override;

 private:
  void WriteText(const std::string& text);
};

// The class reference of TPrintEngine_Multi.
extern const EngineClass kEngineClassMulti;
// Registers TPrintEngine_Multi as the engine class of job preparation (start-up).
void RegisterDeviceEngine(EngineRegistry& registry);

}  // namespace kr
