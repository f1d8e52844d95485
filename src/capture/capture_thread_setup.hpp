#pragma once

namespace vantrel {

// Readies the calling thread to stamp input, as the hook's thread and the Raw Input thread both
// need: its message queue made (so that a message posted as soon as its owner knows the thread is
// not lost), time-critical priority, and out of power throttling. Each step that Windows refuses
// leaves the thread running as it was.
void PrepareCaptureThread() noexcept;

}  // namespace vantrel
