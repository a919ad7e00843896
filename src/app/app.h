#pragma once
// The App is the one application object: it owns the desktop of windows,
// the menu bar, the status bar, the stack of open dialogs and the link to
// the language server, and runs the main loop that alone touches them. The
// screen is the start-up code's; the App draws on it and reads its events.
//
// The class is declared here once; its behaviour is split by concern over
// the source files of this folder, and the concerns with state of their own
// are helper classes, each in a file of its own, that the App owns.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/agents.h"
#include "app/code_features.h"
#include "app/documents.h"
#include "app/file_watch.h"
#include "app/paste_guard.h"
#include "app/read_progress.h"
#include "app/rescue.h"
#include "app/terminals.h"
#include "app/tool_runs.h"
#include "app/tree_window.h"
#include "base/context.h"
#include "base/timer.h"
#include "buffer/buffer.h"
#include "editor/clipboard.h"
#include "editor/view.h"
#include "lsp/link.h"
#include "lsp/protocol.h"
#include "profile/profile.h"
#include "projectfile/file.h"
#include "settings/settings.h"
#include "snippets/snippets.h"
#include "theme/theme.h"
#include "tools/run.h"
#include "tools/tools.h"
#include "tty/event.h"
#include "tty/screen.h"
#include "ui/desktop.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/rect.h"
#include "ui/statusbar.h"
#include "version/version.h"

namespace app {

inline constexpr int menuBarHeight = 1;
inline constexpr int statusBarHeight = 1;
// How often the watcher task compares the open files with the disk.
inline constexpr std::chrono::seconds fileWatchInterval{1};
// The Snippets menu's items for the project's snippets file.
inline constexpr std::string_view createSnippetsLabel = "~C~reate snippets file";
inline constexpr std::string_view openSnippetsLabel = "~O~pen snippets file";
// The tools menu's items for the project's tools file.
inline constexpr std::string_view createToolsLabel = "~C~reate tools file";
inline constexpr std::string_view openToolsLabel = "~O~pen tools file";

// One entry of the modal stack: a dialog and what to do with its result.
struct modal {
  std::unique_ptr<ui::Dialog> dialog;
  std::function<void(ui::Result)> onClose;  // may be absent
};

// A per-project file the application creates from its template and opens:
// what the user is told about it; the file itself says where it is in a
// project folder and whether it is there.
struct projectFile {
  std::string title;    // of the message dialogs about the file
  std::string creator;  // the menu path of the command that creates it
  projectfile::File file;
};

// Autosave's canonical duration text: "2s", "1m30s", "500ms".
std::string describeAutosave(const settings::Settings& s);

class App;
// Makes the application on screen with the theme called themeName (the
// default theme when that one does not load).
std::unique_ptr<App> New(tty::Screen& screen, const std::string& themeName, const profile::Profile& profile);

class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // --- start-up and the loop ---
  void UseSettings(const settings::Settings& s, const std::string& path);
  void StartLanguageServer(const base::Context& ctx, const std::string& root) { code_.Start(ctx, root); }
  // The main loop: until the exit command ends it or the screen delivers no
  // more events. Never fails.
  // afterFirstFrame, when given, runs once the first frame is on screen.
  base::Status Run(const std::function<void()>& afterFirstFrame = nullptr);
  void ShowMessage(const std::string& title, const std::string& message);
  // A one-line status-bar message, cleared by the next key.
  void Message(const std::string& text);
  lsp::Link& Language() { return code_.Link(); }

  // One pass's parts, for whoever drives the App without Run.
  void Tick() { tick(); }
  void Render() {
    layout();
    draw();
  }
  void Handle(const tty::Event& ev) { handle(ev); }
  int Modals() const { return static_cast<int>(modals_.size()); }
  bool Quitting() const { return quitting_; }
  // Why the loop ended without the exit command: the signal (SIGTERM,
  // SIGHUP, SIGINT, SIGQUIT) that asked it to, or 0 (the terminal went
  // away, or it did not).
  int EndSignal() const { return endSignal_; }
  // The rescue on a deadly signal, on whichever thread it struck, with the
  // terminal already put back: every modified buffer is written beside its
  // file as it stands, without the main loop (which may be the thread that
  // faulted, or busy with the very buffers), and the list goes to standard
  // error as it goes. Nothing when a rescue has run already.
  void RescueNow();
  const std::string& SettingsPath() const { return settingsPath_; }
  const std::string& ThemeName() const { return themeName_; }
  bool AutosaveEnabled() const { return docs_.AutosaveEnabled(); }

