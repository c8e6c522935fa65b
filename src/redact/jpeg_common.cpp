/*
 * Connects libjpeg's error, message and progress callbacks to the JpegErrors that travels with
 * each libjpeg object, and picks the colour space its components are decoded from. A fatal error,
 * or a scan number past the cap, ends in a longjmp through that struct, so libjpeg calls have to
 * run inside guarded.
 */
#include "redact/jpeg_common.h"

#include <jerror.h>

namespace redact::imaging {

namespace {

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo)
{
    // The cast holds because manager is the first member of JpegErrors, so both share one address.
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void on_jpeg_message(j_common_ptr cinfo, int level)
{
    // Warnings (level −1) are not printed; the one that matters is data ending before the image.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(cinfo->err)->truncated = true;
}

constexpr int k_max_scans = 500;

void on_jpeg_progress(j_common_ptr cinfo)
{
    // Only limit_scans installs this callback, and only on a decompressor, which makes the
    // downcast valid.
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > k_max_scans)
        on_jpeg_error(cinfo);
}

}  // namespace

void set_up_errors(jpeg_common_struct& cinfo, JpegErrors& errors)
{
    // jpeg_std_error fills the whole manager, so the two handlers have to be set after it.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.emit_message = on_jpeg_message;
    cinfo.err = &errors.manager;
}

void limit_scans(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress)
{
    progress.progress_monitor = on_jpeg_progress;
    cinfo.progress = &progress;
}

bool settle_colour_space(jpeg_decompress_struct& cinfo, ColorTransform transform)
{
    switch (cinfo.num_components) {
    case 1: return true;
    case 3:
        // Without a marker saying otherwise, /ColorTransform 0 means the samples are RGB as stored.
        if (transform == ColorTransform::None && !cinfo.saw_JFIF_marker && !cinfo.saw_Adobe_marker)
            cinfo.jpeg_color_space = JCS_RGB;
        return true;
    case 4:
        if (transform == ColorTransform::YCbCr && !cinfo.saw_Adobe_marker)
            cinfo.jpeg_color_space = JCS_YCCK;
        return true;
    default: return false;
    }
}

}  // namespace redact::imaging
