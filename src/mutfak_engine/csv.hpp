// CSV as game text tables use it: one delimiter (semicolon or comma) found in the header
// record, fields quoted with double quotation marks (a doubled mark inside), quoted fields
// may hold delimiters and line breaks. Records keep their own length: a short or long
// record is read and written as it is, and columns are addressed by position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrin::mutfak {

using CsvRecord = std::vector<std::string>;

// The semicolon when the header record holds one outside quotes, else the comma.
char detect_csv_delimiter(std::string_view text);

// Every record; a line feed or carriage return + line feed ends a record outside quotes. A
// final line break does not open an empty record.
std::vector<CsvRecord> parse_csv(std::string_view text, char delimiter);

// One field as written: quoted only when it holds the delimiter, a semicolon, a quotation
// mark, a carriage return or a line feed.
void append_csv_field(std::string& out, std::string_view field, char delimiter);

// Every record followed by a line feed.
std::string write_csv(const std::vector<CsvRecord>& records, char delimiter);

}  // namespace kavrin::mutfak
