// Shared helpers of the kivMOML tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kivMOML.h"
#include "kivcom/com.h"

namespace kiv::test {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;

// Starts a parser by its registered class name and turns the build, load and field getters into
// plain strings and bools. A failing HRESULT is recorded as a test failure, but the helper still
// returns and the caller goes on.
inline ComPtr<_MOMLParser> newParser() {
    ComPtr<_MOMLParser> parser;
    EXPECT_EQ(kiv::com::createInstance("kivMOML.MOMLParser", &parser), S_OK);
    return parser;
}

inline std::string build(_MOMLParser *parser) {
    Bstr text;
    EXPECT_EQ(parser->buildMOML(text.put()), S_OK);
    EXPECT_FALSE(text.isNull());
    return text.utf8();
}

// Malformed text still answers S_OK, so a false result here is the parser's own answer and not a
// test failure.
inline bool load(_MOMLParser *parser, std::string_view xml) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(parser->loadXML(Bstr::fromUtf8(xml), &ok), S_OK) << xml;
    return ok == VARIANT_TRUE;
}

inline std::string text(HRESULT (_MOMLTarget::*get)(BSTR *), _MOMLTarget *target) {
    Bstr value;
    EXPECT_EQ((target->*get)(value.put()), S_OK);
    return value.utf8();
}

} // namespace kiv::test
