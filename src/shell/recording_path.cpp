#include "shell/recording_path.hpp"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

namespace vantrel {

std::wstring DefaultRecordingName(const SYSTEMTIME& local_time) {
  wchar_t name[64];
  (void)std::swprintf(name, 64, L"vantrel-%04u%02u%02u-%02u%02u%02u.vcap", local_time.wYear, local_time.wMonth,
                      local_time.wDay, local_time.wHour, local_time.wMinute, local_time.wSecond);
  return name;
}

std::wstring DefaultRecordingFolder() {
  PWSTR documents = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents))) {
    folder = std::wstring(documents) + L"\\vantrel";
    // Already there, or not makeable: the dialog then opens where it would anyway.
    (void)CreateDirectoryW(folder.c_str(), nullptr);
  }
  CoTaskMemFree(documents);
  return folder;
}

std::optional<std::wstring> AskRecordingPath(HWND owner) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::wstring folder = DefaultRecordingFolder();
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring name = DefaultRecordingName(now);
  std::wmemcpy(file.data(), name.c_str(), name.size());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"vantrel captures (*.vcap)\0*.vcap\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = L"Record to file";
  dialog.lpstrDefExt = L"vcap";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(file.data());
}

}  // namespace vantrel
