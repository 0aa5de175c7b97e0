// The shells' completion of velmora's command line, made from the option table at build time
// (tools/make_manual.cpp writes them beside the manual page).
#pragma once
#include <string>

// The bash completion script: installed as bash-completion/completions/velmora.
std::string BashCompletion();
// The zsh completion function: installed as _velmora where zsh's fpath finds it.
std::string ZshCompletion();