  // The screen elements, for the commands of other folders and for tests.
  ui::Desktop& Desktop() { return *desktop_; }
  ui::MenuBar& MenuBar() { return *menu_; }
  ui::StatusBar& StatusBar() { return *status_; }
  // The top dialog, or null.
  ui::Dialog* TopDialog() const { return modals_.empty() ? nullptr : modals_.back().dialog.get(); }
  // The clock of autosave and of long reads (tests substitute their own).
  void SetSteadyClock(const base::Clock& clock) {
    docs_.SetClock(clock);
    reading_.SetClock(clock);
  }

  // --- the commands of the menus, shortcuts and status bar ---
  // File and window closing: the Documents helper does the work.
  void NewFile() { docs_.New(); }
  void OpenFile() { docs_.OpenDialog(); }
  bool Open(const std::string& path) { return docs_.Open(path); }
  void SaveFile() { docs_.Save(); }
  void SaveFileAs() { docs_.SaveAs(); }
  void CloseFile();
  void Quit();
  // Edit and search.
  void Undo();
  void Redo();
  void InsertLine();
  void DeleteLine();
  void Cut();
  void Copy();
  void Paste();
  void SelectAll();
  void Find();
  void FindNext();
  void FindPrevious();
  void GoToLine();
  // Code and the language server: the CodeFeatures helper does the work.
  void RequestCompletion() { code_.RequestCompletion(); }
  void ShowLanguageStatus() { code_.ShowLanguageStatus(); }
  // Describes the symbol at the cursor; with no file for the server on
  // top, F1 shows the keys instead.
  void DescribeSymbol() {
    if (!code_.DescribeSymbol()) ShowKeyboardHelp();
  }
  void GoToDefinition() { code_.GoToDefinition(); }
  void GoToTypeDefinition() { code_.GoToTypeDefinition(); }
  void FindImplementations() { code_.FindImplementations(); }
  void FindReferences() { code_.FindReferences(); }
  void SymbolInFile() { code_.SymbolInFile(); }
  void SymbolInProject() { code_.SymbolInProject(); }
  void ShowProblems() { code_.ShowProblems(); }
  // Options and project files.
  void ChooseTheme();
  void ToggleLineNumbers();
  void CreateProjectSettings();
  void OpenProjectSettings();
  bool HasProjectSettings() const;
  // The project's tools and snippets files.
  void OpenTools();
  bool HasProjectTools() const;
  void CreateTools();
  // Runs a tool of the tools file, asking for its placeholders' values
  // first when it has any.
  void RunTool(const tools::Tool& tool);
  void CreateSnippets();
  void OpenSnippets();
  bool HasProjectSnippets() const;
  // Inserts a snippet's body at the cursor of the active editing window.
  void InsertSnippet(const std::string& body);
  // Windows.
  void NextWindow();
  void NewTerminal() { terminals_.New(); }
  void ProjectTree();
  void TileWindows();
  void CascadeWindows();
  void MaximizeWindow();
  void ListWindows();
  // Agents.
  void NewAgent(const std::string& name) { agents_.New(name); }
  void CancelAgentTurn() { agents_.CancelTurn(); }
  void CreateAgentsFile();
  void AgentStatus() { agents_.Status(); }
  // Help.
  void ShowKeyboardHelp();
  void ShowAbout();

 private:
  // The tests reach the modal stack through it.
  friend class AppPeer;
  friend std::unique_ptr<App> New(tty::Screen& screen, const std::string& themeName,
                                  const profile::Profile& profile);
  App(tty::Screen& screen, const profile::Profile& profile);

  // --- object, loop and drawing (app.cpp) ---
  void pushModal(std::unique_ptr<ui::Dialog> dialog, std::function<void(ui::Result)> onClose);
  void settleModals();
  void wake();
  ui::Rect screenRect() const;
  ui::Rect desktopRect() const;
  void setTheme(const std::string& name);
  void tick();
  void layout();
  void draw();
  // The frame draw shows, drawn but not shown.
  void paint(ui::Painter& p);
  void updateStatus();
  void handle(const tty::Event& ev);
  void resize();
  std::vector<ui::StatusItem> statusItems();

  // The per-pass chores of the concerns the App hosts (app.cpp).
  void refreshToolMenus();

