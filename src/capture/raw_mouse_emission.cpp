#include "capture/raw_mouse_emission.hpp"

namespace vantrel {

void EmitRawMouseRecord(EventPath& path, const RawMouseRecordFields& fields) {
  const RawMousePayload payload = BuildRawMousePayload(fields);
  EmitRecord(path, kRawMouseRecordTag, path.last_raw_mouse_nanos, payload);
}

}  // namespace vantrel
