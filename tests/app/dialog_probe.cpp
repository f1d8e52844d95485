// A small Windows helper for the end-to-end test: run under Wine beside the program, it lists
// the message boxes and main windows on the desktop and acts on them.
//
//   dialog_probe list          one JSON object per line for every top-level "#32770" window:
//                              {"hwnd":N,"title":"...","text":"...","owner_class":"..."|null}
//   dialog_probe dismiss HWND  presses OK on a message box
//   dialog_probe windows       one JSON object per "vantrel" window: hwnd, outer and client size
//   dialog_probe close HWND    posts WM_CLOSE to a window
//   dialog_probe syscommand HWND CODE
//                              posts WM_SYSCOMMAND CODE, as choosing a system menu item does
//   dialog_probe browser FILE URL
//                              a stand-in web browser: appends a line to FILE, the URL and
//                              whether 127.0.0.1:12345 took a connection at that moment
//                              ("URL listening" or "URL refused")
//   dialog_probe register-browser FILE | unregister-browser
//                              makes this program, as "browser FILE", the http handler, or puts
//                              the handler it replaced back
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr,
                            nullptr);
  return text;
}

std::string Json(const std::wstring& wide) {
  std::string out;
  vantrel::AppendJsonString(out, Utf8(wide));
  return out;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::wstring TitleOf(HWND window) {
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

std::vector<HWND> TopLevelWindowsOfClass(const wchar_t* class_name) {
  struct Search {
    const wchar_t* class_name;
    std::vector<HWND> found;
  } search{class_name, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(context);
        if (ClassOf(window) == s.class_name) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ParseHandle(const char* text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10)));
}

unsigned long long HandleNumber(HWND window) {
  return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window));
}

int ListDialogs() {
  for (HWND dialog : TopLevelWindowsOfClass(L"#32770")) {
    if (!IsWindowVisible(dialog)) continue;
    wchar_t text[4096] = {};
    (void)GetDlgItemTextW(dialog, 0xFFFF, text, 4096);
    HWND owner = GetWindow(dialog, GW_OWNER);
    std::printf("{\"hwnd\":%llu,\"title\":%s,\"text\":%s,\"owner_class\":%s}\n", HandleNumber(dialog),
                Json(TitleOf(dialog)).c_str(), Json(text).c_str(),
                owner != nullptr ? Json(ClassOf(owner)).c_str() : "null");
  }
  return 0;
}

int ListMainWindows() {
  for (HWND window : TopLevelWindowsOfClass(L"vantrel")) {
    RECT outer{};
    RECT client{};
    (void)GetWindowRect(window, &outer);
    (void)GetClientRect(window, &client);
    std::printf("{\"hwnd\":%llu,\"title\":%s,\"visible\":%s,\"outer\":[%ld,%ld],\"client\":[%ld,%ld]}\n",
                HandleNumber(window), Json(TitleOf(window)).c_str(), IsWindowVisible(window) ? "true" : "false",
                outer.right - outer.left, outer.bottom - outer.top, client.right, client.bottom);
  }
  return 0;
}

// The http protocol's handler, where Wine's ShellExecuteW looks (it does not read the user's
// classes). Registering keeps the handler it replaces beside it, under kPreviousValue, and
// unregistering puts that back.
constexpr wchar_t kHttpCommandKey[] = L"Software\\Classes\\http\\shell\\open\\command";
constexpr wchar_t kPreviousValue[] = L"vantrel test: previous";

std::wstring ReadValue(HKEY key, const wchar_t* name) {
  wchar_t value[2048] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) return {};
  return value;
}

bool WriteValue(HKEY key, const wchar_t* name, const std::wstring& value) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

int RegisterBrowser(const char* file) {
  wchar_t self[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1;
  wchar_t wide_file[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_UTF8, 0, file, -1, wide_file, MAX_PATH) == 0) return 1;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kHttpCommandKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  bool written = true;
  // A run that did not unregister left its own handler as the current one: keep the first.
  if (ReadValue(key, kPreviousValue).empty()) written = WriteValue(key, kPreviousValue, ReadValue(key, nullptr));
  const std::wstring command = L"\"" + std::wstring(self) + L"\" browser \"" + wide_file + L"\" \"%1\"";
  written = written && WriteValue(key, nullptr, command);
  RegCloseKey(key);
  return written ? 0 : 1;
}

int UnregisterBrowser() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHttpCommandKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return 1;
  const std::wstring previous = ReadValue(key, kPreviousValue);
  bool restored = true;
  if (!previous.empty()) restored = WriteValue(key, nullptr, previous) && RegDeleteValueW(key, kPreviousValue) == ERROR_SUCCESS;
  RegCloseKey(key);
  return restored ? 0 : 1;
}

// Whether the program's port takes a connection now.
bool ProgramListens() {
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(12345);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      probe != INVALID_SOCKET && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (probe != INVALID_SOCKET) closesocket(probe);
  WSACleanup();
  return connected;
}

int RecordAddress(const char* file, const char* address) {
  const bool listening = ProgramListens();
  FILE* sink = std::fopen(file, "ab");
  if (sink == nullptr) return 1;
  std::fprintf(sink, "%s %s\n", address, listening ? "listening" : "refused");
  return std::fclose(sink) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "list") return ListDialogs();
  if (argc == 2 && std::string(argv[1]) == "windows") return ListMainWindows();
  if (argc == 3 && std::string(argv[1]) == "dismiss") {
    return PostMessageW(ParseHandle(argv[2]), WM_COMMAND, IDOK, 0) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "close") {
    return PostMessageW(ParseHandle(argv[2]), WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "syscommand") {
    return PostMessageW(ParseHandle(argv[2]), WM_SYSCOMMAND, std::strtoull(argv[3], nullptr, 10), 0) ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "browser") return RecordAddress(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "register-browser") return RegisterBrowser(argv[2]);
  if (argc == 2 && std::string(argv[1]) == "unregister-browser") return UnregisterBrowser();
  std::fprintf(stderr,
               "usage: dialog_probe list | windows | dismiss HWND | close HWND | syscommand HWND CODE |"
               " browser FILE URL | register-browser FILE | unregister-browser\n");
  return 2;
}
