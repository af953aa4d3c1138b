// Late-bound entries made from the early-bound methods with the runtime's
// dispatch builders (kivcom/dispatch.h), so that both paths run the same code.
// A last parameter that points at a value (BSTR*, LONG*, an interface
// pointer's address, ...) is the result. Arguments a late-bound caller leaves
// out take the value an omitted optional argument has: null, 0 or false.
// Tables name the interface as C (a class's DefaultInterface).
#pragma once

#include "kivcom/com.h"
#include "kivcom/dispatch.h"

#include <tuple>
#include <type_traits>

namespace kiv::vj {

using namespace kiv::com;

constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
// Objects set by reference; a plain put is taken too, as late-bound callers
// write `Set` either way.
constexpr WORD kPutRef = DISPATCH_PROPERTYPUTREF | DISPATCH_PROPERTYPUT;

namespace detail {
template <class T>
constexpr bool isResult = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                          !std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;
} // namespace detail

// One entry of a dispatch table for any method of interface I.
template <class I, class... A>
DispatchMember member(const char16_t *name, DISPID id, WORD kind, HRESULT (I::*method)(A...)) {
    constexpr auto optional = disp::Arguments::AllOptional;
    if constexpr (sizeof...(A) > 0 &&
                  detail::isResult<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>) {
        return disp::call(name, id, kind, method, optional);
    } else {
        if constexpr (sizeof...(A) == 1) {
            if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
                return disp::put(name, id, kind, method);
        }
        DispatchMember m = disp::command(name, id, method, optional);
        m.kind = kind;
        return m;
    }
}

} // namespace kiv::vj
