#include "metadata/strip.h"

#include "pdf/document.h"
#include "pdf/streams.h"

namespace metadata {

namespace {

// Makes a metadata object null in the document, so nothing that still names it keeps it. The
// catalog is never deleted, whatever a damaged trailer or catalog points at.
void delete_object(QPDF& qpdf, QPDFObjectHandle object, QPDFObjGen catalog)
{
    if (!object.isIndirect() || object.getObjGen() == catalog)
        return;
    qpdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
}

void remove_metadata(QPDF& qpdf)
{
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    QPDFObjGen catalog = root.isIndirect() ? root.getObjGen() : QPDFObjGen();

    // The document information dictionary (ISO 32000-1 14.3.3); a direct one goes with the entry.
    delete_object(qpdf, trailer.getKey("/Info"), catalog);
    trailer.removeKey("/Info");

    // The catalog's XMP metadata stream (ISO 32000-1 14.3.2). /Metadata of pages, images or
    // fonts is not the document's metadata and stays.
    if (!root.isIndirect() || !root.isDictionary())
        return;
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (!metadata.isIndirect())
        return;
    root.removeKey("/Metadata");
    delete_object(qpdf, metadata, catalog);
}

}  // namespace

void strip_pdf_metadata(pdf::Document& document)
{
    try {
        remove_metadata(document.get());
    } catch (const std::exception&) {
        // A trailer or catalog QPDF cannot read: whatever was removed stays removed.
    }
}

io::Status strip_pdf_metadata(const std::string& file_path)
{
    auto opened = pdf::open_to_write(file_path);
    if (!opened)
        return io::fail(std::move(opened.error()));
    pdf::Document document = std::move(*opened);

    pdf::decode_all_streams(document);
    strip_pdf_metadata(document);

    if (auto saved = pdf::save_document(document, file_path); !saved)
        return io::fail(std::move(saved.error()).prefixed("Cannot save PDF after metadata strip: "));
    return {};
}

}  // namespace metadata
