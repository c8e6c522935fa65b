// Shared by the inspection command tests: calling a command through the command table as the
// page does, and building the forms, widgets and page trees the cases need.
#pragma once

#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "app/command_table.h"
#include "fixtures.h"
#include "app/json.h"

namespace inspect_tests {

// The arguments go through JSON text, so numbers arrive as the page's JSON reader gives them
// (a positive whole number is unsigned).
inline app::CommandResult call(const std::string& name, const ArgsJson& args)
{
    static const app::CommandTable table = app::build_command_table();
    return table.dispatch(name, ArgsJson::parse(args.dump()));
}

// The page objects in /Kids order of the root page node (the fixtures build a flat tree).
inline QPDFObjectHandle page_object(QPDF& qpdf, int index)
{
    return qpdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(index);
}

// An indirect stream with `dictionary` (PDF syntax, references allowed) and `data`.
inline QPDFObjectHandle add_stream(QPDF& qpdf, const std::string& dictionary, const std::string& data)
{
    QPDFObjectHandle stream = qpdf.newStream(data);
    QPDFObjectHandle dict = QPDFObjectHandle::parse(&qpdf, dictionary);
    for (const auto& key : dict.getKeys())
        stream.getDict().replaceKey(key, dict.getKey(key));
    return stream;
}

// A form XObject; `extra` adds entries such as "/Matrix [0.5 0 0 0.5 0 0]".
inline QPDFObjectHandle add_form(QPDF& qpdf, const std::string& content, const std::string& extra = "")
{
    return add_stream(qpdf, "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] " + extra + " >>", content);
}

// Puts `name` → `xobject` into the /Resources /XObject of a page or form (creating both).
inline void add_xobject(QPDFObjectHandle holder, const std::string& name, QPDFObjectHandle xobject)
{
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    if (!dict.getKey("/Resources").isDictionary())
        dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (!resources.getKey("/XObject").isDictionary())
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/" + name, xobject);
}

// Appends an annotation to the page's /Annots; `direct` keeps it inside the array.
inline QPDFObjectHandle add_annotation(QPDF& qpdf, QPDFObjectHandle page, const std::string& dictionary,
                                       bool direct = false)
{
    QPDFObjectHandle annotation = QPDFObjectHandle::parse(&qpdf, dictionary);
    if (!direct)
        annotation = qpdf.makeIndirectObject(annotation);
    if (!page.getKey("/Annots").isArray())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(annotation);
    return annotation;
}

}  // namespace inspect_tests
