/*
 * Gives, for a list type's name, the positions that its resource keywords have among its named
 * parameters. getFieldIndexes answers from m_cache and calls createFieldIndexes for a name it does
 * not hold yet, which asks the shell for the type's parameter map and its keywords. The cache owns
 * the vectors, so callers get a plain pointer they must not delete; an empty name gives null.
 */
#include "playlistops/ParameterFieldIndexesFactory.h"

#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;

CParameterFieldIndexesFactory::~CParameterFieldIndexesFactory() = default;

const std::vector<int> *CParameterFieldIndexesFactory::getFieldIndexes(std::string_view typeName) {
    if (typeName.empty())
        return nullptr;
    if (auto cached = m_cache.find(typeName); cached != m_cache.end())
        return cached->second.get();
    // An exception from here passes before anything is cached, so the next call for the same name
    // asks the shell again.
    std::unique_ptr<std::vector<int>> indexes = createFieldIndexes(typeName);
    if (!indexes)
        return nullptr;
    return m_cache.emplace(std::string(typeName), std::move(indexes)).first->second.get();
}

std::unique_ptr<std::vector<int>>
CParameterFieldIndexesFactory::createFieldIndexes(std::string_view typeName) {
    if (typeName.empty())
        return nullptr;
    ComPtr<_VJPLNamedParameterMaps> maps = m_shell.getNamedParameterMaps();
    ComPtr<_VJPLNamedParameterMap> map;
    if (maps)
        check(maps->getNamedItem(Bstr::fromUtf8(typeName), map.put()));
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(typeName);
    if (!parameter)
        throw ComError(E_POINTER);
    ComPtr<IDispatch> collection;
    check(parameter->get_ResourceKeywords(collection.put()));
    ComPtr<IKWBRecordMapKeys> keys;
    if (collection)
        collection->QueryInterface(IKWBRecordMapKeys::iid, keys.putVoid());
    if (!keys || !map)
        throw ComError(E_POINTER);

    auto indexes = std::make_unique<std::vector<int>>();
    LONG count = 0;
    check(keys->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordMapKey> key;
        check(keys->get_item(i, key.put()));
        if (!key)
            throw ComError(E_POINTER);
        Bstr keyword;
        check(key->get_value(keyword.put()));
        LONG position = -1;
        check(map->getNamedItem(keyword.get(), &position));
        // Positions keep the order of the keywords, repeated ones included. The -1 stays when the
        // map succeeds without setting a position.
        indexes->push_back(int(position));
    }
    return indexes;
}
