// Screen records: a usable record has sizes 1..256 and encodes to bytes that
// parse back to the same record; anything else is refused.
#include "engine/screens.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto rec = kr::ParseScreenRecord({data, size});
  if (!rec) return 0;
  KR_CHECK(rec->S1 >= 1 && rec->S1 <= 256 && rec->S2 >= 1 && rec->S2 <= 256);
  KR_CHECK(rec->Name.size() <= kr::kScreenNameCapacity);
  const std::vector<std::uint8_t> bytes = kr::EncodeScreenRecord(*rec);
  KR_CHECK(bytes.size() == kr::kScreenRecordSize);
  const auto again = kr::ParseScreenRecord(bytes);
  KR_CHECK(again && again->Name == rec->Name && again->S1 == rec->S1 && again->S2 == rec->S2 && again->Matrix == rec->Matrix);
  const std::string path = krfuzz::WriteScratch("screen.dmx", data, size);
  const auto file = kr::ReadScreenFile(path);
  KR_CHECK(file && file->Matrix == rec->Matrix);
  return 0;
}
