// The menu bar: File, Edit, Search, Run, Code, Options, Window, Snippets,
// Agent, the flavour's tools menu, the project's further tool menus and
// Help. The shortcut texts are display only; the keys are bound by the
// global shortcuts or by the focused widget. Every item finds the active
// window when it runs, not when it is built.

#include "app/app.h"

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

Test negate(Test t) {
  return [t = std::move(t)] { return !t(); };
}

}  // namespace

bool App::hasWindow() const { return !desktop_->Windows().empty(); }

ui::Menu App::fileMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~F~ile",
          {
              item("~N~ew", "F4", [this] { NewFile(); }),
              item("~O~pen…", "F3", [this] { OpenFile(); }),
              item("~S~ave", "F2", [this] { SaveFile(); }, win),
              item("Save ~a~s…", "", [this] { SaveFileAs(); }, win),
              separator(),
              item("~C~lose", "Ctrl-W", [this] { CloseFile(); }, win),
              separator(),
              item("E~x~it", "Alt-X", [this] { Quit(); }),
          },
          nullptr};
}

ui::Menu App::editMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~E~dit",
          {
              item("~U~ndo", "Ctrl-Z", [this] { Undo(); }, win),
              item("~R~edo", "Ctrl-R", [this] { Redo(); }, win),
              separator(),
              item("~I~nsert line", "Ctrl-N", [this] { InsertLine(); }, win),
              item("~D~elete line", "Ctrl-Y", [this] { DeleteLine(); }, win),
              separator(),
              item("Cu~t~", "Shift-Del", [this] { Cut(); }, win),
              item("~C~opy", "Ctrl-Ins", [this] { Copy(); }, win),
              item("~P~aste", "Shift-Ins", [this] { Paste(); }, win),
              separator(),
              item("Select ~a~ll", "Ctrl-A", [this] { SelectAll(); }, win),
          },
          nullptr};
}

ui::Menu App::codeMenu() {
  // On with a file for the server on top, and only what the server offers.
  const auto code = [this](lsp::Feature f) -> Test {
    return [this, f] { return serverView() != nullptr && language_->Offers(f); };
  };
  using F = lsp::Feature;
  return {"~C~ode",
          {
              item("~D~escribe symbol", "F1", [this] { DescribeSymbol(); }, code(F::Hover)),
              separator(),
              item("~G~o to definition", "F12", [this] { GoToDefinition(); }, code(F::Definition)),
              item("Go to ~t~ype definition", "", [this] { GoToTypeDefinition(); }, code(F::TypeDefinition)),
              item("Find ~i~mplementations…", "", [this] { FindImplementations(); }, code(F::Implementation)),
              item("Find ~r~eferences…", "Shift-F12", [this] { FindReferences(); }, code(F::References)),
              separator(),
              item("Symbol in ~f~ile…", "", [this] { SymbolInFile(); }, code(F::DocumentSymbols)),
              item("Symbol in ~p~roject…", "Ctrl-T", [this] { SymbolInProject(); },
                   [this] { return language_->Offers(F::WorkspaceSymbols); }),
              separator(),
              item("Pro~b~lems…", "", [this] { ShowProblems(); }),
          },
          nullptr};
}

ui::Menu App::windowMenu() {
  const Test win = [this] { return hasWindow(); };
  return {"~W~indow",
          {
              item("~N~ext", "F6", [this] { NextWindow(); }, win),
              separator(),
              item("New ~t~erminal", "F8", [this] { NewTerminal(); }),
              item("~P~roject tree", "F9", [this] { ProjectTree(); }),
              separator(),
              item("~T~ile", "", [this] { TileWindows(); }, win),
              item("~C~ascade", "", [this] { CascadeWindows(); }, win),
              item("~M~aximise", "", [this] { MaximizeWindow(); }, win),
              separator(),
              item("~L~ist…", "Alt-0", [this] { ListWindows(); }, win),
          },
          nullptr};
}

std::vector<ui::MenuItem> App::agentItems() {
  std::vector<ui::MenuItem> items;
  auto list = loadAgents();
  if (!list) {
    items.push_back(item("(the agents file has an error)", "", nullptr, never));
  } else if (list->Agents().empty()) {
    items.push_back(item("(no agents configured)", "", nullptr, never));
  } else {
    for (const acp::Agent& ag : list->Agents()) {
      items.push_back(item(ag.Name, "", [this, name = ag.Name] { NewAgent(name); }, nullptr));
    }
  }
  items.push_back(separator());
  items.push_back(item("~C~ancel turn", "Esc", [this] { CancelAgentTurn(); }, [this] { return agentTurnRunning(); }));
  items.push_back(item("Create agents ~f~ile", "", [this] { CreateAgentsFile(); }, [this] { return hasNoAgentsFile(); }));
  items.push_back(item("Agent ~s~tatus", "", [this] { AgentStatus(); }, nullptr));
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
                       item("~F~ind…", "Ctrl-F", [this] { Find(); }, win),
                       item("Find ~n~ext", "F7", [this] { FindNext(); }, win),
                       item("Find ~p~revious", "Shift-F7", [this] { FindPrevious(); }, win),
                       separator(),
                       item("~G~o to line…", "Ctrl-G", [this] { GoToLine(); }, win),
                   },
                   nullptr});
  menus.push_back({"~R~un",
                   {
                       item("~C~ompletion", "Ctrl-Space", [this] { RequestCompletion(); },
                            [this] { return serverView() != nullptr && language_->Offers(lsp::Feature::Completion); }),
                       separator(),
                       item("~L~anguage server status", "", [this] { ShowLanguageStatus(); }),
                   },
                   nullptr});
  menus.push_back(codeMenu());
  menus.push_back({"~O~ptions",
                   {
                       item("~T~heme…", "", [this] { ChooseTheme(); }),
                       item("~L~ine numbers", "", [this] { ToggleLineNumbers(); }, win),
                       separator(),
                       item("~C~reate project settings", "", [this] { CreateProjectSettings(); },
                            negate(projectSettings)),
                       item("~P~roject settings…", "", [this] { OpenProjectSettings(); }, projectSettings),
                   },
                   nullptr});
  menus.push_back(windowMenu());
  // The snippets of the user and the project, read at each opening.
  menus.push_back({"S~n~ippets", {}, nullptr});
  menus.back().OnOpen = [this, index = menus.size() - 1] { menu_->SetItems(static_cast<int>(index), snippetItems()); };
  menus.push_back(agentMenu());
  menus.back().OnOpen = [this, index = menus.size() - 1] { menu_->SetItems(static_cast<int>(index), agentItems()); };
  // The tools of the project's tools file, read at each opening.
  menus.push_back(toolchainMenu());
  ui::Menu help{"~H~elp",
                {
                    item("~K~eyboard", "", [this] { ShowKeyboardHelp(); }),
                    item("~A~bout", "", [this] { ShowAbout(); }),
                },
                nullptr};
  // The project's further tool menus go between the tools menu and Help,
  // with hot keys that none of the other titles uses.
  std::set<char32_t> taken = takenHotKeys(menus);
  taken.merge(takenHotKeys({help}));
  for (ui::Menu& m : toolMenus(taken)) menus.push_back(std::move(m));
  menus.push_back(std::move(help));
  // Two items of one menu never share a hot key: the later takes a letter
  // of its own ("T~i~le" beside "New ~t~erminal").
  for (ui::Menu& m : menus) ui::DistinctHotKeys(m.Items);
  return menus;
}

}  // namespace app
