// What the JPEG readers and writers of this folder share around libjpeg: fatal errors turned into
// a jump back to the caller, the warning that tells data ending before the image, the cap on
// progressive scans, and which colour space the components code.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "redact/image_codec.h"

namespace redact::imaging {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// call that set up the work. Everything libjpeg touches lives on the heap, so nothing that the
// jump skips over has to be destroyed.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated = false;  // the data ended before the image did
};

// Points `cinfo`'s error handling at `errors`: fatal errors jump, warnings are not printed.
void set_up_errors(jpeg_common_struct& cinfo, JpegErrors& errors);

// Stops reading a progressive file once it has gone past its 500th scan: each scan is a full
// pass over the image, and a file of thousands of tiny scans costs time out of all proportion to
// its size.
void limit_scans(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress);

// Settles the colour space of the components after jpeg_read_header, with the DCTDecode
// /ColorTransform where no marker says otherwise: three components coded without a transform
// are RGB, four with one are YCCK. False for a component count other than 1, 3 or 4.
bool settle_colour_space(jpeg_decompress_struct& cinfo, ColorTransform transform);

// Runs `body` with fatal errors of the libjpeg object behind `errors` jumping back here: false
// when one did, else what `body` says.
template <class Body> bool guarded(JpegErrors& errors, Body&& body)
{
    if (setjmp(errors.jump))
        return false;
    return body();
}

}  // namespace redact::imaging
