/*
 * Holds the starting contents of four TOML project files, each a header of comments that explains
 * the keys, followed by entries that work as they stand. The raw strings use a named delimiter
 * because the texts contain quotes and parentheses of their own. Including the header matters: a
 * const at namespace scope is private to its source file unless an extern declaration comes first,
 * and other files could not link to it. After substitution each text must still parse as TOML,
 * with the entries in the order the template tests list them.
 */
#include "pythonlang/templates.h"

namespace pythonlang {

// The two %q are filled in order, theme first and delay second, so moving one setting above the
// other would swap their values. They stand without quotes because %q writes the quotes itself and
// escapes what is inside, which lets a theme name containing a quote or a backslash read back
// unchanged.
const std::string_view Settings = R"toml(# Project settings for Zavro Python.
#
# This file belongs to the project: everyone who opens the project in
# Zavro Python starts with these settings. Delete the file to go back to
# the defaults.

[editor]
# The colour theme to start in. `zavro-python -list-themes` lists the
# themes there are; the -theme option overrides this one for a single run.
theme = %q

# Modified files are written by themselves a short while after typing
# stops. Set this to false and save the file to stop that.
autosave = true

# How long that while is: any duration such as 500ms, 2s or 1m.
autosave_delay = %q
)toml";

// The numbered placeholders let one argument serve twice: with "General", the header speaks of the
// General group and the Hello snippet lands in that same group. That second use stands between
// plain quotes, so the group name must not contain a quote or a backslash. The path in %[2]s sits
// in a comment and needs no quoting, but must stay on one line. Bodies in ''' are TOML literal
// strings: the line break right after the opening is dropped, nothing is unescaped, and a body
// cannot itself contain '''.
const std::string_view Snippets = R"toml(# Snippets for this project.
#
# Each [[snippet]] below becomes one line of the Snippets menu. Snippets that
# share a `group` form a submenu of their own; a snippet without a group goes
# into the %[1]s group. Choosing a snippet inserts its `body` at the cursor,
# and every line of the body after the first is indented like the line it was
# inserted on, so write a body as if it started in the first column.
#
# `languages` offers a snippet only in files of the languages it names:
# python, toml, yaml, markdown, javascript, html, xml, dockerfile or bash.
# A snippet without it is offered in every file.
#
# Indent bodies with four spaces, never a tab.
#
# Your own snippets, offered in every project, live in
#   %[2]s
# A snippet here replaces one of yours that has the same group and name.

[[snippet]]
name = "main guard"
group = "Python"
languages = ["python"]
body = '''
def main():
    pass


if __name__ == "__main__":
    main()
'''

[[snippet]]
name = "class"
group = "Python"
languages = ["python"]
body = '''
class Thing:
    def __init__(self, name):
        self.name = name
'''

[[snippet]]
name = "match"
group = "Python"
languages = ["python"]
body = '''
match command:
    case "quit":
        pass
    case _:
        pass
'''

[[snippet]]
name = "try / except"
group = "Python"
languages = ["python"]
body = '''
try:
    pass
except ValueError as err:
    raise SystemExit(err) from err
'''

[[snippet]]
name = "dataclass"
group = "Python"
languages = ["python"]
body = '''
from dataclasses import dataclass


@dataclass(frozen=True)
class Item:
    name: str
    count: int = 0
'''

[[snippet]]
name = "test"
group = "Python"
languages = ["python"]
body = '''
def test_sum():
    assert 1 + 1 == 2
'''

[[snippet]]
name = "Hello"
group = "%[1]s"
body = "Hello!!!"

[[snippet]]
name = "Image"
group = "Markdown"
languages = ["markdown"]
body = "![img](./pictures)"
)toml";

