#include "common/system_message_windows.hpp"

#include "common/windows_handles.hpp"

namespace vantrel {

namespace {
constexpr DWORD kNtStatusBit = 0x10000000;
}  // namespace

Expected<std::wstring, DWORD> SystemMessage(DWORD message_id) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if ((message_id & kNtStatusBit) != 0) {
    // Loaded in every process; no reference is taken, so none is given back.
    module = GetModuleHandleW(L"ntdll.dll");
    if (module != nullptr) {
      message_id &= ~kNtStatusBit;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t* raw = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the allocated buffer.
  const DWORD units = FormatMessageW(flags, module, message_id, 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
  const UniqueLocalMemory<wchar_t> buffer(raw);
  if (units == 0 || !buffer) return Unexpected{GetLastError()};
  return std::wstring(buffer.get(), units);
}

}  // namespace vantrel
