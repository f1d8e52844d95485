#include "common/windows_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error_text.hpp"
#include "common/restricted_error_info.hpp"
#include "common/text_literals.hpp"

namespace vantrel {
namespace {

using Microsoft::WRL::ComPtr;

// What FormatMessageW itself gives for an id, untrimmed; empty when it has no text.
std::wstring RawSystemText(DWORD id, HMODULE module = nullptr) {
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(flags, module, id, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  return text;
}

std::string Hex(HRESULT code) { return HResultText(static_cast<std::int32_t>(code)); }

TEST(WindowsErrorTest, LastErrorTakesTheSystemTextWithoutItsLineBreak) {
  const std::vector<std::pair<DWORD, HRESULT>> cases = {
      {0, 0},  // no error at all is still reported, as code 0 with its system text
      {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005)},
  };
  for (const auto& [last_error, code] : cases) {
    SCOPED_TRACE(last_error);
    SetLastError(last_error);
    const WindowsError error = WindowsErrorFromLastError();
    EXPECT_EQ(error.code(), code);

    const std::wstring raw = RawSystemText(static_cast<DWORD>(code));
    ASSERT_GT(raw.size(), 2u);
    ASSERT_EQ(raw.substr(raw.size() - 2), L"\r\n");  // the table's own line break, which is cut
    const std::string message = ToUtf8(WideView(raw).substr(0, raw.size() - 2));
    EXPECT_EQ(error.Message(), message);
    EXPECT_EQ(error.DisplayForm(), message + " (" + Hex(code) + ")");
    EXPECT_EQ(error.DebugForm(), "Error { code: HRESULT(" + Hex(code) + "), message: " + DebugQuoted(message) + " }");
  }
}

TEST(WindowsErrorTest, NtStatusCodesAreLookedUpWithTheirBitCleared) {
  const auto code = static_cast<HRESULT>(0x10000005);
  ASSERT_EQ(RawSystemText(static_cast<DWORD>(code)), L"");  // the id as given has no text

  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const std::wstring raw = RawSystemText(5, ntdll);
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(WindowsError(code).Message(), ErrorMessageText(raw));
}

TEST(WindowsErrorTest, CodeWithoutTextShowsTheCodeAlone) {
  const WindowsError error(static_cast<HRESULT>(0x8FFF1234));
  EXPECT_EQ(error.DisplayForm(), "0x8FFF1234");
  EXPECT_EQ(error.DebugForm(), R"(Error { code: HRESULT(0x8FFF1234), message: "" })");
}

// Gives the calling thread a new error object with this description, as a failing COM call would.
void SetThreadErrorObject(const std::wstring& description) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_HRESULT_SUCCEEDED(CreateErrorInfo(create.GetAddressOf()));
  ASSERT_HRESULT_SUCCEEDED(create->SetDescription(const_cast<LPOLESTR>(description.c_str())));
  ComPtr<IErrorInfo> info;
  ASSERT_HRESULT_SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.GetAddressOf())));
  ASSERT_HRESULT_SUCCEEDED(SetErrorInfo(0, info.Get()));
}

struct ErrorObjectCase {
  std::wstring description;
  std::string display;
  std::string debug;
};

TEST(WindowsErrorTest, ErrorObjectDescriptionIsTheMessageEvenWhenEmpty) {
  const std::vector<ErrorObjectCase> cases = {
      {L"", "0x80004005", R"(Error { code: HRESULT(0x80004005), message: "" })"},
      {L"Bad input.\r\n", "Bad input. (0x80004005)", R"(Error { code: HRESULT(0x80004005), message: "Bad input." })"},
      {L"first\r\nsecond \r\n", "first\r\nsecond (0x80004005)",
       R"(Error { code: HRESULT(0x80004005), message: "first\r\nsecond" })"},
      {L"\"q\" \\ \x01 e\u0301 \U0001F600 \xD800", Utf8(u8"\"q\" \\ \x01 e\u0301 \U0001F600 \uFFFD (0x80004005)"),
       Utf8(u8R"(Error { code: HRESULT(0x80004005), message: "\"q\" \\ \u{1} e\u{301} )" u8"\U0001F600 \uFFFD\" }")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    SetThreadErrorObject(c.description);
    const WindowsError error = WindowsErrorFromHResult(E_FAIL);
    EXPECT_EQ(error.DisplayForm(), c.display);
    EXPECT_EQ(error.DebugForm(), c.debug);

    ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.GetAddressOf()), S_FALSE);  // taken from the thread
  }
}

TEST(WindowsErrorTest, WithoutAnErrorObjectTheSystemTextIsUsed) {
  ComPtr<IErrorInfo> none;
  (void)GetErrorInfo(0, none.GetAddressOf());
  const WindowsError error = WindowsErrorFromHResult(E_FAIL);
  EXPECT_EQ(error.Message(), ErrorMessageText(RawSystemText(static_cast<DWORD>(E_FAIL))));
  EXPECT_FALSE(error.Message().empty());
}

struct RestrictedTexts {
  const wchar_t* restricted_description;
  const wchar_t* description;
  const wchar_t* plain_description;  // IErrorInfo::GetDescription
  bool details_fail;
};

// An error object of the Windows Runtime kind. It lives on the test's stack; its count shows
// whether every reference taken was given back.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class FakeRestrictedError final : public IErrorInfo, public RestrictedErrorInfo {
 public:
  explicit FakeRestrictedError(RestrictedTexts texts) : texts_(texts) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == kIidRestrictedErrorInfo) {
      *object = static_cast<RestrictedErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    *guid = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Text(L"", source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
    return Text(texts_.plain_description, description);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override { return Text(L"", file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    *context = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                            BSTR* capability_sid) override {
    *description = *restricted_description = *capability_sid = nullptr;
    if (texts_.details_fail) return E_FAIL;
    *error = E_FAIL;
    (void)Text(texts_.description, description);
    (void)Text(texts_.restricted_description, restricted_description);
    return Text(L"S-1-15-3-1", capability_sid);
  }
  HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override { return Text(L"", reference); }

  [[nodiscard]] ULONG references() const { return references_; }

 private:
  static HRESULT Text(const wchar_t* text, BSTR* out) {
    *out = SysAllocString(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  RestrictedTexts texts_;
  ULONG references_ = 0;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

TEST(WindowsErrorTest, RestrictedDescriptionComesFirstThenDescriptionThenTheErrorObjectText) {
  const std::vector<std::pair<RestrictedTexts, std::string>> cases = {
      {{L"restricted", L"description", L"plain", false}, "restricted"},
      {{L"", L"description\r\n", L"plain", false}, "description"},
      {{L"", L"", L"plain", false}, "plain"},
      {{L"restricted", L"description", L"plain", true}, "plain"},  // no details to be had
      {{L"", L"", L"", false}, ""},
  };
  for (const auto& [texts, message] : cases) {
    SCOPED_TRACE(message);
    FakeRestrictedError object(texts);
    {
      const WindowsError error(E_FAIL, ComPtr<IErrorInfo>(&object));
      EXPECT_EQ(error.Message(), message);
      EXPECT_EQ(object.references(), 1u);  // the restricted interface was given back
    }
    EXPECT_EQ(object.references(), 0u);  // and the error object with the error
  }
}

}  // namespace
}  // namespace vantrel
