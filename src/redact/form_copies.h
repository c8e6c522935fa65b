// Page-local copies of forms and graphics states, and the resource dictionaries that name them:
// how a rewrite changes what one placement draws without touching other placements.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/streams.h"

namespace redact {

// Resources to add to one stream's resource dictionary, and names to drop from it, by category
// ("/XObject", "/ExtGState").
struct ResourceEdits {
    std::map<std::string, std::vector<std::pair<std::string, QPDFObjectHandle>>> added;
    std::map<std::string, std::set<std::string>> dropped;

    bool empty() const { return added.empty() && dropped.empty(); }
};

// A name (without the slash) not used in the category, nor already added to it: the prefix and
// the first number that makes it new.
std::string unused_resource_name(QPDFObjectHandle resources, const ResourceEdits& edits, const std::string& category,
                                 const std::string& prefix = "Orv");

// A copy of the resources with the edits; the categories touched are copied too, nothing below
// them.
QPDFObjectHandle resources_with(QPDFObjectHandle resources, const ResourceEdits& edits);

// A new form XObject with the dictionary of `form`, the given content and, when given, other
// resources.
QPDFObjectHandle form_copy(QPDF& qpdf, QPDFObjectHandle form, const std::string& data,
                           const std::optional<QPDFObjectHandle>& resources, pdf::StreamForm stored);

// A copy of the ExtGState that `resources` names `name`, whose soft mask paints `group` instead
// of its own; not initialised when there is no such state with a soft-mask dictionary.
QPDFObjectHandle state_with_group(QPDFObjectHandle resources, const std::string& name, QPDFObjectHandle group);

}  // namespace redact
