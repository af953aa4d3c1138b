// Reading and writing documents with libxml2: parsing with the suite's
// safety rules and whitespace rule, the XML declaration, serialisation.
#pragma once

#include "dom.h"

#include <libxml/xmlIO.h>

#include <string>
#include <string_view>

namespace kiv::msxml {

// Makes every code page 932 name decode and encode as CP932 (once per process).
void registerEncodingAliases();

// Settings every tree of ours carries (see xmlio.cpp).
void prepareTree(xmlDocPtr tree);
// Forgets node objects in a freshly copied tree.
void clearPrivate(xmlNodePtr root);
bool hasNamespaceDeclarations(xmlNodePtr root);
// A copy of a whole document (its content only when `deep`), every _private
// empty; null when out of memory.
xmlDocPtr copyDocument(xmlDocPtr source, bool deep);

struct XmlDeclaration {
    bool present = false;
    std::string version;
    std::string encoding;
    std::string standalone;
    // The data of the "xml" processing instruction that stands for it.
    std::string data() const;
};
// Reads the XML declaration at the start of a document's bytes (UTF-8,
// UTF-16 with or without BOM, or any ASCII-compatible encoding).
XmlDeclaration scanDeclaration(std::string_view bytes);
// The encoding named in the data of an "xml" processing instruction.
std::string encodingOfDeclaration(std::string_view data);

struct ParseOptions {
    bool fromText = false; // the bytes are UTF-8 whatever the declaration says
    bool preserveWhiteSpace = false;
    std::string url;
};
// What a parsed tree holds that costs a walk to find out later.
struct TreeFeatures {
    bool namespaces = false; // a namespace is declared
    bool xmlSpace = false;   // an xml:space attribute is set
};
// Parses a document; null with `outcome` describing the failure. The tree
// holds the declaration as its first child and no whitespace-only text
// (unless preserved).
xmlDocPtr parseDocument(std::string_view bytes, const ParseOptions &options, LoadOutcome &outcome,
                        TreeFeatures *features);

// Writes the markup of a node to a libxml2 output buffer (see markup rules in msxml.h).
void writeMarkup(xmlOutputBufferPtr out, xmlNodePtr node);

} // namespace kiv::msxml
