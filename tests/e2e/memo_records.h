#pragma once
// Memo records for the end-to-end fixtures, laid out as memo entry writes
// them, with the widths of the program's own record layout.

#include <initializer_list>
#include <string>
#include <string_view>

#include "store/memo_record.h"

namespace e2e {

// One record without its line end: the date as given, the description
// blank-filled on the right, the notice blank-filled on the left.
inline std::string record(std::string_view date, std::string_view description,
                          std::string_view notice) {
    std::string text(date);
    text += description;
    text.append(static_cast<std::size_t>(DESCRIPTION_WIDTH) - description.size(), ' ');
    text.append(static_cast<std::size_t>(NOTICE_WIDTH) - notice.size(), ' ');
    text += notice;
    return text;
}

// The lines as a DOS text file: each ended by CR LF.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace e2e
