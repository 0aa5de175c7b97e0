// The completion scripts: every option of the table, its alias, and for its value the path
// (a FILE or a DIR) or the table's choices.
#include "host/shared/completion.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/shared/options.h"

namespace {

// Words are put in as they stand, with single spaces between them. The scripts place the result
// inside single quotes, so a word with a space or a quote of its own would break them.
std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// The start of the option's help as zsh shows it beside the option: no brackets, colons or
// quotes, which zsh's _arguments words use.
std::string ZshDescription(const OptionEntry& entry) {
  std::string text = entry.help;
  // With none of the three characters in the help, find_first_of gives npos and the whole text is
  // kept. A cut at " (" leaves a trailing space, which the loop below takes off.
  text = text.substr(0, text.find_first_of(":\n("));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string out;
  for (char c : text) {
    // A bracket would upset the [description], and a quote would close the single-quoted word that
    // ZshCompletion builds around it.
    if (c == '[' || c == ']' || c == '\'' || c == '\\') continue;
    out += c;
  }
  return out;
}

// The value's completion: zsh's action for it.
std::string ZshAction(const OptionEntry& entry) {
  if (entry.value == "FILE") return "_files";
  if (entry.value == "DIR") return "_files -/";
  // A lone space tells _arguments that a value is needed but that there is nothing to offer for
  // it.
  if (entry.choices == nullptr) return " ";
  std::string words = "(";
  words += Joined(entry.choices());
  return words + ")";
}

}  // namespace

std::string BashCompletion() {
  std::vector<std::string> names, files, dirs, free_values;
  std::string choices;
  for (const OptionEntry& entry : OptionTable()) {
    names.emplace_back(entry.name);
    // The alias joins only the list of words to offer; the case arms below go by the full name.
    if (!entry.alias.empty()) names.emplace_back(entry.alias);
    if (entry.value.empty()) continue;
    if (entry.value == "FILE") {
      files.emplace_back(entry.name);
    } else if (entry.value == "DIR") {
      dirs.emplace_back(entry.name);
    } else if (entry.choices != nullptr) {
      // An option with choices gets an arm of its own, since its word list differs; the other
      // kinds share one arm each.
      choices += "    " + std::string(entry.name) + ")\n      COMPREPLY=($(compgen -W '" +
                 Joined(entry.choices()) + "' -- \"$cur\"))\n      return ;;\n";
    } else {
      free_values.emplace_back(entry.name);
    }
  }
  // Makes a case pattern such as "--a|--b". Each of the three lists needs at least one option: an
  // empty one would leave a bare ")" in the script, which bash does not parse.
  auto alternatives = [](const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : "|") + word;
    return joined;
  };
  // For --name=value bash hands over the words "--name", "=" and "value". With the cursor right
  // after the =, prev is already the name; once the value is begun, the name is two words back.
  return "# bash completion for velmora(6), made from its option table.\n"
         "_velmora() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # --name=value: bash splits the word at the =.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  fi\n"
         "  local i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    [[ ${COMP_WORDS[i]} == -- ]] && return  # no options after --, and no operands\n"
         "  done\n"
         "  case $prev in\n"
         "    " +
         alternatives(files) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return ;;\n"
         "    " +
         alternatives(dirs) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "      return ;;\n" +
         choices + "    " + alternatives(free_values) +
         ")\n"
         "      return ;;\n"
         "  esac\n"
         "  COMPREPLY=($(compgen -W '" +
         Joined(names) +
         "' -- \"$cur\"))\n"
         "}\n"
         "complete -F _velmora velmora\n";
}

std::string ZshCompletion() {
  std::string text =
      "#compdef velmora\n"
      "# zsh completion for velmora(6), made from its option table.\n"
      "_arguments -s -S \\\n";
  for (const OptionEntry& entry : OptionTable()) {
    const std::string name(entry.name);
    std::string description = "[";
    description += ZshDescription(entry);
    description += "]";
    std::string word;
    if (!entry.alias.empty()) {
      const std::string alias(entry.alias);
      // The braces stand outside the quotes, so zsh expands this into two specifications, one for
      // each spelling; the list in parentheses stops one being offered after the other. This form
      // carries no value.
      word = "'(" + alias + " " + name + ")'{" + alias + "," + name + "}'" + description + "'";
    } else if (entry.value.empty()) {
      word = "'" + name + description + "'";
    } else {
      // "--name=": the value in the same word after = or in the next one.
      // The value's placeholder is the message between colons: its own colons go.
      std::string message(entry.value);
      std::replace(message.begin(), message.end(), ':', ' ');
      // The leading * lets --typed be given more than once; other options with a value are offered
      // once.
      word = std::string(name == "--typed" ? "'*" : "'") + name + "=" + description + ":" +
             message + ":" + ZshAction(entry) + "'";
    }
    text += "  " + word + " \\\n";
  }
  // "(-)" stops options being offered after --. This last line has no backslash, which ends the
  // command continued from _arguments.
  return text + "  '(-)--[end of the options]'\n";
}