// The whole text between double braces is the label, commas included. As "directory, usually
// .venv" does not end in "...", the header's rule makes the answer a single argument, so a folder
// called my env stays in one piece. Only the Echo tool names a menu, so its hot key E does not
// meet the E of Environment, which goes into the Python menu.
const std::string_view Tools = R"toml(# Tools for this project.
#
# Each [[tool]] below becomes an item of a tools menu, and choosing it runs
# its command. The keys:
#
#   name     the menu label; the character between two tildes is its hot key
#            ("~T~est" is chosen with T).
#   command  the command line, given to "sh -c", so pipes, && and quotes work
#            as in a shell. Commands run in the folder the editor was started
#            in.
#   menu     the menu that lists the tool. Without it the tool goes into the
#            Python menu; any other name makes a menu of its own, the menus
#            standing in the order their names first appear.
#   output   where the output goes: "popup" (the default) shows it in a dialog
#            that fills while the command runs, "terminal" runs the command in
#            a terminal window, "editor" opens the output in a new editing
#            window once the command has finished.
#
# A {{label}} in a command is asked for before the tool runs, in a dialog
# titled after the tool, and the answer goes in as one argument, quoted for
# the shell. When the label ends in "..." (as in {{pytest flags...}}) the
# answer goes in as it was typed, so it can hold several arguments. Only
# double braces count: single braces, as in awk programs or the {} of find,
# are left alone.

[[tool]]
name = "~E~nvironment"
command = "uv venv {{directory, usually .venv}}"
output = "popup"

[[tool]]
name = "~S~ync"
command = "uv sync"
output = "popup"

[[tool]]
name = "~F~ormat"
command = "uv run ruff format ."
output = "popup"

[[tool]]
name = "~L~int"
command = "uv run ruff check ."
output = "popup"

[[tool]]
name = "~T~est"
command = "uv run pytest"
output = "popup"

[[tool]]
name = "~R~un"
command = "uv run {{script}}"
output = "terminal"

[[tool]]
name = "~E~cho"
command = "echo 🎉 tada!"
menu = "Tools"
output = "terminal"
)toml";

// With ".zavro-python" for %[1]s, the last argument becomes ".zavro-python/agent.yaml". The value
// in env is the quoted text "false", because the loader refuses anything but strings there. The
// commented second agent must begin with the exact line "# [[agent]]" and be followed by a blank
// line: its test uncomments every line from there up to the first that does not start with "# ",
// and without the gap the notes on keys would be read as TOML.
const std::string_view Agents = R"toml(# Agents for this project.
#
# Each [[agent]] below becomes one line of the Agent menu (Alt+A); choosing it
# opens a conversation window with that agent. Zavro Python is a client of the
# Agent Client Protocol: it starts the agent's program and talks to it, and
# holds no model or key of its own; the agent brings those.
#
#   name     required and unique: the menu label and the window's title. An
#            agent here replaces one of yours that has the same name.
#   command  required: the program to run, looked up on the search path when
#            it names no folder.
#   args     its arguments, passed as they are (no shell is involved).
#   env      variables added to the environment the editor was started with.
#   cwd      the folder it runs in, relative to the project; by default the
#            project itself.
#
# A key this file does not define is refused, so a misspelt key is reported
# rather than quietly ignored.
#
# Your own agents file is read first:
#   %[2]s
# An agent here wins over one of yours with the same name.

[[agent]]
name = "Local agent"
command = "docker"
args = ["agent", "serve", "acp", "%[1]s/agent.yaml"]
env = { TELEMETRY_ENABLED = "false" }

# A second agent, ready once its lines are uncommented:
#
# [[agent]]
# name = "Reviewer"
# command = "docker"
# args = ["agent", "serve", "acp", "%[1]s/reviewer.yaml"]
# env = { TELEMETRY_ENABLED = "false" }
# cwd = "src"

# In an agent window:
#   Enter        sends what you typed; Alt+Enter starts a new input line.
#   Tab          switches the keys between the input and the conversation.
#   /            at the start of the input, picks one of the agent's commands.
#   @            picks a project file to go with the prompt.
#   PgUp, PgDn   scroll the conversation.
#   Esc          drops the selection, else cancels the agent's turn.
#   Ctrl+W       closes the window and stops the agent.
# In the conversation (Tab takes you there):
#   the arrows move through the lines, Shift with the arrows selects lines,
#   and Ctrl+C copies the selection, or without one the block under the
#   caret: a paragraph, a code block or a tool's output.
#
# Copied text goes to the editor's clipboard and to the terminal's, so it
# pastes into other programs too. Code blocks in the agent's replies are
# coloured after the language named on their opening ``` fence. When the
# agent asks permission for a tool call, a dialog asks you first. The agent
# reads and writes files through the editor: a file open with unsaved changes
# is read from its window, and a write to an open file replaces that window's
# text (save it to keep it); other files are read and written on disk.
)toml";

}  // namespace pythonlang
