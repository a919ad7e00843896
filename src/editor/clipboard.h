#pragma once
// The Clipboard is the one text every editing view copies to and pastes
// from. The application makes one and hands it to every view it creates;
// the views never empty it.

#include <string>
#include <string_view>
#include <utility>

namespace editor {

class Clipboard {
 public:
  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  bool Empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace editor
