// Fuzz target: journals read back by --undo and --runs, which may be cut,
// damaged or not ours at all.
//
// What must hold for any input: the reader never reads past the bytes it
// is given; every record it accepts says the same when written out again
// and read back (strings byte for byte, numbers, booleans, arrays); no
// string it gives holds a zero byte (paths are used as C strings); and a
// last line without its line end is never accepted.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/journal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string WriteRecord(const JournalRecord& record) {
  std::string line = "{";
  for (size_t i = 0; i < record.fields.size(); i++) {
    const JournalField& field = record.fields[i];
    if (i > 0) line += ',';
    AppendJsonString(&line, field.name.c_str());
    line += ':';
    const JournalValue& value = field.value;
    switch (value.kind) {
      case JournalValue::kString: AppendJsonString(&line, value.text.c_str()); break;
      case JournalValue::kNumber: line += std::to_string(value.number); break;
      case JournalValue::kBool: line += value.number ? "true" : "false"; break;
      case JournalValue::kNull: line += "null"; break;
      case JournalValue::kArray:
        line += '[';
        for (size_t j = 0; j < value.items.size(); j++) {
          if (j > 0) line += ',';
          AppendJsonString(&line, value.items[j].c_str());
        }
        line += ']';
        break;
    }
  }
  return line + "}";
}

bool SameValue(const JournalValue& a, const JournalValue& b) {
  return a.kind == b.kind && a.text == b.text && a.number == b.number && a.items == b.items;
}

void CheckNoZero(const std::string& text) { FUZZ_CHECK(memchr(text.data(), 0, text.size()) == nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's bytes: a read past them is an overflow ASan sees.
  char* text = static_cast<char*>(malloc(size ? size : 1));
  if (size) memcpy(text, data, size);
  std::vector<JournalRecord> records;
  int failed = ParseJournalText(text, size, &records);
  FUZZ_CHECK(failed >= 0);
  size_t lines = 0;
  for (size_t i = 0; i < size; i++) lines += text[i] == '\n';
  FUZZ_CHECK(records.size() + static_cast<size_t>(failed) <= lines + 1);
  // A cut last line is a failure, never a record.
  if (size > 0 && text[size - 1] != '\n') FUZZ_CHECK(failed >= 1);
  for (const JournalRecord& record : records) {
    for (const JournalField& field : record.fields) {
      CheckNoZero(field.name);
      CheckNoZero(field.value.text);
      for (const std::string& item : field.value.items) CheckNoZero(item);
    }
    std::string again = WriteRecord(record);
    JournalRecord back;
    FUZZ_CHECK(ParseJournalLine(again.data(), again.size(), &back));
    FUZZ_CHECK(back.fields.size() == record.fields.size());
    for (size_t i = 0; i < back.fields.size(); i++) {
      FUZZ_CHECK(back.fields[i].name == record.fields[i].name);
      FUZZ_CHECK(SameValue(back.fields[i].value, record.fields[i].value));
    }
  }
  free(text);
  return 0;
}
