#include "MultipartParser.h"

#include <charconv>

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view dispositionStart = "Content-Disposition: form-data; name=\"";
constexpr std::string_view dispositionEnd = "\"\r\n\r\n";

std::string delimiter()
{
    return std::string(crlf) + "--" + std::string(MultipartParser::boundary);
}

MultipartParser::Result refuse(std::string reason)
{
    return {std::nullopt, std::move(reason)};
}

} // namespace

MultipartParser::Result MultipartParser::parse(std::optional<std::string_view> contentTypeHeader,
                                               std::optional<std::string_view> contentLengthHeader,
                                               std::string_view body)
{
    if (!contentTypeHeader)
        return refuse("The Content-type header is missing.");
    if (*contentTypeHeader != contentType)
        return refuse("The Content-type header must be \"" + std::string(contentType) + "\".");
    if (!contentLengthHeader)
        return refuse("The Content-length header is missing.");
    std::size_t declaredLength = 0;
    const auto *lengthEnd = contentLengthHeader->data() + contentLengthHeader->size();
    const auto [end, ec] = std::from_chars(contentLengthHeader->data(), lengthEnd, declaredLength);
    if (ec != std::errc() || end != lengthEnd || declaredLength != body.size())
        return refuse("The Content-length header does not match the body's length.");

    const std::string open = delimiter();
    const std::string partStart = open + std::string(crlf);
    const std::string close = open + "--" + std::string(crlf);

    Form form;
    std::size_t pos = 0;
    if (body == close)
        return {form, {}};
    while (true) {
        if (body.compare(pos, partStart.size(), partStart) != 0)
            return refuse(pos == 0 ? "The body must begin with CR LF and the boundary delimiter line."
                                   : "A part must begin with the boundary delimiter line.");
        pos += partStart.size();
        if (body.compare(pos, dispositionStart.size(), dispositionStart) != 0)
            return refuse("A part must begin with its Content-Disposition line.");
        pos += dispositionStart.size();
        const std::size_t nameEnd = body.find('"', pos);
        if (nameEnd == std::string_view::npos)
            return refuse("A part's field name is not closed.");
        const std::string name(body.substr(pos, nameEnd - pos));
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            return refuse("A part's field name must be one non-empty line.");
        if (body.compare(nameEnd, dispositionEnd.size(), dispositionEnd) != 0)
            return refuse("A part must have no header but its Content-Disposition line with the field name.");
        pos = nameEnd + dispositionEnd.size();
        const std::size_t valueEnd = body.find(open, pos);
        if (valueEnd == std::string_view::npos)
            return refuse("The body has no closing boundary delimiter.");
        if (!form.emplace(name, std::string(body.substr(pos, valueEnd - pos))).second)
            return refuse("The field \"" + name + "\" is sent twice.");
        pos = valueEnd;
        if (body.compare(pos, close.size(), close) == 0) {
            if (pos + close.size() != body.size())
                return refuse("The body goes on after the closing boundary delimiter.");
            return {form, {}};
        }
    }
}
