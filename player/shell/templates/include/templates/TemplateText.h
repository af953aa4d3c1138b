// Helpers shared by the page template manager and the movie page builder.
#pragma once

#include "kivcom/com.h"

#include <string>
#include <string_view>

// Raises kiv::com::ComError carrying `message` when `result` failed.
void throwIfFailed(HRESULT result, const char *message);

// The value as a URI component: ASCII letters and digits stay, every other
// byte is written "%XX" (upper-case hexadecimal). A byte of a multi-byte
// character is escaped together with the byte after it. "a b/c" gives
// "a%20b%2Fc". The value is UTF-8.
std::string escapeURI(std::string_view value);
