#include "toy.h"

#include "kivcom/dispatch.h"

using namespace kiv::com;

namespace {

class ToyThing final
    : public ComObject<ToyThing, IToyThing, ISupportErrorInfo, IConnectionPointContainer> {
  public:
    static constexpr IID errorInfoIid = IToyThing::iid;

    HRESULT get_value(LONG *p) override {
        if (!p)
            return E_POINTER;
        *p = m_value;
        return S_OK;
    }
    HRESULT put_value(LONG v) override {
        m_value = v;
        return S_OK;
    }
    HRESULT fail() override {
        return reportError(u"ファイルが開けません", u"Toy.Thing.1", GUID_NULL);
    }
    HRESULT fire(LONG a, BSTR b) override {
        connectionPoints()
            .point(_IToyEvents::iid)
            ->fire(1, {Variant::fromLong(a), Variant::fromBstr(b)});
        return S_OK;
    }
    HRESULT get_label(BSTR *p) override {
        if (!p)
            return E_POINTER;
        *p = m_label.copy();
        return S_OK;
    }
    HRESULT put_label(BSTR v) override {
        m_label = Bstr::copyOf(v);
        return S_OK;
    }
    HRESULT mark(BSTR *text, BSTR *result) override {
        if (!result)
            return E_POINTER;
        if (!text) {
            *result = SysAllocString(u"(none)");
            return S_OK;
        }
        std::u16string seen(bstrView(*text));
        *result = allocBstr(seen);
        SysFreeString(*text);
        *text = allocBstr(seen + u"!");
        return S_OK;
    }
    ConnectionPointList &connectionPoints() { return m_points; }

    static const DispatchTable &dispatchTable() {
        static const DispatchTable table{
            disp::call(u"value", 1, disp::Get, &IToyThing::get_value),
            disp::put(u"value", 1, &IToyThing::put_value),
            disp::command(u"fail", 2, &IToyThing::fail),
            disp::command(u"fire", 3, &IToyThing::fire),
            disp::call(u"label", 4, disp::Get, &IToyThing::get_label),
            disp::put(u"label", 4, disp::PutValue, &IToyThing::put_label),
            disp::call(u"mark", 5, disp::Method, &IToyThing::mark),
        };
        return table;
    }

  private:
    LONG m_value = 0;
    Bstr m_label;
    ConnectionPointList m_points{identity(), {_IToyEvents::iid}};
};

class ToyHidden final : public ComObject<ToyHidden, IDispatch> {};

const ModuleInfo &moduleInfo() {
    static const ClassEntry classes[] = {
        {CLSID_ToyThing, "Toy.Thing", "Toy.Thing.1", "Thing Class", &createObject<ToyThing>},
        {CLSID_ToyHidden, "Toy.Hidden", "Toy.Hidden.1", "Hidden Class", nullptr},
    };
    static const TypeLibEntry typeLib{LIBID_Toy, "1.0", "Toy 1.0 Type Library"};
    static const ModuleInfo info{classes, &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
