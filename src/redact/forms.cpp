#include "redact/forms.h"

#include <cmath>

#include "pdf/streams.h"
#include "redact/blanking.h"

namespace redact {

std::vector<DoPlacement> find_do_placements(std::span<const pdf::ContentOp> ops)
{
    std::vector<DoPlacement> placements;
    std::vector<Matrix> stack{Matrix{}};
    for (const auto& op : ops) {
        if (op.kind != pdf::OpKind::Operator)
            continue;
        if (op.op == "q") {
            stack.push_back(stack.back());
        } else if (op.op == "Q") {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (op.op == "cm") {
            if (auto m = matrix_from_operands(op.operands))
                stack.back() = multiply(*m, stack.back());
        } else if (op.op == "Do") {
            if (!op.operands.empty() && op.operands[0].is_name())
                placements.push_back(DoPlacement{op.operands[0].bytes(), stack.back()});
        }
    }
    return placements;
}

std::optional<RedactRect> map_rect_into_form(const RedactRect& rect, const Matrix& m)
{
    const float det = m.a * m.d - m.b * m.c;
    if (std::fabs(det) < 1e-10f)
        return std::nullopt;
    const float nan = std::nanf("");
    float min_u = nan, max_u = nan, min_v = nan, max_v = nan;
    const float xs[2] = {rect.x, rect.x + rect.width};
    const float ys[2] = {rect.y, rect.y + rect.height};
    for (float x : xs)
        for (float y : ys) {
            float u = (m.d * (x - m.e) - m.c * (y - m.f)) / det;
            float v = (m.a * (y - m.f) - m.b * (x - m.e)) / det;
            // fmin/fmax skip a NaN coordinate.
            min_u = std::fmin(min_u, u);
            max_u = std::fmax(max_u, u);
            min_v = std::fmin(min_v, v);
            max_v = std::fmax(max_v, v);
        }
    return RedactRect{min_u, min_v, max_u - min_u, max_v - min_v, rect.text_to_blank};
}

Matrix form_matrix(QPDFObjectHandle form)
{
    try {
        QPDFObjectHandle dict = form.isStream() ? form.getDict() : form;
        if (!dict.isDictionary())
            return Matrix{};
        QPDFObjectHandle array = dict.getKey("/Matrix");
        if (!array.isArray() || array.getArrayNItems() < 6)
            return Matrix{};
        float v[6];
        for (int i = 0; i < 6; ++i) {
            QPDFObjectHandle item = array.getArrayItem(i);
            if (!item.isNumber())
                return Matrix{};
            v[i] = item.isInteger() ? static_cast<float>(item.getIntValue())
                                    : static_cast<float>(item.getNumericValue());
        }
        return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } catch (const std::exception&) {
        return Matrix{};
    }
}

namespace {

bool is_form(QPDFObjectHandle object)
{
    return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}

}  // namespace

std::vector<FormMarks> gather_form_marks(QPDFObjectHandle page, std::span<const RedactRect> rects)
{
    std::vector<FormMarks> forms;
    try {
        auto xobjects = pdf::xobject_map(page, pdf::ResourceScope::Inherited);
        if (xobjects.empty())
            return forms;
        // The content as stored now: after the pipeline's rewrite it still draws every form
        // the page drew when loaded.
        pdf::OperationList ops = pdf::parse_content(pdf::joined_page_content(page));
        for (const auto& placement : find_do_placements(ops)) {
            auto found = xobjects.find(placement.name);
            if (found == xobjects.end())
                continue;
            QPDFObjectHandle form = found->second;
            if (!is_form(form))
                continue;
            Matrix matrix = multiply(form_matrix(form), placement.ctm);
            std::vector<RedactRect> mapped;
            for (const auto& rect : rects)
                if (auto m = map_rect_into_form(rect, matrix))
                    mapped.push_back(std::move(*m));
            if (mapped.empty())
                continue;
            FormMarks* entry = nullptr;
            for (auto& f : forms)
                if (f.form.getObjGen() == form.getObjGen())
                    entry = &f;
            if (!entry)
                entry = &forms.emplace_back(FormMarks{form, {}});
            entry->rects.insert(entry->rects.end(), mapped.begin(), mapped.end());
        }
    } catch (const std::exception&) {
        forms.clear();
    }
    return forms;
}

unsigned redact_form_xobjects(pdf::Document&, QPDFObjectHandle page, std::span<const RedactRect> rects)
{
    unsigned total = 0;
    for (auto& marks : gather_form_marks(page, rects)) {
        try {
            // Data left filtered by the document-wide decoding is decoded here; content that
            // cannot be read to its end keeps its unread tail as an opaque item.
            pdf::OperationList ops = pdf::decode_content_stream(marks.form);
            // The form's own fonts are not read: its CID text is measured without widths.
            BlankingResult result = blank_text_operations(ops, marks.rects, FontWidthMap{});
            if (result.blanked_ops == 0)
                continue;
            pdf::store_form_stream(marks.form, pdf::encode_content(result.ops));
            total += result.blanked_ops;
        } catch (const std::exception&) {
            // A form that cannot be rewritten stays as it was and counts nothing.
        }
    }
    return total;
}

}  // namespace redact
