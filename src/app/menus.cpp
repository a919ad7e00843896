// The menu bar: File, Edit, Search, Run, Code, Options, Window, Snippets,
// Agent, the flavour's tools menu, the project's further tool menus and
// Help. An item that gives a command shows the command's key from the one
// table of shortcuts; the keys are bound by the global shortcuts or by the
// focused widget. Every item finds the active window when it runs, not when
// it is built.

#include "app/app.h"
#include "app/shortcuts.h"
#include "ui/painter.h"

namespace app {
namespace {

using Test = std::function<bool()>;

ui::MenuItem item(std::string label, std::string shortcut, std::function<void()> action, Test enabled = nullptr) {
  ui::MenuItem it;
  it.Label = std::move(label);
  it.Shortcut = std::move(shortcut);
  it.Action = std::move(action);
  it.Enabled = std::move(enabled);
  return it;
}

ui::MenuItem separator() {
  ui::MenuItem it;
  it.Separator = true;
  return it;
}

// An item giving a command of the App, with its key from the table.
ui::MenuItem run(App* a, std::string label, command cmd, Test enabled = nullptr) {
  return item(std::move(label), keyOf(cmd), [a, cmd] { (a->*cmd)(); }, std::move(enabled));
}

Test negate(Test t) {
  return [t = std::move(t)] { return !t(); };
}

}  // namespace

bool App::hasWindow() const { return !desktop_->Windows().empty(); }

ui::Menu App::fileMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~F~ile",
          {
              run(this, "~N~ew", &App::NewFile),
              run(this, "~O~pen…", &App::OpenFile),
              run(this, "~S~ave", &App::SaveFile, win),
              run(this, "Save ~a~s…", &App::SaveFileAs, win),
              separator(),
              run(this, "~C~lose", &App::CloseFile, win),
              separator(),
              run(this, "E~x~it", &App::Quit),
          },
          nullptr};
}

ui::Menu App::editMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~E~dit",
          {
              run(this, "~U~ndo", &App::Undo, win),
              run(this, "~R~edo", &App::Redo, win),
              separator(),
              run(this, "~I~nsert line", &App::InsertLine, win),
              run(this, "~D~elete line", &App::DeleteLine, win),
              separator(),
              run(this, "Cu~t~", &App::Cut, win),
              run(this, "~C~opy", &App::Copy, win),
              run(this, "~P~aste", &App::Paste, win),
              separator(),
              run(this, "Select ~a~ll", &App::SelectAll, win),
          },
          nullptr};
}

ui::Menu App::codeMenu() {
  // On with a file for the server on top, and only what the server offers.
  const auto code = [this](lsp::Feature f) -> Test {
    return [this, f] { return code_.Available(f); };
  };
  using F = lsp::Feature;
  return {"~C~ode",
          {
              run(this, "~D~escribe symbol", &App::DescribeSymbol, code(F::Hover)),
              separator(),
              run(this, "~G~o to definition", &App::GoToDefinition, code(F::Definition)),
              run(this, "Go to ~t~ype definition", &App::GoToTypeDefinition, code(F::TypeDefinition)),
              run(this, "Find ~i~mplementations…", &App::FindImplementations, code(F::Implementation)),
              run(this, "Find ~r~eferences…", &App::FindReferences, code(F::References)),
              separator(),
              run(this, "Symbol in ~f~ile…", &App::SymbolInFile, code(F::DocumentSymbols)),
              run(this, "Symbol in ~p~roject…", &App::SymbolInProject,
                  [this] { return code_.Offers(F::WorkspaceSymbols); }),
              separator(),
              run(this, "Pro~b~lems…", &App::ShowProblems),
          },
          nullptr};
}

ui::Menu App::windowMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~W~indow",
          {
              run(this, "~N~ext", &App::NextWindow, win),
              separator(),
              run(this, "New ~t~erminal", &App::NewTerminal),
              run(this, "~P~roject tree", &App::ProjectTree),
              separator(),
              run(this, "~T~ile", &App::TileWindows, win),
              run(this, "~C~ascade", &App::CascadeWindows, win),
              run(this, "~M~aximise", &App::MaximizeWindow, win),
              separator(),
              run(this, "~L~ist…", &App::ListWindows, win),
          },
          nullptr};
}

std::vector<ui::MenuItem> App::agentItems() {
  std::vector<ui::MenuItem> items = agents_.Items();
  items.push_back(separator());
  items.push_back(run(this, "~C~ancel turn", &App::CancelAgentTurn, [this] { return agents_.TurnRunning(); }));
  items.push_back(run(this, "Create agents ~f~ile", &App::CreateAgentsFile, [this] { return !agents_.HasFile(); }));
  items.push_back(run(this, "Agent ~s~tatus", &App::AgentStatus, nullptr));
  return items;
}

ui::Menu App::agentMenu() {
  // Built again each time it opens (see allMenus), so that the menu follows
  // the agents file.
  return {"~A~gent", agentItems(), nullptr};
}

