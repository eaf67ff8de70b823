#include "mutfak_engine/csv.hpp"

namespace kavrin::mutfak {

char detect_csv_delimiter(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;  // a doubled mark toggles twice
    } else if (!quoted && c == '\n') {
      break;
    } else if (!quoted && c == ';') {
      return ';';
    }
  }
  return ',';
}

std::vector<CsvRecord> parse_csv(std::string_view text, char delimiter) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  bool quoted = false, in_record = false;
  auto end_field = [&] {
    record.push_back(std::move(field));
    field.clear();
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record.clear();
    in_record = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    in_record = true;
    if (c == '"') {
      // Opens a quoted part anywhere in the field; text around it is kept as it stands.
      quoted = true;
    } else if (c == delimiter) {
      end_field();
    } else if (c == '\n') {
      end_record();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      end_record();
      ++i;
    } else {
      field.push_back(c);
    }
  }
  if (in_record || quoted) end_record();
  return records;
}

void append_csv_field(std::string& out, std::string_view field, char delimiter) {
  // A semicolon is quoted in a comma file too: left bare in the header it would make the
  // file read back as semicolon-separated.
  if (field.find_first_of(std::string{delimiter, ';', '"', '\r', '\n'}) == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string write_csv(const std::vector<CsvRecord>& records, char delimiter) {
  std::string out;
  for (const CsvRecord& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) out.push_back(delimiter);
      append_csv_field(out, record[i], delimiter);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace kavrin::mutfak
