// The remove_hidden_information command: takes out of a document what no page shows but any
// reader can find: scripts and launch actions, embedded files, private application data
// (/PieceInfo), every XMP metadata stream, page thumbnails, the outline items and named
// destinations whose titles or names hold a text that was marked for redaction, and every other
// text string outside the page contents that holds one: structure elements' /Alt, /ActualText
// and /E, annotation and form field texts, name-tree keys (/AP, /Templates, /Pages …), custom
// entries of the catalog, the trailer and the document information. A dictionary loses the
// entry, an array the item, a name tree the key with its value. Names are never read as text.
// Last, what the pages no longer draw leaves their resources (unused_resources.h): entries no
// content names, and the glyph procedures of Type 3 codes no content shows.
//
// Stripping the document information dictionary whole is the metadata strip's business.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"
#include "pdf/document.h"

namespace metadata {

// What was removed, by category.
struct HiddenInformationCounts {
    unsigned script_actions = 0;          // JavaScript and launch actions, document scripts included
    unsigned embedded_files = 0;          // embedded file streams
    unsigned attachment_annotations = 0;  // file-attachment annotations
    unsigned piece_info = 0;              // /PieceInfo entries
    unsigned metadata_streams = 0;        // /Metadata streams of any object
    unsigned thumbnails = 0;              // page /Thumb entries
    unsigned outline_items = 0;
    unsigned named_destinations = 0;
    unsigned marked_strings = 0;          // other text strings holding a marked text (see below)
    unsigned glyph_procedures = 0;        // Type 3 glyph procedures of codes nothing shows
    unsigned unused_resources = 0;        // resource entries nothing names
};

// True when the text holds one of the marked texts, compared without regard to ASCII case and
// with every run of white space read as one space. Empty and blank marked texts match nothing.
bool contains_marked_text(std::string_view text, std::span<const std::string> marked_texts);

// Removes the hidden information from the document in memory. Never fails: what cannot be
// read is left alone.
// A step that fails (an object QPDF cannot read) fails the whole, after the other steps ran.
io::Result<HiddenInformationCounts> remove_hidden_information(pdf::Document& document,
                                                              std::span<const std::string> marked_texts);

// "2 script or launch action(s) removed | 1 embedded file(s) removed | …": one count per
// category, in the order of HiddenInformationCounts.
std::string hidden_information_summary(const HiddenInformationCounts& counts);

// The command: opens file_path, removes, writes output_path (which may be file_path), returns
// the summary. Errors: "Cannot open PDF: {}", "Cannot save PDF: {}".
io::Result<std::string> remove_hidden_information(const std::string& file_path, const std::string& output_path,
                                                  const std::vector<std::string>& marked_texts);

}  // namespace metadata
