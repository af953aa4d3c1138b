#include "kivtext/console.h"

#include "kivtext/text.h"

#include <langinfo.h>
#include <locale.h>

namespace kiv::text {

std::string toConsoleText(std::string_view utf8) {
    // The environment's locale is asked without making it the process's.
    static const bool shiftJis = [] {
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (!locale)
            return false;
        const bool named = isCp932EncodingName(::nl_langinfo_l(CODESET, locale));
        ::freelocale(locale);
        return named;
    }();
    return shiftJis ? utf8ToCp932(utf8) : std::string(utf8);
}

} // namespace kiv::text
