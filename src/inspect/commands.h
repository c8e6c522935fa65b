// The page inspection commands: select-all runs, page info and scan, diagnostic dumps and the
// single-area redaction. Each opens its file afresh and answers a value or an error text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace inspect {

struct PageSize {
    float width = 0;
    float height = 0;
};

// [x, y, width, height] runs of text on page `page` (1-based); an unknown page gives none.
std::expected<std::vector<std::array<float, 4>>, std::string> get_ctrl_a_marks(const std::string& file_path,
                                                                               std::uint32_t page);
std::expected<PageSize, std::string> get_page_info(const std::string& file_path, unsigned page_index);
std::expected<std::string, std::string> scan_page(const std::string& file_path, unsigned page_index);
std::expected<std::string, std::string> dump_page_text(const std::string& file_path, unsigned page_index);
std::expected<std::string, std::string> dump_text_ops(const std::string& file_path, unsigned page_index, float x_min,
                                                      float x_max);
std::expected<std::string, std::string> redact_area(const std::string& file_path, const std::string& output_path,
                                                    unsigned page_index, float x, float y, float width, float height);

}  // namespace inspect
