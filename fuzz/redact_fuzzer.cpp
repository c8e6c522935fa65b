// redact_areas (and the select-all runs the page asks for first) on mutated small PDFs. The
// input is written to a file because the commands open their files by path, as they do for the
// page. Each call must answer a summary or an error text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "inspect/commands.h"
#include "redact/pipeline.h"

namespace {

std::string work_folder()
{
    static std::string folder = [] {
        std::string pattern = "/tmp/orvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string in = work_folder() + "/in.pdf";
    const std::string out = work_folder() + "/out.pdf";
    if (FILE* file = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        std::abort();
    }
    // A drawn area, a selection, a select-all mark and one degenerate rectangle, all over the
    // area where the seeds put their text, images and annotations.
    const std::vector<redact::RedactRect> marks = {
        {60, 690, 200, 30, std::nullopt},
        {70, 695, 120, 14, std::string("Hello")},
        {0, 0, 612, 792, std::string()},
        {300, 300, 0, 0, std::string("\xE4\xB8\xAD")},
    };
    (void)inspect::get_ctrl_a_marks(in, 1);
    (void)redact::redact_areas(in, out, 0, marks, 1.0f);
    (void)redact::redact_areas(in, out, 0, marks, 127.0f / 255.0f);
    std::remove(out.c_str());
    return 0;
}
