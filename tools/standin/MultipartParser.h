#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The text fields of one form post, by name.
using Form = std::map<std::string, std::string>;

// Reads the multipart form bodies that the client posts. The client always uses one
// fixed boundary and one exact byte layout: the body opens with CR LF, every part is
// the delimiter line, a single Content-Disposition line naming the field, an empty
// line and the value, and the body ends with the closing delimiter and CR LF. Anything
// else (another boundary, a part with a file name or content type, bytes after the
// closing delimiter, a length that disagrees with the header) is refused with a reason.
class MultipartParser
{
public:
    static constexpr std::string_view boundary = "--------------------------619808205185333631612156";
    static constexpr std::string_view contentType =
        "multipart/form-data; boundary=--------------------------619808205185333631612156";

    struct Result {
        std::optional<Form> form; // set when the body was accepted
        std::string error;        // why it was refused otherwise
    };

    // `contentTypeHeader` and `contentLengthHeader` are the header values as received
    // (absent when the header was not sent).
    static Result parse(std::optional<std::string_view> contentTypeHeader,
                        std::optional<std::string_view> contentLengthHeader, std::string_view body);
};
