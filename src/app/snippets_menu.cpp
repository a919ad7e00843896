// The Snippets menu: the user's and the project's snippets that apply to the
// active window's language, grouped in submenus, then the items that create
// or open the project's snippets file. The items are made anew each time the
// menu opens, so edits to either file are seen at once.

#include "app/app.h"
#include "base/path.h"
#include "editor/buffer_lines.h"

namespace app {

base::Expected<snippets::List> App::loadSnippets() const {
  auto wd = base::WorkingDir();
  if (!wd) return base::Fail(wd.error());
  return snippets::Load(profile_, *wd);
}

std::string App::snippetLanguage() const {
  const editor::View* v = activeView();
  if (v == nullptr) return "";
  return editor::LanguageOf(v->Buffer()).Name;
}

std::vector<ui::MenuItem> App::snippetGroupItems() {
  auto list = loadSnippets();
  if (!list) {
    ui::MenuItem broken;
    broken.Label = "Cannot read snippets";
    broken.Enabled = [] { return false; };
    return {broken};
  }
  std::vector<ui::MenuItem> items;
  for (const snippets::Group& g : list->Groups(snippetLanguage())) {
    ui::MenuItem group;
    group.Label = g.Name;
    for (const snippets::Snippet& s : g.Snippets) {
      ui::MenuItem it;
      it.Label = s.Name;
      it.Action = [this, body = s.Body] { InsertSnippet(body); };
      it.Enabled = [this] { return hasWindow(); };
      group.Items.push_back(std::move(it));
    }
    items.push_back(std::move(group));
  }
  return items;
}

std::vector<ui::MenuItem> App::snippetItems() {
  std::vector<ui::MenuItem> items = snippetGroupItems();
  if (!items.empty()) {
    ui::MenuItem sep;
    sep.Separator = true;
    items.push_back(std::move(sep));
  }
  ui::MenuItem create;
  create.Label = std::string(createSnippetsLabel);
  create.Action = [this] { CreateSnippets(); };
  create.Enabled = [this] { return !HasProjectSnippets(); };
  items.push_back(std::move(create));
  ui::MenuItem open;
  open.Label = std::string(openSnippetsLabel);
  open.Action = [this] { OpenSnippets(); };
  open.Enabled = [this] { return HasProjectSnippets(); };
  items.push_back(std::move(open));
  return items;
}

void App::InsertSnippet(const std::string& body) {
  editor::View* v = activeView();
  if (v == nullptr) return;
  v->InsertSnippet(body);
  code_.HidePopup();
  Message("Snippet inserted");
}

}  // namespace app