std::vector<ui::Menu> App::allMenus() {
  const Test win = [this] { return hasWindow(); };
  const Test projectSettings = [this] { return HasProjectSettings(); };
  std::vector<ui::Menu> menus;
  menus.push_back(fileMenu());
  menus.push_back(editMenu());
  menus.push_back({"~S~earch",
                   {
                       run(this, "~F~ind…", &App::Find, win),
                       run(this, "Find ~n~ext", &App::FindNext, win),
                       run(this, "Find ~p~revious", &App::FindPrevious, win),
                       separator(),
                       run(this, "~G~o to line…", &App::GoToLine, win),
                   },
                   nullptr});
  menus.push_back({"~R~un",
                   {
                       run(this, "~C~ompletion", &App::RequestCompletion,
                           [this] { return code_.Available(lsp::Feature::Completion); }),
                       separator(),
                       run(this, "~L~anguage server status", &App::ShowLanguageStatus),
                   },
                   nullptr});
  menus.push_back(codeMenu());
  menus.push_back({"~O~ptions",
                   {
                       run(this, "~T~heme…", &App::ChooseTheme),
                       run(this, "~L~ine numbers", &App::ToggleLineNumbers, win),
                       separator(),
                       item("~C~reate project settings", "", [this] { CreateProjectSettings(); },
                            negate(projectSettings)),
                       run(this, "~P~roject settings…", &App::OpenProjectSettings, projectSettings),
                   },
                   nullptr});
  menus.push_back(windowMenu());
  // The snippets of the user and the project, read at each opening.
  menus.push_back({"S~n~ippets", {}, nullptr});
  menus.back().OnOpen = [this, index = menus.size() - 1] { menu_->SetItems(static_cast<int>(index), snippetItems()); };
  menus.push_back(agentMenu());
  menus.back().OnOpen = [this, index = menus.size() - 1] { menu_->SetItems(static_cast<int>(index), agentItems()); };
  ui::Menu help{"~H~elp",
                {
                    run(this, "~K~eyboard", &App::ShowKeyboardHelp),
                    run(this, "~A~bout", &App::ShowAbout),
                },
                nullptr};
  // The tool menus go between Agent and Help: the flavour's tools menu,
  // then one per further menu of the tools file.
  placeToolMenus(menus, help);
  menus.push_back(std::move(help));
  // Two items of one menu never share a hot key: the later takes a letter
  // of its own ("T~i~le" beside "New ~t~erminal").
  for (ui::Menu& m : menus) ui::DistinctHotKeys(m.Items);
  return menus;
}

int barWidth(const std::vector<ui::Menu>& menus, const std::vector<std::string>& more) {
  // Each title has a blank on either side; the bar starts one cell in.
  int w = 1;
  for (const ui::Menu& m : menus) w += ui::LabelWidth(m.Label) + 2;
  for (const std::string& label : more) w += ui::LabelWidth(label) + 2;
  return w;
}

std::size_t toolMenusOnBar(const std::vector<ui::Menu>& fixed, const std::vector<std::string>& titles, int width) {
  if (barWidth(fixed, titles) <= width) return titles.size();
  std::vector<std::string> shown = {std::string(moreMenuLabel)};
  std::size_t n = 0;
  for (; n < titles.size(); ++n) {
    shown.push_back(titles[n]);
    if (barWidth(fixed, shown) > width) break;
  }
  return n;
}

void App::placeToolMenus(std::vector<ui::Menu>& menus, const ui::Menu& help) {
  struct toolMenu {
    std::string label;
    std::function<std::vector<ui::MenuItem>()> items;
  };
  std::vector<std::string> titles = {profile_.ToolsMenu};
  if (auto list = loadTools()) {
    for (const std::string& name : list->MenuNames()) {
      if (name != toolsMenuName()) titles.push_back(name);
    }
  }
  std::vector<ui::Menu> fixed = menus;
  fixed.push_back(help);
  const std::size_t onBar = toolMenusOnBar(fixed, titles, screenRect().W);
  // Further menus take hot keys no other title has, the tools menu's among
  // them, and never a global shortcut's: Alt-X leaves the editor, Alt with a
  // digit picks a window.
  std::vector<ui::Menu> titled = fixed;
  titled.push_back({profile_.ToolsMenu, {}, nullptr});
  std::set<char32_t> taken = takenHotKeys(titled);
  taken.insert(U'x');
  for (char32_t d = U'0'; d <= U'9'; ++d) taken.insert(d);
  if (onBar < titles.size()) taken.insert(ui::SplitHotKey(moreMenuLabel).Key);
  std::vector<toolMenu> all = {{profile_.ToolsMenu, [this] { return toolItems(); }}};
  for (std::size_t i = 1; i < titles.size(); ++i) {
    all.push_back({ui::HotKeyLabel(titles[i], taken), [this, name = titles[i]] { return commandItems(name); }});
  }
  // Every menu reads the tools file again each time it opens.
  for (std::size_t i = 0; i < onBar; ++i) {
    menus.push_back({all[i].label, {}, [this, m = all[i]] { setMenuItems(m.label, m.items()); }});
  }
  if (onBar == all.size()) return;
  // Help keeps its place on the bar: the tool menus that do not fit before
  // it are submenus of one menu.
  const std::vector<toolMenu> moved(all.begin() + static_cast<std::ptrdiff_t>(onBar), all.end());
  menus.push_back({std::string(moreMenuLabel), {}, [this, moved] {
                     std::vector<ui::MenuItem> subs;
                     for (const toolMenu& m : moved) {
                       ui::MenuItem sub;
                       sub.Label = m.label;
                       sub.Items = m.items();
                       subs.push_back(std::move(sub));
                     }
                     setMenuItems(std::string(moreMenuLabel), std::move(subs));
                   }});
}

}  // namespace app
