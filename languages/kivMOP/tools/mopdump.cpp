// mopdump FILE|-: prints the method list of a MOP document, one method a
// line. A FILE is read as the player reads MOP files (decoded by its XML
// declaration); "-" reads UTF-8 text from standard input and parses it as
// the player parses a request. Uses the registered kivMOP and DOM modules.
//
// Exit status: 0 parsed, 1 not parsed (not well-formed, not MOP, or stopped
// by a node that is not a method), 2 usage or component failure.
#include "MethodDump.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

int dump(const std::string &source) {
    ComPtr<_MOPParser> parser;
    kiv::com::check(kiv::com::createInstance("kivMOP.MOPParser", &parser));
    VARIANT_BOOL result = VARIANT_FALSE;
    if (source == "-") {
        std::string text{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
        kiv::com::check(parser->loadXML(Bstr::fromUtf8(text), &result));
    } else {
        kiv::com::check(parser->load(Bstr::fromUtf8(source), &result));
    }
    std::fputs(kiv::mop::describeParser(parser.get(), result).c_str(), stdout);
    return result == VARIANT_TRUE ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mopdump FILE|-\n");
        return 2;
    }
    CoInitialize(nullptr);
    int status = 2;
    try {
        status = dump(argv[1]);
    } catch (const kiv::com::ComError &e) {
        std::fprintf(stderr, "mopdump: %s (%s)\n", e.what(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    CoUninitialize();
    return status;
}
