/*
 * Carries late-bound calls to members and events to listeners. A caller turns a member name into
 * an id with a DispatchTable and then invokes that id, which runs the function stored for it. For
 * events, a client picks a connection point by interface id, registers a sink with Advise and
 * keeps the cookie that Unadvise needs later. Firing goes through a copy of the sink list and
 * calls IDispatch::Invoke on the sinks that support it. EventSink is a ready-made receiver that
 * unpacks such a call and passes it to a handler function.
 */
#include "kivcom/object.h"

#include "kivtext/text.h"

namespace kiv::com {

// ---- DispatchTable --------------------------------------------------------------

DispatchTable::DispatchTable(std::initializer_list<DispatchMember> members) : m_members(members) {}

HRESULT DispatchTable::idsOfNames(LPOLESTR *names, UINT count, DISPID *ids) const {
    if (!names || !ids)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only the first name is a member; the rest would be parameter names,
        // which late-bound callers here never use.
        if (i > 0) {
            // Any unresolved name makes the whole call fail, yet the ids are still filled in.
            // Asking for a known member plus one parameter name gives the member's id,
            // DISPID_UNKNOWN and this error.
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        // A null entry is read as an empty name, because building a view from a null pointer is
        // undefined.
        std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
        bool found = false;
        for (const DispatchMember &m : m_members)
            if (kiv::text::equalsIgnoreAsciiCase(name, m.name)) {
                ids[i] = m.id;
                found = true;
                break;
            }
        if (!found)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchTable::invoke(IUnknown *self, DISPID id, WORD flags, DISPPARAMS *params,
                              VARIANT *result) const {
    for (const DispatchMember &m : m_members) {
        // Several entries may share an id, such as the get and put of one property. When the flags
        // do not fit an entry, the search goes on to the next.
        if (m.id != id)
            continue;
        // A get may arrive as DISPATCH_METHOD|DISPATCH_PROPERTYGET from script callers.
        if (m.kind & flags) {
            if (!m.invoke)
                return DISP_E_MEMBERNOTFOUND;
            // Leaves the result empty if the member writes nothing. The old content is not
            // released, so the caller must not pass a variant that still owns something.
            if (result)
                VariantInit(result);
            return m.invoke(self, params, result);
        }
    }
    // Reached for an unknown id, and also for a known one that has no entry of the requested kind.
    return DISP_E_MEMBERNOTFOUND;
}

// ---- ConnectionPoint ------------------------------------------------------------

namespace {
// Walks its own copy of the list, which holds references. Sinks added or removed meanwhile do not
// disturb the walk, and the listed ones stay alive until the enumerator goes.
class ConnectionEnumerator final : public ComObject<ConnectionEnumerator, IEnumConnections> {
  public:
    explicit ConnectionEnumerator(std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items)
        : m_items(std::move(items)) {}
    HRESULT Next(ULONG count, CONNECTDATA *out, ULONG *fetched) override {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items.size()) {
            out[n].dwCookie = m_items[m_pos].first;
            m_items[m_pos].second.copyTo(&out[n].pUnk);
            ++n, ++m_pos;
        }
        if (fetched)
            *fetched = n;
        // A short batch signals the end: with three connections, Next(2) gives two and S_OK, and a
        // second Next(2) gives one and S_FALSE. Callers must use the fetched count, not the
        // status, to know how many entries were filled.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        m_pos += count;
        // Stops at the end instead of running past it: from position 3 of 5, Skip(4) lands on 5
        // and returns S_FALSE.
        if (m_pos > m_items.size()) {
            m_pos = m_items.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections **pp) override {
        if (!pp)
            return E_POINTER;
        auto c = makeCom<ConnectionEnumerator>(m_items);
        if (!c)
            return E_OUTOFMEMORY;
        // The clone goes on from the current position, not from the start.
        c->m_pos = m_pos;
        *pp = c.detach();
        return S_OK;
    }

  private:
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> m_items;
    std::size_t m_pos = 0;
};

// Holds references to the points in a list of its own, so handing them out does not touch the
// owner's list.
class PointEnumerator final : public ComObject<PointEnumerator, IEnumConnectionPoints> {
  public:
    explicit PointEnumerator(std::vector<ComPtr<IConnectionPoint>> items)
        : m_items(std::move(items)) {}
    HRESULT Next(ULONG count, IConnectionPoint **out, ULONG *fetched) override {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items.size())
            m_items[m_pos++].copyTo(&out[n++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        m_pos = std::min(m_items.size(), m_pos + count);
        return S_OK;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnectionPoints **pp) override {
        if (!pp)
            return E_POINTER;
        auto c = makeCom<PointEnumerator>(m_items);
        if (!c)
            return E_OUTOFMEMORY;
        *pp = c.detach();
        return S_OK;
    }

  private:
    std::vector<ComPtr<IConnectionPoint>> m_items;
    std::size_t m_pos = 0;
};
} // namespace

ConnectionPoint::~ConnectionPoint() = default;

// The point has an identity separate from its owner and answers only for itself. The owner's
// interfaces are reached through GetConnectionPointContainer.
HRESULT ConnectionPoint::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID *pIID) {
    if (!pIID)
        return E_POINTER;
    *pIID = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **pp) {
    if (!pp)
        return E_POINTER;
    return m_owner->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(pp));
}

HRESULT ConnectionPoint::Advise(IUnknown *sink, DWORD *cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    // The sink must speak the outgoing interface (or at least IDispatch, as
    // script sinks do).
    ComPtr<IUnknown> held;
    if (FAILED(sink->QueryInterface(m_iid, held.putVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, held.putVoid())))
        return CONNECT_E_CANNOTCONNECT;
    // Cookies come from a running counter, not from list positions, so removing one sink leaves
    // the cookies of the others valid.
    DWORD c = m_nextCookie++;
    // The list keeps its own reference, which holds the sink alive until Unadvise or the end of
    // the point.
    m_sinks.emplace_back(c, held);
    *cookie = c;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->first == cookie) {
            // Release after removal: the sink's destructor may call back.
            ComPtr<IUnknown> gone = std::move(it->second);
            m_sinks.erase(it);
            return S_OK;
        }
    // Also the answer for a cookie that was already removed, so a repeated Unadvise changes
    // nothing.
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections **pp) {
    if (!pp)
        return E_POINTER;
    auto e = makeCom<ConnectionEnumerator>(m_sinks);
    if (!e)
        return E_OUTOFMEMORY;
    *pp = e.detach();
    return S_OK;
}

int ConnectionPoint::fire(DISPID id, std::initializer_list<Variant> args) {
    return fire(id, std::span<const Variant>(args.begin(), args.size()));
}

int ConnectionPoint::fire(DISPID id, std::span<const Variant> args) {
    // Sinks may unadvise while being called: work on a snapshot.
    auto sinks = m_sinks;
    std::vector<VARIANT> reversed(args.size());
    // DISPPARAMS expects the last argument first: of three arguments, the one at index 0 goes to
    // slot 2 and the one at index 2 to slot 0.
    for (std::size_t i = 0; i < args.size(); ++i)
        reversed[args.size() - 1 - i] = args[i]; // shallow: the callee must not free them
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()),
                      0};
    int reached = 0;
    for (auto &[cookie, sink] : sinks) {
        // Advise also accepts a sink that offers only the outgoing interface. Without IDispatch it
        // cannot be called here, so it is passed over and not counted.
        ComPtr<IDispatch> disp = sink.as<IDispatch>();
        if (!disp)
            continue;
        Variant result;
        // Zeroed so that the strings freed after the call are null unless the sink set them. When
        // it does, they belong to this caller.
        EXCEPINFO excep{};
        UINT argErr = 0;
        HRESULT hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  &result, &excep, &argErr);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        // Counts sinks that succeeded, not sinks called. A failing sink does not keep the event
        // from the rest.
        if (SUCCEEDED(hr))
            ++reached;
    }
    return reached;
}

