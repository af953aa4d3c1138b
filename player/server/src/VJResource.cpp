/*
 * Keeps a directory of live components, with one map from entry name to component for each kind.
 * Factories add entries, find and enumerate read them, and a component's connection removes them
 * when the component goes away. The maps do not own the components they point to.
 */
#include "server/VJResource.h"

#include "server/VJComponent.h"

CVJResponsEnumerate::CVJResponsEnumerate(std::unique_ptr<CVJResponsCollection> names)
    : m_names(std::move(names)) {}

bool CVJResponsEnumerate::isEnd() const {
    return !m_names || m_position >= m_names->size();
}

std::string CVJResponsEnumerate::getName() const {
    return isEnd() ? std::string() : (*m_names)[m_position];
}

void CVJResponsEnumerate::next() {
    if (!isEnd())
        ++m_position;
}

const CVJResource::EntryMap *CVJResource::mapOf(int kind) const {
    return kind >= 0 && kind < kKinds ? &m_entries[kind] : nullptr;
}

CVJResource::EntryMap *CVJResource::mapOf(int kind) {
    return kind >= 0 && kind < kKinds ? &m_entries[kind] : nullptr;
}

void CVJResource::add(int kind, const std::string &entryName, CVJComponent *component) {
    // A kind out of range is ignored, and a name already present has its pointer replaced.
    if (EntryMap *map = mapOf(kind))
        (*map)[entryName] = component;
}

CVJComponent *CVJResource::find(int kind, const std::string &entryName) const {
    const EntryMap *map = mapOf(kind);
    if (!map)
        return nullptr;
    auto it = map->find(entryName);
    return it == map->end() ? nullptr : it->second;
}

std::unique_ptr<CVJResponsEnumerate> CVJResource::enumerate(int kind) const {
    const EntryMap *map = mapOf(kind);
    if (!map)
        return nullptr;
    // The names are copied, so adding or removing entries later does not disturb a walk in
    // progress.
    auto names = std::make_unique<CVJResponsCollection>();
    for (const auto &entry : *map)
        names->push_back(entry.first);
    return std::make_unique<CVJResponsEnumerate>(std::move(names));
}

void CVJResource::clear() {
    for (EntryMap &map : m_entries)
        map.clear();
}

CVJComponentConnection::CVJComponentConnection(CVJResource *resource, std::string entryName)
    : m_resource(resource), m_entryName(std::move(entryName)) {}

void CVJComponentConnection::unregisterComponent(CVJComponent *component) {
    if (!m_resource)
        return;
    // Entries are matched by pointer, not by name: if a second component has since taken over "A",
    // destroying the first leaves that entry alone.
    for (CVJResource::EntryMap &map : m_resource->m_entries)
        std::erase_if(map, [component](const auto &entry) { return entry.second == component; });
}
