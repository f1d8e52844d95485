#pragma once

#include "common/detached_thread.hpp"

namespace vantrel::testing_support {

// Starts nothing, as a system that refuses every new thread: the body goes unrun.
inline bool RefuseThread(ThreadBody) { return false; }

}  // namespace vantrel::testing_support
