#pragma once

#include "capture/event_emitter.hpp"
#include "common/event_record.hpp"

namespace vantrel {

// Stamps one Raw Input report now and hands it on as a RawMouseRecord, its delta counted from the
// previous RawMouseRecord of any device. Every RawMouseRecord goes through here.
void EmitRawMouseRecord(EventPath& path, const RawMouseRecordFields& fields);

}  // namespace vantrel
