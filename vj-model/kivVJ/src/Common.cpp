/*
 * Converts and folds texts, builds COM error results and keeps the logger that the library's
 * classes write to. Folding runs from foldKey through foldKeyInto to foldUnit, which calls
 * foldWideUnit for units from 0x80 up, so plain ASCII never touches the locale. A log line goes
 * from debug, warn or error to writeLine, which drops it when the logger is null.
 */
#include "Common.h"

#include "kivtext/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace kiv::vj {

std::string toUtf8(std::u16string_view text) {
    return kiv::text::utf16ToUtf8(text);
}

std::u16string toUtf16(std::string_view utf8) {
    return kiv::text::utf8ToUtf16(utf8);
}

BSTR newText(std::u16string_view text) {
    return kiv::com::allocBstr(text);
}

HRESULT readText(const std::u16string &text, BSTR *out) {
    if (!out)
        return E_POINTER;
    *out = newText(text);
    // An empty text still gives a non-null BSTR, so null here means that the allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The Unicode tables of C.UTF-8, whatever locale the process runs in.
locale_t foldLocale() {
    static const locale_t locale = [] {
        // newlocale gives null where C.UTF-8 is not installed; "C" is the fallback.
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    }();
    return locale;
}

} // namespace

std::u16string foldKey(std::u16string_view text) {
    std::u16string folded;
    foldKeyInto(text, &folded);
    return folded;
}

void foldKeyInto(std::u16string_view text, std::u16string *folded) {
    // assign reuses the room the string already has, and each unit is then folded in place.
    folded->assign(text);
    for (char16_t &unit : *folded)
        unit = foldUnit(unit);
}

char16_t foldWideUnit(char16_t unit) {
    // Surrogates stay as they are: they are halves of characters.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    const wint_t upper = ::towupper_l(wint_t(unit), foldLocale());
    // An upper-case form beyond U+FFFF would need two units. Keeping the unit preserves the
    // length, which foldsTo compares first.
    return upper <= 0xFFFF ? char16_t(upper) : unit;
}

HRESULT indexOutOfRange(const char16_t *source, REFIID iid) {
    return kiv::com::reportError(u"インデックスが有効範囲にありません。", source, iid,
                                 DISP_E_BADINDEX);
}

HRESULT failure(HRESULT hr, std::u16string_view description, const char16_t *source, REFIID iid) {
    return kiv::com::reportError(description, source, iid, hr);
}

LoggerMember::LoggerMember() {
    kiv::com::createInstance(kivLogging::ProgIdKivLoggerNull, &m_logger);
}

HRESULT LoggerMember::put(IDispatch *logger, const char16_t *source, REFIID iid) {
    if (!logger) {
        m_logger = nullptr;
        return S_OK;
    }
    ComPtr<IKivLogger> typed;
    // A refused object leaves the earlier logger in place, as m_logger changes only after the
    // query succeeds.
    if (FAILED(logger->QueryInterface(IKivLogger::iid, typed.putVoid())))
        return failure(DISP_E_TYPEMISMATCH, u"ロガーが IKivLogger ではありません。", source, iid);
    m_logger = std::move(typed);
    return S_OK;
}

HRESULT LoggerMember::get(IDispatch **out) const {
    if (!out)
        return E_POINTER;
    *out = m_logger.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

namespace {

void writeLine(IKivLogger *logger, HRESULT (IKivLogger::*level)(BSTR, VARIANT_BOOL *),
               std::u16string_view line) {
    if (!logger)
        return;
    // The call's result and `taken` are both ignored, so a failing logger never fails the work
    // being logged.
    Bstr text(line);
    VARIANT_BOOL taken = VARIANT_FALSE;
    (logger->*level)(text, &taken);
}

} // namespace

void LoggerMember::debug(std::u16string_view line) const {
    writeLine(m_logger.get(), &IKivLogger::debug, line);
}

void LoggerMember::warn(std::u16string_view line) const {
    writeLine(m_logger.get(), &IKivLogger::warn, line);
}

void LoggerMember::error(std::u16string_view line) const {
    writeLine(m_logger.get(), &IKivLogger::error, line);
}

} // namespace kiv::vj
