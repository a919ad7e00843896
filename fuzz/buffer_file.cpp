// The buffer's load and save: a file's bytes, opened and saved again, must
// come back as the same bytes; the text's edits and their undo must give the
// text back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file.h"
#include "buffer/buffer.h"
#include "check.h"
#include "tmp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = WriteScratch("in.txt", input);
  const std::string saved = FuzzTmpDir() + "/out.txt";

  auto b = buffer::Open(path);
  FUZZ_CHECK(b.has_value());
  const std::string text = b->Text();
  FUZZ_CHECK(!b->Modified());
  FUZZ_CHECK(b->SaveAs(saved));
  auto back = base::ReadFile(saved);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == text);
  FUZZ_CHECK(text == input);

  // The same text set whole reads back the same, and an edit undone
  // restores it.
  buffer::Buffer fresh = buffer::New();
  fresh.SetText(text);
  FUZZ_CHECK(fresh.Text() == text);
  const int line = size > 0 ? data[0] % (fresh.LineCount() + 1) : 0;
  fresh.SetCursor({line, size > 1 ? data[1] % 8 : 0});
  fresh.Insert("x\ny");
  fresh.Backspace();
  fresh.Delete();
  while (fresh.Text() != text && fresh.Undo()) {
  }
  FUZZ_CHECK(fresh.Text() == text);
  return 0;
}
