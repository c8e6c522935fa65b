// The page inspection commands: select-all runs, page info and scan, and diagnostic dumps. Each opens its file afresh and answers a value or an error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/result.h"

namespace inspect {

struct PageSize {
    float width = 0;
    float height = 0;
};

// [x, y, width, height] runs of text on page `page` (1-based); an unknown page is "Page {} not found".
io::Result<std::vector<std::array<float, 4>>> get_ctrl_a_marks(const std::string& file_path, std::uint32_t page);
io::Result<PageSize> get_page_info(const std::string& file_path, unsigned page_index);
io::Result<std::string> scan_page(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_page_text(const std::string& file_path, unsigned page_index);
io::Result<std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min, float x_max);

}  // namespace inspect
