#include "redact/form_copies.h"

namespace redact {

std::string unused_resource_name(QPDFObjectHandle resources, const ResourceEdits& edits, const std::string& category,
                                 const std::string& prefix)
{
    QPDFObjectHandle existing = resources.isDictionary() ? resources.getKey(category) : QPDFObjectHandle::newNull();
    std::set<std::string> taken;
    if (auto found = edits.added.find(category); found != edits.added.end())
        for (const auto& entry : found->second)
            taken.insert(entry.first);
    for (int n = 1;; ++n) {
        std::string name = prefix + std::to_string(n);
        if (!taken.count(name) && !(existing.isDictionary() && existing.hasKey("/" + name)))
            return name;
    }
}

QPDFObjectHandle resources_with(QPDFObjectHandle resources, const ResourceEdits& edits)
{
    QPDFObjectHandle copy =
        resources.isDictionary() ? resources.unsafeShallowCopy() : QPDFObjectHandle::newDictionary();
    std::set<std::string> categories;
    for (const auto& entry : edits.added)
        categories.insert(entry.first);
    for (const auto& entry : edits.dropped)
        categories.insert(entry.first);
    for (const auto& category : categories) {
        QPDFObjectHandle existing = copy.getKey(category);
        QPDFObjectHandle sub =
            existing.isDictionary() ? existing.unsafeShallowCopy() : QPDFObjectHandle::newDictionary();
        if (auto dropped = edits.dropped.find(category); dropped != edits.dropped.end())
            for (const auto& name : dropped->second)
                sub.removeKey("/" + name);
        if (auto added = edits.added.find(category); added != edits.added.end())
            for (const auto& [name, object] : added->second)
                sub.replaceKey("/" + name, object);
        copy.replaceKey(category, sub);
    }
    return copy;
}

QPDFObjectHandle form_copy(QPDF& qpdf, QPDFObjectHandle form, const std::string& data,
                           const std::optional<QPDFObjectHandle>& resources, pdf::StreamForm stored)
{
    QPDFObjectHandle copy = pdf::new_content_stream(qpdf, data, stored);
    QPDFObjectHandle dict = copy.getDict();
    QPDFObjectHandle original = form.getDict();
    for (const auto& key : original.getKeys())
        if (key != "/Length" && key != "/Filter" && key != "/DecodeParms" && key != "/Resources")
            dict.replaceKey(key, original.getKey(key));
    if (resources)
        dict.replaceKey("/Resources", *resources);
    else if (original.hasKey("/Resources"))
        dict.replaceKey("/Resources", original.getKey("/Resources"));
    return copy;
}

QPDFObjectHandle state_with_group(QPDFObjectHandle resources, const std::string& name, QPDFObjectHandle group)
{
    if (!resources.isDictionary())
        return {};
    QPDFObjectHandle states = resources.getKey("/ExtGState");
    QPDFObjectHandle state = states.isDictionary() ? states.getKey("/" + name) : QPDFObjectHandle::newNull();
    if (!state.isDictionary() || !state.getKey("/SMask").isDictionary())
        return {};
    QPDFObjectHandle mask = state.getKey("/SMask").unsafeShallowCopy();
    mask.replaceKey("/G", group);
    QPDFObjectHandle copy = state.unsafeShallowCopy();
    copy.replaceKey("/SMask", mask);
    return copy;
}

}  // namespace redact
