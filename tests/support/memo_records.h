#pragma once
// Memo records for every test, laid out as memo entry writes them, with the
// widths of the program's own record layout, and the names of parameterised
// cases.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "store/memo_record.h"

// One record without its line end: the date as given, the description
// blank-filled on the right, the notice blank-filled on the left.
inline std::string memo_record(std::string_view date, std::string_view description,
                               std::string_view notice) {
  std::string text(date);
  text += description;
  text.append(static_cast<std::size_t>(DESCRIPTION_WIDTH) - description.size(), ' ');
  text.append(static_cast<std::size_t>(NOTICE_WIDTH) - notice.size(), ' ');
  text += notice;
  return text;
}

// The lines as a DOS text file: each ended by CR LF.
inline std::string with_dos_line_ends(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Names a parameterised case after its `name` field:
// INSTANTIATE_TEST_SUITE_P(All, Test, testing::Values(...), param_name).
inline constexpr auto param_name = [](const auto& info) { return std::string(info.param.name); };