  // --- project files, the snippets menu and the project tree (project.cpp,
  // snippets_menu.cpp, windows.cpp) ---
  void openProjectFile(const projectFile& file);
  bool hasProjectFile(const projectFile& file) const;
  std::optional<std::string> createProjectFile(
      const std::string& title,
      const std::function<std::pair<std::string, base::Status>(const std::string&)>& create,
      const base::Error& exists);
  // Applies the settings file when b, the file of key, holds it; how is
  // what just happened to the file ("Saved", "Reloaded").
  void reapplySettings(const std::string& key, const buffer::Buffer& b, const std::string& how);
  std::string shortPath(const std::string& path) const;
  std::vector<ui::MenuItem> snippetItems();
  std::vector<ui::MenuItem> snippetGroupItems();
  base::Expected<snippets::List> loadSnippets() const;
  std::string snippetLanguage() const;
  void closeTree();
  void refreshTree();

  // --- the tool menus and runs (tools.cpp) ---
  std::string toolsMenuName() const;
  base::Expected<tools::List> loadTools() const;
  // Gives the bar's menu labelled label its items, as its OnOpen does.
  void setMenuItems(const std::string& label, std::vector<ui::MenuItem> items);
  std::vector<ui::MenuItem> toolItems();
  std::vector<ui::MenuItem> commandItems(const std::string& menu);

  // --- windows and closing them (files.cpp) ---
  editor::View* activeView() const { return docs_.Active(); }
  ui::Rect newWindowBounds() const;
  // Every new window's place: add is given the bounds the next window gets
  // and gives the window it put on the desktop (null when none came); the
  // count that shifts the next one is raised only for a window that came.
  ui::Window* placeWindow(const std::function<ui::Window*(const ui::Rect&)>& add);
  ui::Window* placeWindow(std::unique_ptr<ui::Window> w);
  // Closes one window by its kind: a terminal, the project tree, an agent
  // window, or an editing window (which may ask first).
  void closeWindow(ui::Window* win);
  // The end without questions: the terminal is given back, so that the
  // list of what was rescued stays where the user sees it, every modified
  // buffer is rescued, and a signal (not 0) ends the loop.
  void rescueAndEnd(int signal);
  void rescueAll();

  // --- edit and search (edit.cpp) ---
  void search(bool forwards);
  std::optional<buffer::Range> nextMatch(const buffer::Buffer& b, bool forwards) const;
  void jumpTo(const lsp::Place& place);

  // --- windows, theme and information (windows.cpp) ---
  bool rememberTheme(const std::string& name);

  // --- keys, mouse and paste (dispatch.cpp) ---
  void handleKey(const tty::KeyEvent& ev);
  bool completionKey(const tty::KeyEvent& ev) { return code_.PopupKey(ev); }
  bool handleModalKey(const tty::KeyEvent& ev);
  bool handleOpenMenuKey(const tty::KeyEvent& ev);
  bool handleTerminalKey(const tty::KeyEvent& ev);
  bool menuBarKey(const tty::KeyEvent& ev);
  bool terminalTakesKey(const tty::KeyEvent& ev) const;
  bool handleShortcut(const tty::KeyEvent& ev);
  bool handleWindowNumber(const tty::KeyEvent& ev);
  bool contentKey(const tty::KeyEvent& ev);
  void handleMouse(const tty::MouseEvent& ev);
  // The key chain for a key that is not pasted text.
  void typeKey(const tty::KeyEvent& ev);
  void handlePaste(const tty::PasteEvent& ev);
  // Pasted text to where the focus is: an agent window's input, the top
  // dialog's input line, the active editing window as one edit, else as
  // typed keys.
  void deliverPaste(const std::string& text);
  bool pasteIntoDialog(const std::string& text);
  bool pasteIntoEditor(const std::string& text);

  // --- the menu bar (menus.cpp) ---
  std::vector<ui::Menu> allMenus();
  ui::Menu fileMenu();
  ui::Menu editMenu();
  ui::Menu codeMenu();
  ui::Menu windowMenu();
  ui::Menu agentMenu();
  // The configured agents, then the Agent menu's commands.
  std::vector<ui::MenuItem> agentItems();
  // Appends the tool menus that fit before help, then the menu of those
  // that do not.
  void placeToolMenus(std::vector<ui::Menu>& menus, const ui::Menu& help);
  bool hasWindow() const;