// ---- ConnectionPointList --------------------------------------------------------

ConnectionPointList::ConnectionPointList(IUnknown *owner, std::initializer_list<IID> outgoing) {
    // Points are allocated one by one, so their addresses stay the same when the vector grows, and
    // pointers handed out remain usable.
    for (const IID &iid : outgoing)
        m_points.push_back(std::make_unique<ConnectionPoint>(owner, iid));
}

// The returned pointer is borrowed, with no reference added; find adds one for its caller.
ConnectionPoint *ConnectionPointList::point(REFIID riid) {
    for (auto &p : m_points)
        if (p->iid() == riid)
            return p.get();
    return nullptr;
}

HRESULT ConnectionPointList::find(REFIID riid, IConnectionPoint **pp) {
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    ConnectionPoint *p = point(riid);
    if (!p)
        return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *pp = p;
    return S_OK;
}

HRESULT ConnectionPointList::enumerate(IEnumConnectionPoints **pp) {
    if (!pp)
        return E_POINTER;
    std::vector<ComPtr<IConnectionPoint>> items;
    for (auto &p : m_points)
        items.emplace_back(p.get());
    auto e = makeCom<PointEnumerator>(std::move(items));
    if (!e)
        return E_OUTOFMEMORY;
    *pp = e.detach();
    return S_OK;
}

// ---- EventSink ------------------------------------------------------------------

ComPtr<EventSink> EventSink::create(REFIID outgoing, Handler handler) {
    // When memory runs out, new gives null instead of throwing, so callers must test the returned
    // pointer.
    return ComPtr<EventSink>::adopt(new (std::nothrow) EventSink(outgoing, std::move(handler)));
}

HRESULT EventSink::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The sink also answers to the event interface it was created for, which lets Advise accept it
    // on the first query. What it returns is still a plain IDispatch, so events must arrive
    // through Invoke.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == m_iid) {
        *ppv = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}
ULONG EventSink::AddRef() {
    return ++m_ref;
}
ULONG EventSink::Release() {
    // The count is copied first because m_ref no longer exists after the delete.
    ULONG r = --m_ref;
    if (!r)
        delete this;
    return r;
}
HRESULT EventSink::GetTypeInfoCount(UINT *p) {
    if (p)
        *p = 0;
    return S_OK;
}
HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo **pp) {
    if (pp)
        *pp = nullptr;
    return E_NOTIMPL;
}
// No names are known here; event sources call by id.
HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) {
    return DISP_E_UNKNOWNNAME;
}
HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *, EXCEPINFO *,
                          UINT *) {
    std::vector<Variant> args;
    if (params)
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT *arg = dispArgument(params, i);
            // A missing argument becomes an empty Variant, so the positions of the others do not
            // shift.
            args.push_back(arg ? Variant(*arg) : Variant());
        }
    // Without a handler the event counts as delivered, and fire includes this sink in its total.
    return m_handler ? m_handler(id, args) : S_OK;
}

} // namespace kiv::com
