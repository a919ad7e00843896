#pragma once
// The application's ready-made dialogs: message box, Yes/No/Cancel question,
// one-line prompt, Find, choice list, output list, tool parameters and the
// file dialog of Open and Save as. A builder sizes and centres its dialog in
// the screen rectangle it is given and hands back the controls its caller
// reads once the dialog has closed; the caller pushes it on the modal stack.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/listbox.h"
#include "ui/rect.h"

namespace app {

inline constexpr int smallDialogWidth = 48;
inline constexpr int fileDialogWidth = 56;
inline constexpr int choiceDialogMinWidth = 44;
inline constexpr int choiceDialogRows = 12;
inline constexpr int fileDialogHeight = 18;
inline constexpr int outputDialogMinWidth = 40;
inline constexpr int outputDialogMaxWidth = 100;
inline constexpr int outputDialogMinHeight = 8;
inline constexpr int outputDialogMaxHeight = 24;
// Rows of a parameters dialog that are not field rows.
inline constexpr int parameterChrome = 6;

// The start of the message of a command that needs the working directory
// when it cannot be told (it was removed); the reason follows.
inline constexpr std::string_view noWorkingDirText = "Cannot tell which directory this is:\n";

// The listing entry that stands for the parent directory.
inline constexpr const char* parentEntry = "../";

// The top-left corner that centres a w by h box in s.
ui::Rect centeredRect(int w, int h, const ui::Rect& s);

// A message box; a message too long for a line wraps, and the box grows
// with its lines up to the screen's size.
std::unique_ptr<ui::Dialog> NewMessageDialog(const std::string& title, const std::string& message,
                                             const ui::Rect& screen);
// A Yes/No/Cancel question, its text wrapped like a message box's; Yes is
// the default button unless noByDefault puts the focus and the default on
// No (a question whose Yes destroys something). Y, N and C answer it
// without Alt.
std::unique_ptr<ui::Dialog> NewConfirmDialog(const std::string& title, const std::string& message,
                                             const ui::Rect& screen, bool noByDefault = false);
std::pair<std::unique_ptr<ui::Dialog>, ui::InputLine*> NewPromptDialog(const std::string& title,
                                                                       const std::string& label,
                                                                       const std::string& initial,
                                                                       const ui::Rect& screen);

class FindDialog {
 public:
  std::unique_ptr<ui::Dialog> dialog;
  ui::InputLine* needle = nullptr;
  ui::CheckBox* matchCase = nullptr;

  ui::Dialog* Dialog() const { return dialog.get(); }
  std::string Needle() const { return needle->Text(); }
  bool MatchCase() const { return matchCase->Checked(); }
};
FindDialog NewFindDialog(const std::string& initial, bool matchCase, const ui::Rect& screen);

std::pair<std::unique_ptr<ui::Dialog>, ui::ListBox*> NewChoiceDialog(const std::string& title,
                                                                     std::vector<std::string> items, int selected,
                                                                     const ui::Rect& screen);
std::pair<std::unique_ptr<ui::Dialog>, ui::ListBox*> NewOutputDialog(const std::string& title,
                                                                     std::vector<std::string> lines,
                                                                     const ui::Rect& screen);

class ParametersDialog {
 public:
  std::unique_ptr<ui::Dialog> dialog;
  std::vector<std::string> labels;
  std::vector<ui::InputLine*> fields;

  ui::Dialog* Dialog() const { return dialog.get(); }
  // Each label with its field's current text.
  std::map<std::string, std::string> Values() const;
};
ParametersDialog NewParametersDialog(const std::string& title, const std::vector<std::string>& labels,
                                     const std::map<std::string, std::string>& initial, const ui::Rect& screen);
// How many labelled fields fit a parameters dialog on a screen this tall.
int MaxParameterFields(int screenHeight);

// The file dialog browses the real file system. It is shared with its
// dialog's button and list actions, so it lives behind a shared_ptr; the
// actions hold it weakly.
class FileDialog : public std::enable_shared_from_this<FileDialog> {
 public:
  ui::Dialog* Dialog() const { return dialog_.get(); }
  // Hands the dialog itself over (to the modal stack); the controls stay
  // reachable through this object while the dialog lives.
  std::unique_ptr<ui::Dialog> TakeDialog() { return std::move(dialog_); }
  // The chosen path: the name field trimmed, absolute names cleaned, other
  // names joined to the listed directory; empty for an empty field.
  std::string Path() const;

  const std::string& Directory() const { return directory_; }
  const std::vector<std::string>& Entries() const { return entries_; }
  ui::InputLine* Name() const { return name_; }
  ui::ListBox* List() const { return list_; }

 private:
  friend std::shared_ptr<FileDialog> NewFileDialog(const std::string& title, const std::string& startPath,
                                                   const ui::Rect& screen);
  FileDialog() = default;
  static std::pair<std::string, std::string> splitStartPath(const std::string& startPath);
  void layout(const std::string& startName);
  void readDirectory();
  void showSelection(int index);
  void choose();
  void confirm();
  void enter(const std::string& dir);

  std::unique_ptr<ui::Dialog> dialog_;
  ui::Dialog* box_ = nullptr;  // the dialog, also after TakeDialog
  ui::InputLine* name_ = nullptr;
  ui::ListBox* list_ = nullptr;
  std::string title_;
  std::string directory_;
  std::vector<std::string> entries_;
};
std::shared_ptr<FileDialog> NewFileDialog(const std::string& title, const std::string& startPath,
                                          const ui::Rect& screen);

// The listing of a directory read: "../", then the directories with a
// trailing "/", then the files, each group in byte order; names beginning
// with "." are left out.
std::vector<std::string> directoryEntries(const std::string& dir, const std::vector<std::string>& names);

}  // namespace app