  // The fields, in the order the rest of the application knows them.
  tty::Screen& screen_;
  profile::Profile profile_;
  theme::ThemePtr theme_;
  std::string themeName_;
  std::unique_ptr<ui::Desktop> desktop_;
  std::unique_ptr<ui::MenuBar> menu_;
  std::unique_ptr<ui::StatusBar> status_;
  std::vector<modal> modals_;
  editor::Clipboard clipboard_;
  // The helpers' one way into the App: it serves every helper's host
  // interface (host.cpp).
  class host final : public TerminalsHost,
                     public ToolHost,
                     public LanguageHost,
                     public AgentsHost,
                     public DocumentsHost,
                     public ReadProgressHost {
   public:
    explicit host(App& a) : a_(a) {}
    ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override;
    std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) override;
    ui::Window* TopWindow() const override;
    void PushModal(std::unique_ptr<ui::Dialog> dialog, std::function<void(ui::Result)> onClose) override;
    ui::Rect ScreenRect() const override;
    void ShowMessage(const std::string& title, const std::string& text) override;
    void Message(const std::string& text) override;
    void Wake() override;
    // The terminal windows'.
    std::string TopFilePath() const override;
    // The tool runs'.
    bool OpenTerminal(terminal::ViewOptions options) override;
    void OpenText(const std::string& title, const std::string& text) override;
    std::pair<int, int> ReloadFiles() override;
    // The language features'.
    bool OnTop(const ui::Window* w) const override;
    bool DialogOpen() const override;
    editor::View* ViewOf(const ui::Window* w) const override;
    std::vector<editor::View*> Views() const override;
    const editor::View* ViewFor(const std::string& path) const override;
    std::string KeyOf(const editor::View& v) const override;
    void JumpTo(const lsp::Place& place) override;
    // The agents'.
    std::string ProjectDirectory() const override;
    const ui::Dialog* TopDialog() const override;
    bool CloseModal(const ui::Dialog* dialog, ui::Result r) override;
    std::string ClipboardText() const override;
    void SetClipboard(const std::string& text) override;
    editor::View* OpenView(const std::string& key) override;
    // The documents'.
    std::vector<ui::Window*> Windows() const override;
    bool Focus(ui::Window* w) override;
    void Opened(const std::string& key, const buffer::Buffer& b) override;
    void Changed(const std::string& key, const buffer::Buffer& b) override;
    void Saved(const std::string& key, const buffer::Buffer& b, bool created) override;
    void Closed(const std::string& key) override;
    void RequestCompletion() override;
    void RefreshTree() override;
    void Reapply(const std::string& key, const buffer::Buffer& b, const std::string& how) override;
    ReadWatch WatchRead(const std::string& path) override;
    // The read progress's.
    void DrawOver(ui::Dialog& box) override;
    std::optional<tty::Event> PollNow() override;
    void Requeue(tty::Event e) override;

   private:
    App& a_;
  };
  host host_{*this};
  // The link to the language server and all that shows it: the documents,
  // the marks, completion and its pop-up, the choosers of places.
  CodeFeatures code_{host_, profile_};
  // The terminal windows and their views.
  Terminals terminals_{host_};
  // The agent windows, the questions their agents ask and the file
  // service that reads and writes files for them.
  Agents agents_{host_, profile_};
  // The captured tool run, the placeholders' remembered values, the mark
  // that a tool has ended and the tools file's stamp.
  ToolRuns toolRuns_{host_, tools::DefaultMenuName(profile_)};
  // The project tree's window and view, while it is open.
  TreeWindow tree_;
  std::string settingsPath_;
  // The open files' stamps and the watcher task that compares them, and
  // the tools file, with the disk.
  FileWatcher fileWatch_{[this] { wake(); }};
  // The editing windows and their files: opening, changes, saving,
  // autosave, reloading and closing.
  Documents docs_{host_, profile_, clipboard_, fileWatch_};
  // The box of a long read, and its Esc.
  ReadProgress reading_{host_};
  PasteGuard pasteGuard_{[this](const std::string& text) { deliverPaste(text); }};
  std::string lastSearch_;
  bool lastMatchCase_ = false;
  int windowsOpened_ = 0;
  int menuWidth_ = 0;  // the screen width the bar was built for
  bool quitting_ = false;
  app::Rescue rescue_{{profile_.RescueDirs(), profile_.RescueTempTemplate()}, profile_.Slug + ": "};
  int endSignal_ = 0;
};

}  // namespace app
